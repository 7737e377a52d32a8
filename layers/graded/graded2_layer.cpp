/*
 * Evaluates the optics of a layer whose parameters vary with depth by cutting it into sublayers,
 * each with fixed parameter values. An evaluation first obtains a table of sublayer depths and
 * profile values, reused while layer id, context and calculation serial match. It then writes one
 * sublayer's values into the table's private copy of material 1, evaluates that copy and puts the
 * old values back. Loading from a text block or an environment file replaces profile objects, so
 * the raw pointers the profiles hold into profile 0 must be set again afterwards.
 */
#include "layers/graded/graded2_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "layers/graded/graded_blocks.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/coupled_layer.h"
#include "model/env_file_model.h"
#include "model/layer_kinds.h"
#include "model/layer_parms.h"
#include "model/material_file.h"
#include "model/optics/stack_eval.h"

namespace {

constexpr int kGraded2LayerKindCoupled = 6;
// Written in place of a layer kind when a material slot is empty; EnvExchange reads it back as "no
// layer follows".
constexpr int kAbsentKind = 999;
const Complex kOne{1.0, 0.0};

thread_local graded::ThreadTables<Graded2Expansion, 4> t_tables;
// One buffer per thread for the values a slice replaces. An apply must be followed by its restore
// before the next apply on the same thread, or the first set of saved values is lost.
thread_local double t_saved[Graded2Expansion::kMaxParams];

// The layers a coupled layer stands for: its reference and what that is
// built from, depth first, coupled layers left out.
int Chain(LayerBase* coupled, LayerBase** list) {
  // The list needs room for kChain entries. A null layer gives a count of 0, so callers can loop
  // without a test of their own.
  int count = 0;
  if (coupled != nullptr) coupled->CollectSubLayers(coupled, list, &count, Graded2Layer::kChain);
  return count;
}

// Gives null in three cases: no layer, an index past the end, and an index inside the range that
// has no parameter behind it. The last works because address starts as null and FitParmAddress may
// return 1 without setting it.
double* ParamOf(LayerBase* layer, int index) {
  double* address = nullptr;
  const char* parmName = nullptr;
  if (layer == nullptr || layer->FitParmAddress(index, &address, &parmName) == 0) return nullptr;
  return address;
}

}  // namespace

Graded2Expansion::~Graded2Expansion() {
  // The value rows point into this same block, so one free releases them too.
  std::free(depth);
  EnvFileLayerCopyFree(copy);
}

// Makes room for n sublayers in one block: for n = 100 it holds 2100 doubles, with depth at 0,
// values[0] at 100 and values[19] at 2000. Old contents are not carried over, so the caller must
// fill the table again. On failure the old block and room stay as they were.
bool Graded2Expansion::Reserve(int n) {
  if (n <= room) return true;
  auto* block =
      static_cast<double*>(std::calloc(static_cast<size_t>(n) * (kProfiles + 1), sizeof(double)));
  if (block == nullptr) return false;
  std::free(depth);
  depth = block;
  for (int j = 0; j < kProfiles; ++j) values[j] = block + static_cast<size_t>(n) * (j + 1);
  room = n;
  return true;
}

Graded2Layer::Graded2Layer() {
  kind = kKind;
  template_name = "LAYER_GRADED2_DLG";
  std::strcpy(name, "graded2");
  blockVersion = 2.0;
  constantForm = 3;
  subLayerCount = 2;
  parametric = 1;
  // All kProfiles objects are created although profileCount starts at 1, and they must exist
  // before ShareProfileSettings can link them.
  for (int j = 0; j < kProfiles; ++j) {
    profiles[j] = std::make_unique<ProfileLayer>();
    std::snprintf(profiles[j]->profileName, sizeof profiles[j]->profileName, "Grade #%d", j);
  }
  ShareProfileSettings();
  serialId_ = graded::NextLayerId();
}

