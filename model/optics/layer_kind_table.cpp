/*
 * Maps layer kind codes and material-file keywords to newly made layers. A keyword is first turned
 * into a kind code through the constant table, and the code then picks a maker function from a
 * second, changeable table. That second table starts with makers for the classes constructed here
 * and takes others through SetLayerMaker, so what a kind yields depends on what was registered
 * before the call. Failures come back as null or -1 rather than as exceptions from these lookups.
 */
#include "model/optics/layer_kind_table.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/spectral_units.h"

namespace {

// Wraps the keywords in braces so that they initialise the entry's keyword array. KW() leaves all
// four pointers null, which makes the kind unreachable by keyword, though its code still has an
// entry.
#define KW(...) \
  { __VA_ARGS__ }
// The position of each row must equal its kind code, because LayerKindInfoOf indexes the array
// directly instead of searching for the kind field. A new kind therefore goes at the end, together
// with a raised kLayerKindMax. Keyword lookup scans the rows in order, so if two rows shared a
// keyword the lower code would win.
const LayerKindInfo kKinds[kLayerKindMax + 1] = {
    {0, KW("ev", "angstroms", "nm", "um"), "MaterialLayer", "LAYER_LAYER_DLG"},
    {1, KW("ema"), "EmaLayer", "LAYER_EMA_DLG"},
    {2, KW("cauchy"), "CauchyLayer", "LAYER_CAUCHY_DLG"},
    {3, KW("alloy"), "AlloyLayer", "LAYER_ALLOY_DLG"},
    {4, KW("temp"), "TempLayer", "LAYER_TEMP_DLG"},
    {5, KW("osc"), "OscLayer", "LAYER_LORENTZ_DLG"},
    {6, KW(), "CoupledLayer", "LAYER_LAYER_DLG"},
    {7, KW("graded"), "GradedLayer", "LAYER_GRADED_DLG"},
    {8, KW("delay"), "DelayLayer", "LAYER_DELAY_DLG"},
    {9, KW("neutron"), "NeutronLayer", "LAYER_NEUTRON_DLG"},
    {10, KW("user"), "UserLayer", "LAYER_USER_DLG"},
    {11, KW("fastdyn"), "FastDynLayer", "LAYER_FASTDYN_DLG"},
    {12, KW("virtual"), "VirtualLayer", "LAYER_VIRTUAL_DLG"},
    {13, KW("kkmat"), "KkMatLayer", "LAYER_KKMAT_DLG"},
    {14, KW("alloy-temp"), "AlloyTempLayer", "LAYER_ALLOYTEMP_DLG"},
    {15, KW("srough"), "SRoughLayer", "LAYER_SROUGH_DLG"},
    {16, KW("psemi"), "PSemiLayer", "LAYER_PSEMI_DLG"},
    {17, KW(), "DummyLayer", "LAYER_LAYER_DLG"},
    {18, KW("biaxial", "gradedbiaxial"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {19, KW("lcrystal"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {20, KW("mo"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {21, KW("biaxial2"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {22, KW("emadding", "emaadding", "emaadd_e1e2"), "EmaLayer", "LAYER_EMAADDING_DLG"},
    {23, KW("poly-at"), "PolyAtLayer", "LAYER_ALLOYTEMP_DLG"},
    {24, KW("emaadd_nk"), "EmaLayer", "LAYER_EMAADDING_DLG"},
    {25, KW("intermix"), "SRoughLayer", "LAYER_SROUGH_DLG"},
    {26, KW(), "DummyLayer", "LAYER_LAYER_DLG"},
    {27, KW("void"), "VoidLayer", ""},
    {28, KW("alloy-temp2"), "AlloyTempLayer", "LAYER_ALLOYTEMP_DLG"},
    {29, KW("opt-sys"), "OptSysLayer", "LAYER_OPTSYS_DLG"},
    {30, KW("calcmod"), "CalcModLayer", "LAYER_CALCMOD_DLG"},
    {31, KW("retarder"), "RetarderLayer", "LAYER_RETARDER_DLG"},
    {32, KW("prism"), "PrismOptSysLayer", "LAYER_CALCMOD_DLG"},
    {33, KW("window"), "WindowLayer", "LAYER_CALCMOD_DLG"},
    {34, KW("fresnelr"), "FresnelRLayer", "LAYER_FRESNELR_DLG"},
    {35, KW("fresnelt"), "FresnelTLayer", "LAYER_FRESNELT_DLG"},
    {36, KW("rhomb"), "RhombLayer", "LAYER_RHOMB_DLG"},
    {37, KW("psi-del"), "PsiDelLayer", "LAYER_PSIDEL_DLG"},
    {38, KW("polarizer"), "PolarizerLayer", "LAYER_POLARIZER_DLG"},
    {39, KW("mmatrix"), "MMatrixLayer", "LAYER_MMATRIX_DLG"},
    {40, KW("calcmod2"), "CalcMod2Layer", "LAYER_CALCMOD2_DLG"},
    {41, KW("poly-osc"), "PolyOscLayer", "LAYER_ALLOYTEMP_DLG"},
    {42, KW("settings"), "OptSysSettingsLayer", "MODEL_OPTSYSSETTINGS_DLG"},
    {43, KW("rotation"), "RotationLayer", "LAYER_ROTATION_DLG"},
    {44, KW("rational"), "RationalLayer", "LAYER_ALLOYTEMP_DLG"},
    {45, KW("semigrow"), "SemiGrowLayer", "LAYER_SEMIGROW_DLG"},
    {46, KW("poly-osc2"), "PolyOsc2Layer", "LAYER_ALLOYTEMP2_DLG"},
    {47, KW("scatter"), "ScatterLayer", "LAYER_SCATTER_DLG"},
    {48, KW("crud", "adsorb"), "AdsorbLayer", "LAYER_SURFACECRUD_DLG"},
    {49, KW("cyclic"), "CyclicLayer", "LAYER_CYCLIC_DLG"},
    {50, KW("genosc"), "GenOscLayer", "LAYER_GENOSC_DLG"},
    {51, KW("lcrystal2", "lcrystalplus"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {52, KW("biaxial2b"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {53, KW("retarder2"), "Retarder2Layer", "LAYER_RETARDER2_DLG"},
    {54, KW("retarder3"), "Retarder3Layer", "LAYER_RETARDER3_DLG"},
    {55, KW("profile"), "ProfileLayer", "MODEL_PROFILE_DLG"},
    {56, KW("graded2"), "Graded2Layer", "LAYER_GRADED2_DLG"},
    {57, KW(), nullptr, nullptr},
    {58, KW("drude"), "DrudeLayer", "LAYER_DRUDE_DLG"},
    {59, KW("setuser", "setuser1"), "SetUserLayer", "LAYER_OPTSYSSETUSER_DLG"},
    {60, KW("mmatrix2"), "MMatrix2Layer", "LAYER_MMATRIX2_DLG"},
    {61, KW("jones"), "JonesLayer", "LAYER_JONES_DLG"},
    {62, KW("timedependent", "crud2"), "TimeDependentLayer", "LAYER_USER_DLG"},
    {63, KW("intermix2"), "Intermix2Layer", "LAYER_INTERMIX2_DLG"},
    {64, KW("scatter2"), "Scatter2Layer", "LAYER_SCATTER2_DLG"},
    {65, KW("mobiaxial", "moplus"), "MoBiaxialLayer", "LAYER_BIAXIALANISO_DLG3"},
    {66, KW("mobiaxial2", "moplus2"), "MoBiaxialLayer", "LAYER_BIAXIALANISO_DLG3"},
    {67, KW("sethfield"), "SetHFieldLayer", "LAYER_OPTSYSSETHFIELD_DLG"},
    {68, KW("gradedsimple"), "GradedSimpleLayer", "LAYER_GRADEDSIMPLE_DLG"},
    {69, KW("mo2"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {70, KW("triclinic"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG4"},
    {71, KW("triclinic2"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG4"},
    {72, KW("moplustriclinic"), "MoBiaxialLayer", "LAYER_BIAXIALANISO_DLG3"},
    {73, KW("moplustriclinic2"), "MoBiaxialLayer", "LAYER_BIAXIALANISO_DLG3"},
    {74, KW("cauchydeln"), "CauchyLayer", "LAYER_CAUCHY_DLG"},
    {75, KW("brugbiaxial"), "BrugBiaxialLayer", "LAYER_EMABRUG_BIAXIAL_DLG"},
    {76, KW("setuser2"), "SetUser2Layer", "LAYER_OPTSYSSETUSER2_DLG"},
    {77, KW("setuser3"), "SetUser3Layer", "LAYER_OPTSYSSETUSER3_DLG"},
    {78, KW("setuser4"), "SetUser4Layer", "LAYER_OPTSYSSETUSER4_DLG"},
    {79, KW("meta"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {80, KW("meta2"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG"},
    {81, KW("metatriclinic"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG4"},
    {82, KW("metatriclinic2"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG4"},
    {83, KW("motriclinic"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG4"},
    {84, KW("motriclinic2"), "BiaxialLayer", "LAYER_BIAXIALANISO_DLG4"},
    {85, KW("meta6x6"), "Meta6x6Layer", "LAYER_META6ASSEMBLE_DLG"},
    {86, KW("meta6x6#2"), "Meta6x6Layer", "LAYER_META6ASSEMBLE_DLG"},
    {87, KW("ev_bspline"), "BSplineEvLayer", "LAYER_BSPLINE_EV_DLG"},
    {88, KW("pattern-general"), "PatterningLayer", "LAYER_OPTSYS_PATTERNING_DLG"},
    {89, KW("baselinewithsample"), "BaselineWithSampleLayer", "LAYER_BASELINEWITHSAMPLE_DLG"},
    {90, KW("bspline_library"), "BSplineLibraryLayer", "LAYER_BSPLINE_LIBRARY_DLG"},
};
#undef KW

// Kind 0 has seven unit keywords, more than an entry holds; the last three
// are kept here, in the table's order after "um".
const char* const kMoreUnitKeywords[] = {"1/cm", "THz", "GHz"};

// The kind argument is ignored, so a request for kind 26 also gives an object whose kind field is
// 17. The nothrow form turns a failed allocation into null.
LayerBase* MakeDummy(int) { return new (std::nothrow) DummyLayer(); }
LayerBase* MakeVoid(int) { return new (std::nothrow) VoidLayer(); }
LayerBase* MakeDelay(int) { return new (std::nothrow) DelayLayer(); }

// The array sits in a struct so that a function can return it by value and a reset can assign it
// whole.
struct MakerTable {
  LayerMakerFn of[kLayerKindMax + 1];
};

// The kinds whose classes the table owns; the rest are registered.
constexpr MakerTable TableMakers() {
  // Value initialisation sets every pointer to null, which CreateLayerByKind takes to mean that
  // the kind cannot be made.
  MakerTable t{};
  t.of[8] = MakeDelay;
  t.of[17] = MakeDummy;
  t.of[26] = MakeDummy;
  t.of[27] = MakeVoid;
  return t;
}

// Set at compile time, so that no start-up order can see the table empty.
constinit MakerTable g_makers = TableMakers();

}  // namespace

// Replaces whatever maker the kind had, including the table's own for 8, 17, 26 and 27. Passing
// null makes the kind unavailable again. Nothing is locked here, so registration must not overlap
// with layer creation on another thread.
void SetLayerMaker(int kind, LayerMakerFn maker) {
  if (kind < 0 || kind > kLayerKindMax || kind == 57) return;
  g_makers.of[kind] = maker;
}

DummyLayer GlobalPlaceholderLayer;
VoidLayer GlobalVoidLayer;

// Kind 57 does return an entry, but its class name and dialog template are null, so a caller must
// test those strings as well as the returned pointer.
const LayerKindInfo* LayerKindInfoOf(int kind) {
  if (kind < 0 || kind > kLayerKindMax) return nullptr;
  return &kKinds[kind];
}

// Walks the table row by row and returns the first match without regard to case. For example,
// "CRUD" matches the first keyword of row 48 and gives 48, and "thz" is found among the extra unit
// keywords and gives 0.
int LayerKindOfKeyword(const char* keyword) {
  if (keyword == nullptr) return -1;
  for (const LayerKindInfo& info : kKinds) {
    for (const char* k : info.keywords) {
      // Unused keyword slots are null and must be skipped, since strcasecmp needs two real
      // strings.
      if (k != nullptr && strcasecmp(k, keyword) == 0) return info.kind;
    }
    // The extra unit keywords are tried right after row 0 and before row 1, as if they stood in
    // row 0 itself.
    if (info.kind == 0) {
      for (const char* k : kMoreUnitKeywords)
        if (strcasecmp(k, keyword) == 0) return 0;
    }
  }
  return -1;
}

// Looks up the maker and passes it the kind, so that one function can serve several variants of a
// class. The caller receives a newly allocated layer.
LayerBase* CreateLayerByKind(unsigned kind) {
  // Because the parameter is unsigned, a negative code converted on the way in becomes a very
  // large number and fails this single upper check.
  if (kind > static_cast<unsigned>(kLayerKindMax) || kind == 57) return nullptr;
  LayerMakerFn maker = g_makers.of[kind];
  return maker != nullptr ? maker(static_cast<int>(kind)) : nullptr;
}

// The -1 of an unknown keyword is caught before the conversion to unsigned. A known keyword can
// still give null when its kind has no maker at that moment.
LayerBase* CreateLayerByKeyword(const char* keyword) {
  const int kind = LayerKindOfKeyword(keyword);
  if (kind < 0) return nullptr;
  return CreateLayerByKind(static_cast<unsigned>(kind));
}

// Assigns a fresh start-up table over the current one, which also restores any of the table's own
// makers that had been replaced.
void LayerKindTable_ResetForTests() { g_makers = TableMakers(); }

// ---- the classes whose construction lies here -------------------------------

DummyLayer::DummyLayer() {
  template_name = "LAYER_LAYER_DLG";
  kind = 17;
  canSave = 0;
  hasConstantsView = 0;
}

// Returns 0 whatever the object's state, in line with the cleared hasConstantsView.
int DummyLayer::HasOpticalConstants() { return 0; }

VoidLayer::VoidLayer() {
  template_name = "LAYER_LAYER_DLG";
  kind = 27;
  // The copy is bounded by the size of the name array and is always terminated.
  std::snprintf(name, sizeof name, "%s", "void");
}

DelayLayer::DelayLayer() {
  template_name = "LAYER_DELAY_DLG";
  kind = 8;
  convertible = 0;
  canSave = 0;
  hasConstantsView = 0;
}

int DelayLayer::HasOpticalConstants() { return 0; }

// Thickness is first converted to Angstroms and then divided by 60, so a thickness equal to 90
// Angstroms reads " 1.50 minutes". The text is written into the buffer that ShortDescriptionBuffer
// supplies and is cut to kShortDescriptionRoom.
const char* DelayLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, " %.2f minutes",
                ThicknessToAngstrom(thickness) / 60.0);
  return text;
}

// Reports zero thickness whatever value is passed, because the stored number is a time and must
// not count as a film's depth.
int DelayLayer::IsZeroThickness(const double*) { return 1; }
int DelayLayer::HidesThickness() { return 1; }
int DelayLayer::SpecialLayerClass() { return 1; }