Graded2Layer::~Graded2Layer() {
  // Only the two materials are raw owning pointers; the profiles release themselves.
  delete material1;
  delete material2;
}

// Must run again whenever profile 0 is replaced, because the others keep raw pointers into it. It
// covers all kProfiles slots, not just the first profileCount, so that profiles beyond the count
// do not keep pointers into a deleted profile 0.
void Graded2Layer::ShareProfileSettings() {
  ProfileLayer* first = profiles[0].get();
  if (first == nullptr) return;
  for (int j = 0; j < kProfiles; ++j) {
    ProfileLayer* p = profiles[j].get();
    if (p == nullptr) continue;
    p->nodeSettingsRef = &first->ownSettings;
    p->equation.parameters = &first->equation.ownList;
  }
}

// Null means either that material 1 is not a coupled layer or that it refers to nothing; callers
// treat both alike.
LayerBase* Graded2Layer::FirstReferenced() const {
  auto* c = dynamic_cast<CoupledLayer*>(material1);
  return c != nullptr ? c->Reference() : nullptr;
}

LayerBase* Graded2Layer::SecondReferenced() const {
  auto* c = dynamic_cast<CoupledLayer*>(material2);
  return c != nullptr ? c->Reference() : nullptr;
}

int Graded2Layer::PrepareParams(CalcContext& cx, Graded2Expansion& e) {
  // Cleared before anything can fail: the old addresses point into the copy freed below, and a
  // count of 0 keeps them from being used.
  e.paramCount = 0;
  e.hasSecond = material2 != nullptr ? 1 : 0;
  if (profileCount < 1 || profiles[0] == nullptr) {
    FailPoint(cx, 1, "Unallocated grade profile detected #1a.", true);
    return 0;
  }
  if (material1 == nullptr) return 0;
  if (FirstReferenced() == nullptr) {
    FailPoint(cx, 1, "Unreferenced coupled layer #1 in grade definition", true);
    return 0;
  }
  // The slices are written into a copy of the table's own.
  EnvFileLayerCopyFree(e.copy);
  e.copy = EnvFileLayerCopy(*material1);
  if (CoupledLayerReference(e.copy) == nullptr) {
    FailPoint(cx, 1, "The graded layer could not copy its coupled layer #1.", true);
    return 0;
  }
  LayerBase* chain1[kChain];
  LayerBase* chain2[kChain];
  // Chain 1 comes from the private copy because it will be written to, while chain 2 comes from
  // the model's own layers, which are only read here. The two are matched by position in the chain
  // and by parameter index.
  const int n1 = Chain(e.copy, chain1);
  int n2 = 0;
  if (material2 != nullptr) {
    if (SecondReferenced() == nullptr) {
      FailPoint(cx, 1, "Unreferenced coupled layer #2 in grade definition", true);
      return 0;
    }
    n2 = Chain(material2, chain2);
  }
  // Collection stops at kMaxParams over the whole chain; parameters after that keep their material
  // 1 value at every depth.
  for (int c = 0; c < n1 && e.paramCount < kMaxParams; ++c) {
    LayerBase* layer = chain1[c];
    // Its parameters change between sublayers: a cache would hand out
    // another sublayer's value.
    layer->cacheOn = 0;
    for (int i = 0; e.paramCount < kMaxParams; ++i) {
      double* address = nullptr;
      const char* parmName = nullptr;
      if (layer->FitParmAddress(i, &address, &parmName) == 0) break;
      // A gap in the numbering is skipped but still uses up its index i, so the codes stored in
      // profileIndex stay valid.
      if (address == nullptr) continue;
      const int k = e.paramCount++;
      e.paramProfile[k] = 0;
      // The code combines chain position and parameter index: 10003 is parameter 3 of the second
      // layer in the chain. If two profiles carry the same code, the later one wins. Zero remains
      // for parameters that follow profile 0.
      for (int j = 1; j < profileCount; ++j)
        if (profiles[j] != nullptr && profiles[j]->profileIndex == c * 10000 + i)
          e.paramProfile[k] = j;
      e.paramAddr[k] = address;
      // Both ends start equal, so a parameter with no counterpart in material 2 has a difference
      // of 0 and stays constant when blended.
      e.firstValues[k] = e.secondValues[k] = *address;
      if (c < n2)
        if (double* other = ParamOf(chain2[c], i)) e.secondValues[k] = *other;
    }
  }
  return 1;
}

int Graded2Layer::Expand(CalcContext& cx, Graded2Expansion& e) {
  if (profileCount < 1 || profiles[0] == nullptr) {
    FailPoint(cx, 1, "Unallocated grade profile detected #1a.", true);
    return 0;
  }
  if (PrepareParams(cx, e) == 0) return 0;
  const int n = profiles[0]->SliceCount();
  if (n < 1) {
    FailPoint(cx, 1, "Invalid number of sublayers for grade profile.", true);
    return 0;
  }
  if (!e.Reserve(n)) {
    FailPoint(cx, 1, "Unable to allocate memory to expand grade profile #1", true);
    return 0;
  }
  // Set only after Reserve has succeeded, so the count does not exceed the rows available.
  e.count = n;
  e.profiles = profileCount;
  for (int j = 0; j < profileCount; ++j) {
    if (profiles[j] == nullptr) {
      FailPoint(cx, 1, "Unallocated grade profile detected #2.", true);
      return 0;
    }
  }
  ProfileSlice s;
  for (int i = 0; i < n; ++i) {
    profiles[0]->SliceAt(cx, i, &s);
    // Percent becomes a fraction of the thickness: an end position of 25 is stored as 0.25. It
    // must be taken before the inner loop, which reuses s for the other profiles.
    e.depth[i] = s.endPosition * 0.01;
    e.values[0][i] = material2 != nullptr ? s.value : 0.0;
    for (int j = 1; j < profileCount; ++j) {
      profiles[j]->SliceAt(cx, i, &s);
      e.values[j][i] = s.value;
    }
  }
  return 1;
}

// Returns the kept table or builds a new one. Keep is reached only after Expand succeeds, so a
// half-filled table is not registered under this serial. The pointer refers to storage owned by
// the thread's tables, and callers must not free it.
const Graded2Expansion* Graded2Layer::Graded2_ExpandProfile(CalcContext& cx) {
  if (Graded2Expansion* kept = t_tables.Find(serialId_, &cx, cx.CalcSerial)) return kept;
  auto& s = t_tables.Take();
  if (Expand(cx, s.table) == 0) return nullptr;
  t_tables.Keep(s, serialId_, &cx, cx.CalcSerial);
  return &s.table;
}

void Graded2Layer::Graded2_ApplySlice(const Graded2Expansion& e, int i, double* saved) {
  for (int k = 0; k < e.paramCount; ++k) {
    // Every collected parameter is saved, even one left unchanged below, so that the restore can
    // run over the same indices without a condition.
    saved[k] = *e.paramAddr[k];
    const int j = e.paramProfile[k];
    if (j > 0)
      *e.paramAddr[k] = e.values[j][i];
    else if (e.hasSecond != 0)
      *e.paramAddr[k] =
          e.firstValues[k] + e.values[0][i] * (e.secondValues[k] - e.firstValues[k]) * 0.01;
  }
}

void Graded2Layer::Graded2_RestoreParams(const Graded2Expansion& e, const double* saved) {
  // Runs backwards so that if two entries share an address, the value saved first, which is the
  // original, is written last.
  for (int k = e.paramCount - 1; k >= 0; --k) *e.paramAddr[k] = saved[k];
}

void Graded2Layer::Graded2_SetProfileRange(int p, int code) {
  if (p < 0 || p >= kProfiles || profiles[p] == nullptr) return;
  LayerBase* chain[kChain];
  // Both ends are set from material 1 first and the upper end is then replaced from material 2.
  // Without a matching parameter there, the range stays a single value. Code 10003 is split into
  // chain position 1 and parameter 3.
  if (dynamic_cast<CoupledLayer*>(material1) != nullptr) {
    const int n = Chain(material1, chain);
    if (code / 10000 < n)
      if (double* a = ParamOf(chain[code / 10000], code % 10000))
        profiles[p]->rangeHigh = profiles[p]->rangeLow = *a;
  }
  if (dynamic_cast<CoupledLayer*>(material2) != nullptr) {
    const int n = Chain(material2, chain);
    if (code / 10000 < n)
      if (double* a = ParamOf(chain[code / 10000], code % 10000)) profiles[p]->rangeHigh = *a;
  }
}

// ---- optics ---------------------------------------------------------------------

Complex* Graded2Layer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  *out = kOne;
  // Uses material 1 as it stands, without grading; the graded values at the two faces come from
  // FaceEps.
  if (material1 != nullptr) material1->GetEpsilon(cx, out, wvl);
  return out;
}

Complex Graded2Layer::FaceEps(CalcContext& cx, int top, double wvl) {
  if (material1 == nullptr) return kOne;
  const Graded2Expansion* e = Graded2_ExpandProfile(cx);
  if (e == nullptr || e->count < 1) return kOne;
  // A nonzero top selects the last sublayer and zero the first. The result is held in a local so
  // that the parameters are restored before returning.
  Graded2_ApplySlice(*e, top != 0 ? e->count - 1 : 0, t_saved);
  const Complex eps = LayerEpsAt(cx, e->copy, wvl);
  Graded2_RestoreParams(*e, t_saved);
  return eps;
}

Complex* Graded2Layer::GetEpsilonCached(CalcContext& cx, Complex* out, double wvl) {
  *out = FaceEps(cx, 1, wvl);
  return out;
}

Complex* Graded2Layer::GetCachedB(CalcContext& cx, Complex* out, double wvl) {
  *out = FaceEps(cx, 0, wvl);
  return out;
}

int Graded2Layer::AnisotropyCount() {
  return material1 != nullptr ? material1->AnisotropyCount() : 0;
}

int Graded2Layer::AnisotropyType(int* type) {
  if (material1 != nullptr) return material1->AnisotropyType(type);
  *type = 0;
  return 0;
}

const char* Graded2Layer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  if (material1 == nullptr)
    std::snprintf(text, kShortDescriptionRoom, "NULL");
  else if (material2 == nullptr)
    std::snprintf(text, kShortDescriptionRoom, "%s", material1->LayerName());
  else
    std::snprintf(text, kShortDescriptionRoom, "%s/%s", material1->LayerName(),
                  material2->LayerName());
  return text;
}

double* Graded2Layer::GetWvlRange(double out[2]) {
  if (material1 != nullptr) return material1->GetWvlRange(out);
  // With no material the lower limit lies above the upper one, which leaves an empty range.
  out[0] = 1.0;
  out[1] = 0.0;
  return out;
}

// Hands out the address of the owning pointer, so a caller can exchange the layer in place. The
// two valid indices match subLayerCount.
LayerBase** Graded2Layer::SubLayerSlot(int i) {
  if (i == 0) return &material1;
  if (i == 1) return &material2;
  return nullptr;
}

int Graded2Layer::IsGradedLayer() { return 1; }
int Graded2Layer::SpecialLayerClass() { return 2; }

double Graded2Layer::LayerTransfer4x4(CalcContext& cx, int useExp, double thickness) {
  if (thickness == 0.0 || material1 == nullptr) return 0.0;
  const Graded2Expansion* e = Graded2_ExpandProfile(cx);
  if (e == nullptr) return 0.0;
  // Each sublayer is applied, used and restored before the next, so the shared buffer always holds
  // the copy's original values.
  graded::WalkSublayers(*this, e->count, e->depth, thickness, [&](int i, double d) {
    Graded2_ApplySlice(*e, i, t_saved);
    graded::TransferSlice(cx, e->copy, useExp, d);
    Graded2_RestoreParams(*e, t_saved);
  });
  return thickness;
}

int Graded2Layer::TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step,
                                      double wvl, double* x, Complex* value) {
  profileWvl = wvl;
  if (restart != 0) graded::RestartDepthScan(*this, cx, x, value);
  // Once the scan is done, a call without restart returns 1 and leaves x and value untouched.
  if (scanDone != 0) return 1;
  const Graded2Expansion* e = material1 != nullptr ? Graded2_ExpandProfile(cx) : nullptr;
  if (e == nullptr || e->count < 1) {
    scanDone = 1;
    return 1;
  }
  const int i = graded::DepthScanPoint(*this, e->count, e->depth, step, x);
  Graded2_ApplySlice(*e, i, t_saved);
  *value = LayerTensorComponent(cx, e->copy, wvl, code, asN);
  Graded2_RestoreParams(*e, t_saved);
  return scanDone;
}

const char* Graded2Layer::ValidateLayer() {
  if (material1 == nullptr || material1->kind != kGraded2LayerKindCoupled)
    return "This graded layer requires a coupled layer for the first material.";
  if (material2 != nullptr) {
    if (material2->kind != kGraded2LayerKindCoupled)
      return "This graded layer requires the second material to be a coupled layer.";
    // Equal kinds are required because the blend pairs parameters by position and index, which
    // would match unrelated quantities in layers of different kinds.
    LayerBase* a = FirstReferenced();
    LayerBase* b = SecondReferenced();
    if (a == nullptr || b == nullptr || a->kind != b->kind)
      return "The two coupled layers must be of the same type";
  }
  // Piecewise profiles are skipped since their equation need not compile.
  for (int j = 0; j < profileCount; ++j)
    if (profiles[j] != nullptr && profiles[j]->piecewise == 0 &&
        Equation_Compile(profiles[j]->equationRef, nullptr, nullptr) == 0)
      return "Error in Default grade equation.";
  return nullptr;
}

void Graded2Layer::FitParmRange(int i, float* low, float* high, float*) {
  // Uses the same index layout as FitParmAddress: 2103 % 2000 = 103 gives category 1, a node
  // value. Other categories leave low and high as the caller set them.
  const int category = (i % 2000) / 100;
  if (category == 0) GiveLayerParmRange(0.0f, 100.0f, low, high);
  if (category == 1) GiveLayerParmRange(-200.0f, 200.0f, low, high);
}

// Splits an index into profile number, category and entry: 2103 is number 1, category 1, entry 3,
// named NodeVal3p1 and found in the profile whose profileIndex is 0. An index within the limit but
// without a parameter still returns 1 and leaves address alone, so callers must preset it to null
// and continue past such gaps.
int Graded2Layer::FitParmAddress(int i, double** address, const char** parmName) {
  int largest = 0;
  for (int j = 1; j < profileCount; ++j)
    if (profiles[j] != nullptr) largest = std::max(largest, profiles[j]->profileIndex + 1);
  if (i < 0 || i >= largest * 2000 + 6000 || profiles[0] == nullptr) return 0;
  // A returned name can point into this buffer, so the next call on the same thread may overwrite
  // it.
  static thread_local char text[64];
  const int category = (i % 2000) / 100, e = i % 2000 % 100, number = i / 2000;
  if (category == 0) {
    if (e <= 7) {
      std::snprintf(text, sizeof text, "NodePos%d", e);
      GiveLayerParm(&profiles[0]->Settings().positions[e], text, address, parmName);
    } else {
      std::snprintf(text, sizeof text, "InvalidNodePos%d", e);
      if (parmName != nullptr) *parmName = text;
    }
  } else if (category == 1 && e < 8) {
    for (int j = 0; j < profileCount; ++j) {
      if (profiles[j] == nullptr || profiles[j]->profileIndex + 1 != number) continue;
      std::snprintf(text, sizeof text, "NodeVal%dp%d", e, number);
      GiveLayerParm(&profiles[j]->values[e], text, address, parmName);
      break;
    }
  } else if (category == 2) {
    // Named parameters are taken from profile 0's list alone, as all profiles share it.
    EqnVarList* list = &profiles[0]->equation.ownList;
    if (e < EqnVarList_Count(list)) {
      double value = 0.0;
      EqnVarList_Get(list, e, text, &value);
      GiveLayerParm(EqnVarList_ValuePtr(list, e), text, address, parmName);
    }
  }
  return 1;
}

// ---- files ----------------------------------------------------------------------

void Graded2Layer::WriteModelBlock(std::FILE* stream) {
  // A missing material is written as an empty name, which the reader takes as "leave this slot
  // alone".
  auto nameOf = [](LayerBase* l) { return l != nullptr ? l->LayerName() : ""; };
  EqnVarList* list = &profiles[0]->equation.ownList;
  const int count = EqnVarList_Count(list);
  std::fprintf(stream, "\n\t%lf %d %d", blockVersion, reservedMode, profileCount);
  std::fprintf(stream, "\n\t'%s'\t'%s'", nameOf(material1), nameOf(material2));
  // The reader consumes this line without using it; dropping it would shift the parameter count
  // and everything after it.
  std::fputs("\n\t''", stream);
  std::fprintf(stream, "\n\t%d", count);
  graded::WriteParamLines(stream, list);
  for (int j = 0; j < profileCount; ++j)
    if (profiles[j] != nullptr) profiles[j]->WriteModelBlock(stream);
}

void Graded2Layer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\ngraded2", stream);
  WriteModelBlock(stream);
}

void Graded2Layer::Refuse(const char* text) { graded::RefuseBlock(*this, blockRefused, text); }

void Graded2Layer::ReadModelBlockText(std::FILE* stream, const char* given) {
  blockRefused = 0;
  std::string line;
  if (given != nullptr) {
    line.assign(given, std::min<size_t>(std::strlen(given), kLineRoom));
  } else if (!BlockReadLine(stream, line, kLineRoom)) {
    Refuse("Graded2 layer: the block ends early");
    return;
  }
  // Starting from the present values means that fields absent from the first line keep what the
  // layer already has.
  double version = blockVersion;
  int mode = reservedMode, count = profileCount;
  std::sscanf(line.c_str(), "%lf %d %d", &version, &mode, &count);
  if (count < 1 || count > kProfiles) {
    Refuse(StrPrintf("Graded2 layer: %d profiles is outside 1 to %d", count, kProfiles).c_str());
    return;
  }
  std::string names, ignored, countLine;
  if (!BlockReadLine(stream, names, kLineRoom) || !BlockReadLine(stream, ignored, kLineRoom) ||
      !BlockReadLine(stream, countLine, kLineRoom)) {
    Refuse("Graded2 layer: the block ends early");
    return;
  }
  int parameters = 0;
  std::sscanf(countLine.c_str(), "%d", &parameters);
  if (parameters < 0 || parameters > EqnVarList::kMaxEntries) {
    Refuse(StrPrintf("Graded2 layer: %d named parameters, at most %d", parameters,
                     EqnVarList::kMaxEntries)
               .c_str());
    return;
  }
  std::vector<graded::NamedParam> params;
  if (!graded::ReadParamLines(stream, parameters, params, kLineRoom)) {
    Refuse("Graded2 layer: a named parameter is missing or its name is too long");
    return;
  }
  // The profiles are read into new objects first: a refused one leaves the
  // layer as it was.
  std::unique_ptr<ProfileLayer> read[kProfiles];
  for (int j = 0; j < count; ++j) {
    read[j] = std::make_unique<ProfileLayer>();
    // Links the new profiles to the new profile 0 while they are being read. The pointer survives
    // the later move, since moving a unique_ptr does not relocate the object.
    if (j > 0) read[j]->nodeSettingsRef = &read[0]->ownSettings;
    read[j]->ReadModelBlockText(stream, nullptr);
    if (read[j]->blockRefused != 0) {
      blockRefused = 1;
      readStatus = 1;
      return;
    }
  }
  std::string materialNames[2];
  graded::ReadNames(names.c_str(), materialNames, 2, kNameRoom);
  // From here on the block is accepted and the layer's own settings are replaced; the range and
  // format checks above all come first.
  blockVersion = version;
  reservedMode = mode;
  profileCount = count;
  for (int j = 0; j < count; ++j) profiles[j] = std::move(read[j]);
  // Must follow the move, because the list belongs to profile 0 and would otherwise vanish with
  // the old object. The sharing comes next, so that the equations are compiled with their
  // parameters pointing at the new list.
  graded::TakeParams(&profiles[0]->equation.ownList, params);
  ShareProfileSettings();
  for (int j = 0; j < count; ++j)
    if (profiles[j]->piecewise == 0) Equation_Compile(profiles[j]->equationRef, nullptr, nullptr);
  if (!materialNames[0].empty())
    graded::LoadMaterialInto(material1, materialNames[0].c_str(), true);
  if (!materialNames[1].empty())
    graded::LoadMaterialInto(material2, materialNames[1].c_str(), true);
}

int Graded2Layer::ReadMaterialBlock(char*, std::FILE* stream) {
  return graded::ReadMaterialBodyAsBlock(*this, stream);
}

void Graded2Layer::EnvExchange() {
  const bool reading = EnvDirection == 0;
  EnvFileIODoubles(&blockVersion, 1);
  // Read into locals first, so an out-of-range count is rejected before it reaches profileCount
  // and the loops that rely on it.
  int fields[2] = {reservedMode, profileCount};
  EnvFileIOInts(reinterpret_cast<std::int32_t*>(fields), 2);
  if (!EnvOk()) return;
  if (reading && (fields[1] < 1 || fields[1] > kProfiles)) {
    EnvLatchError();
    return;
  }
  reservedMode = fields[0];
  profileCount = fields[1];
  for (LayerBase** slot : {&material1, &material2}) {
    int code = *slot != nullptr ? (*slot)->kind : kAbsentKind;
    EnvFileIOInt(&code);
    if (!EnvOk()) return;
    // When reading, an absent layer leaves the current one in its slot instead of clearing it.
    if (code == kAbsentKind) continue;
    LayerBase* l = EnvFileIOLayer(code, reading ? nullptr : *slot);
    if (reading && l != nullptr) {
      // The old material is deleted only once its replacement has been obtained, so a failed read
      // keeps it.
      delete *slot;
      *slot = l;
    }
  }
  int placeholder = kAbsentKind;
  EnvFileIOInt(&placeholder);
  EqnVarList_EnvExchange(&profiles[0]->equation.ownList);
  // The version is exchanged a second time at this place; both directions must keep the same
  // sequence of calls, or every later field would be read from the wrong position.
  EnvFileIODoubles(&blockVersion, 1);
  for (int j = 0; j < profileCount && EnvOk(); ++j) {
    LayerBase* l = EnvFileIOLayer(ProfileLayer::kKind, reading ? nullptr : profiles[j].get());
    if (!reading) continue;
    auto* p = dynamic_cast<ProfileLayer*>(l);
    if (p == nullptr) {
      // A layer of another type has no owner yet, so it is deleted here before the error is
      // latched.
      delete l;
      EnvLatchError();
      return;
    }
    // The shared list lives in profile 0: keep the one this section read.
    EqnVarList saved = profiles[0]->equation.ownList;
    profiles[j].reset(p);
    if (j == 0) profiles[0]->equation.ownList = saved;
  }
  // Profile 0 may be a new object by now, so the other profiles are pointed at its settings and
  // list again.
  ShareProfileSettings();
}
