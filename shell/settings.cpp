/*
 * Moves the program's settings between memory and the settings file, with one body of code for
 * both directions: each exchange call names a section, a key, a default text and a variable, and
 * SettingsDirection decides whether it reads or writes. SettingsExchange runs the groups in a
 * fixed order, with the registered objects in between, and ends with a group that is only read.
 * Values are clamped after their exchange, and later groups build on earlier results, so the order
 * of the calls matters. The values live in Settings and in globals of other modules.
 */
#include "shell/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/averaging_windows.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/settings_target.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_point_sigma.h"
#include "data/range_settings.h"
#include "envgen/gen_data.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/engine/fit_represent.h"
#include "fit/regression/program_fit.h"
#include "model/optics/layer_base.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "shell/recent_files.h"
#include "shell/window_table.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/regression/fit_program_settings.h"
#include "fit/regression/pt_by_pt_store.h"

ProgramSettings Settings;

namespace {

// Run in the order of registration on every exchange, reading or writing.
std::vector<SettingsObjectExchange> g_objects;
std::function<void()> g_mat_dir_defaults;

// Path and description share an index: entry i of both arrays is the default of directory i.
// Directories from the sixth on have empty defaults.
constexpr const char* kMatDirPaths[5] = {".mat", ".mat\\metals", ".mat\\dielectr", ".mat\\semicond",
                                         ".mat\\special"};
constexpr const char* kMatDirDescs[5] = {"Default Materials", "Metals", "Dielectrics",
                                         "Semiconductors", "Special Materials"};
constexpr int kColorPresets[8][3] = {{0, 0, 0},   {255, 0, 0},   {0, 128, 0},   {0, 0, 255},
                                     {0, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
constexpr int kGrayPresets[8] = {100, 180, 120, 200, 140, 220, 160, 240};
constexpr int kMaxPages = 5;

// Sets only the red, green and blue parts on top of the record's own defaults. The packed palette
// colours are made from them later, when ExchangePalette runs.
ProgramSettings PresetSettings() {
  ProgramSettings s;
  for (int i = 0; i < 8; ++i) {
    for (int c = 0; c < 3; ++c) {
      s.color_rgb[i][c] = kColorPresets[i][c];
      s.gray_rgb[i][c] = kGrayPresets[i];
    }
  }
  return s;
}

template <typename T>
T Clamp(T v, T lo, T hi) {
  // A floating-point NaN fails both comparisons and comes back unchanged.
  return v < lo ? lo : (v > hi ? hi : v);
}

// Packs the parts with red in the lowest byte: 255, 0, 0 gives 0x020000FF and 0, 128, 0 gives
// 0x02008000. The parts are added without masking, so each must already be within 0..255.
unsigned PaletteColor(const std::array<int, 3>& rgb) {
  return 0x02000000u + static_cast<unsigned>(rgb[2]) * 65536u +
         static_cast<unsigned>(rgb[1]) * 256u + static_cast<unsigned>(rgb[0]);
}

bool Reading() { return SettingsDirection.load() == 0; }

void ClampToLimits(const CapacityLimits& c, int* value) {
  *value = ClampCapacity(*value, c.abs_min, c.abs_max);
}

void ExchangeWindows() {
  // The order is that of WindowTable and DefaultWindowRect: the index k picks the key, the window
  // and its default together.
  static constexpr const char* kKeys[7] = {"MAIN", "MODEL", "GRAPH", "GEN", "EXP", "FIT", "HARDWARE"};
  for (int k = 0; k < 7; ++k) {
    ShellWindow& w = WindowTable[static_cast<std::size_t>(k)];
    SettingsXchg5Int("Windows", kKeys[k], DefaultWindowRect(k), &w.left, &w.top, &w.width,
                     &w.height, &w.visible);
  }
  SettingsXchgInt("Windows", "Maximize", "1", &MainMaximized);
  SettingsXchgInt("Windows", "Focus", "1", &SavedActiveWindowKind);
  SavedActiveWindowKind = Clamp(SavedActiveWindowKind, 0, 6);
  // This key is read but not written back.
  if (Reading()) SettingsXchgInt("Windows", "savefiletest", "0", &Settings.savefiletest);
}

// The eight entries "<name>1".."<name>8" of a palette: each is read as red,
// green and blue within 0..255 and gives the palette colour.
void ExchangePalette(const char* name, std::array<std::array<int, 3>, 8>& rgb,
                     std::array<unsigned, 8>& palette) {
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    char key[16];
    auto& c = rgb[i];
    std::snprintf(key, sizeof key, "%s%d", name, static_cast<int>(i) + 1);
    SettingsXchg3Int("Graphics", key, "", &c[0], &c[1], &c[2]);
    // Must come before the packing: a red of 256 would otherwise carry into the green byte.
    for (int& v : c) v = Clamp(v, 0, 255);
    palette[i] = PaletteColor(c);
  }
}

void ExchangeGraphics() {
  ProgramSettings& s = Settings;
  SettingsXchgText("Graphics", "Font", "Arial", s.font);
  SettingsXchgText("Graphics", "SymbolFont", "Symbol", s.symbol_font);
  SettingsXchgDouble("Graphics", "LegendX", ".65", &s.legend_x);
  s.legend_x = Clamp(s.legend_x, 0.0, 0.95);
  SettingsXchgDouble("Graphics", "LegendY", ".2", &s.legend_y);
  s.legend_y = Clamp(s.legend_y, 0.0, 0.95);
  SettingsXchgDouble("Graphics", "ClipboardSize", "10", &s.clipboard_size);
  s.clipboard_size = Clamp(s.clipboard_size, 5.0, 30.0);
  // The settings below are only taken from the file; a write leaves their keys alone.
  if (!Reading()) return;
  SettingsXchgDouble("Graphics", "3DElevation", "35", &s.elevation_3d);
  SettingsXchgInt("Graphics", "3DSurfaced", "1", &s.surfaced_3d);
  SettingsXchgInt("Graphics", "3DSurfaceGray", "1", &s.surface_gray_3d);
  // Derived from the grey flag and not stored under a key of its own, so the two flags are
  // opposites after a read.
  s.surface_color_3d = s.surface_gray_3d == 0 ? 1 : 0;
  SettingsXchgInt("Graphics", "3DMinContours", "10", &s.min_contours_3d);
  SettingsXchgInt("Graphics", "3DMaxMesh", "40", &s.max_mesh_3d);
  SettingsXchgInt("Graphics", "MaxXAxisLabels", "50", &s.max_x_axis_labels);
  SettingsXchgInt("Graphics", "MaxYAxisLabels", "50", &s.max_y_axis_labels);
  SettingsXchgInt("Graphics", "3DMeshLines", "1", &s.mesh_lines_3d);
  SettingsXchgInt("Graphics", "3DContourLines", "0", &s.contour_lines_3d);
  ExchangePalette("color", s.color_rgb, s.colors);
  ExchangePalette("gray", s.gray_rgb, s.grays);
  SettingsXchg2Int("Graphics", "JFlags", "", &s.jflags[0], &s.jflags[1]);
}

void ExchangeFitDefaults() {
  SettingsXchgDouble("Fit", "dDRUX", ".001", &DefaultSigma.dDrux);
  SettingsXchgDouble("Fit", "dRefl", ".02", &DefaultSigma.dRefl);
  SettingsXchgDouble("Fit", "dTrans", ".01", &DefaultSigma.dTrans);
  SettingsXchgInt("Fit", "MaxIter", "29", &ProgramFitProblem().defaults.maxIterations);
  SettingsXchgInt("Fit", "SingularHandling", "2", &ProgramFitProblem().defaults.singularHandling);
  // The default text is computed at run time, unlike the fixed texts around it.
  SettingsXchgInt("Fit", "Threads", std::to_string(FitThreadsDefault()).c_str(), &FitThreads);
  if (!Reading()) {
    // A file without the key gains it as 0; a value of the user's stays.
    int weight = -1;
    // Switches to reading for one probe of the file, with -1 standing for a missing key. The
    // direction must be back at 1 before the write below, or the 0 would not reach the file. A
    // stored -1 counts as missing and is replaced as well.
    SettingsDirection = 0;
    SettingsXchgInt("Fit", "FitWeight", "-1", &weight);
    SettingsDirection = 1;
    if (weight == -1) {
      weight = 0;
      SettingsXchgInt("Fit", "FitWeight", "0", &weight);
    }
  }
}

void ExchangeProgram() {
  ProgramSettings& s = Settings;
  SettingsXchg2Int("DRUX", "LogFileDlgSize", "", &s.log_file_dlg_size[0], &s.log_file_dlg_size[1]);
  SettingsXchgInt("DRUX", "MenuMode", "0", &s.menu_mode);
  SettingsXchg3Int("DRUX", "Units", "0 0 1", &ThicknessUnit, &SpectralUnit, &OptConstForm);
  ThicknessUnit = Clamp(ThicknessUnit, 0, 2);
  SpectralUnit = Clamp(SpectralUnit, 0, 6);
  // The exchange works on a copy, and the result is applied through ThickRoundApply instead of
  // being stored directly.
  int thick_round = ThickRound;
  SettingsXchgInt("Mod", "ThickRound", "2", &thick_round);
  ThickRoundApply(thick_round);
  SettingsXchg2Int("Mod", "FormatDefaults", "5 3", &LayerValueFormatDefault,
                   &LayerErrorFormatDefault);
  SettingsXchgDouble("DRUX", "Wvl Start", "3000", &WvlStart);
  SettingsXchgDouble("DRUX", "Wvl End", "10000", &WvlEnd);
  SettingsXchgDouble("DRUX", "Wvl By", "100", &WvlBy);
  // A zero or negative step is raised to this floor, which also keeps the capacity check at the
  // end of this function working with a positive step.
  if (WvlBy < 0.0001) WvlBy = 0.0001;
  SettingsXchgDouble("DRUX", "Ang Start", "65", &AngStart);
  SettingsXchgDouble("DRUX", "Ang End", "75", &AngEnd);
  SettingsXchgDouble("DRUX", "Ang By", "5", &AngBy);
  if (AngBy < 0.001) AngBy = 0.001;
  SettingsXchgDouble("DRUX", "Theta Start", "0", &ThetaStart);
  SettingsXchgDouble("DRUX", "Theta End", "0", &ThetaEnd);
  SettingsXchgDouble("DRUX", "Theta By", "1", &ThetaBy);
  SettingsXchgDouble("DRUX", "Pol Start", "45", &PolStart);
  SettingsXchgDouble("DRUX", "Pol End", "45", &PolEnd);
  SettingsXchgDouble("DRUX", "Pol By", "1", &PolBy);
  SettingsXchgText("DRUX", "Dir", "c:\\zolta32\\dat", s.dir);
  SettingsXchgDouble("DRUX", "DefSubThickness", "1", &s.def_sub_thickness);

  // These arrays, kNames and kMaxDefaults run in parallel: index i means the same capacity in
  // each, so an addition or a reordering must be made in all of them.
  CapacityLimits* caps[4] = {&LayerLimits, &FitParmLimits, &WvlLimits, &DataPointLimits};
  int* maxima[4] = {&MaxLayers, &MaxFitParms, &MaxWvls, &MaxData};
  std::atomic<int>* current[4] = {&LayerCapacity, &FitParmCapacity, &WvlCapacity, &DataPointCapacity};
  static constexpr const char* kNames[4] = {"Layers", "Fit Parms", "Wvls", "Data"};
  // The limits are read before anything is clamped to them: AbsMin and AbsMax first, then AutoMax,
  // which is clamped at once, and after this block the Max values. Reading a maximum earlier would
  // clamp it to old limits.
  if (Reading()) {
    char key[32];
    for (int i = 0; i < 4; ++i) {
      std::snprintf(key, sizeof key, "AbsMin %s", kNames[i]);
      SettingsXchgInt("DRUX", key, "", &caps[i]->abs_min);
    }
    for (int i = 0; i < 4; ++i) {
      std::snprintf(key, sizeof key, "AbsMax %s", kNames[i]);
      SettingsXchgInt("DRUX", key, "", &caps[i]->abs_max);
    }
    for (int i = 0; i < 4; ++i) {
      std::snprintf(key, sizeof key, "AutoMax %s", kNames[i]);
      SettingsXchgInt("DRUX", key, "", &caps[i]->auto_max);
      ClampToLimits(*caps[i], &caps[i]->auto_max);
    }
  }
  static constexpr const char* kMaxDefaults[4] = {"50", "300", "500", "20000"};
  for (int i = 0; i < 4; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "Max %s", kNames[i]);
    SettingsXchgInt("DRUX", key, kMaxDefaults[i], maxima[i]);
    ClampToLimits(*caps[i], maxima[i]);
    // The capacities in use follow the maxima only on a read; saving the settings does not change
    // them.
    if (Reading()) *current[i] = *maxima[i];
  }
  if (Reading()) {
    SettingsXchgInt("Mod", "NumPages", "1", &s.num_pages);
    s.num_pages = Clamp(s.num_pages, 1, kMaxPages);
  }
  // The default spectral range must fit the wavelength capacity.
  const double range = std::fabs(WvlEnd - WvlStart);
  // Widens the step until the range fits, using the maximum clamped above. From 3000 to 10000 by
  // 10 with a maximum of 500, the range of 7000 exceeds 5000, so the step becomes 7000 / 500 = 14.
  // With a step of 100 the product is 50000 and nothing changes.
  if (MaxWvls > 0 && range > MaxWvls * WvlBy) WvlBy = range / MaxWvls;
}

void ExchangeMatDirs() {
  ProgramSettings& s = Settings;
  SettingsXchgInt("MatDirs", "nMatDirs", "5", &s.n_mat_dirs);
  // Clamped before it bounds the loop, since the count may come straight from the file and is used
  // to index the path and description arrays.
  s.n_mat_dirs = Clamp(s.n_mat_dirs, 0, 20);
  s.mat_dirs_in_use = s.n_mat_dirs;
  for (int i = 0; i < s.n_mat_dirs; ++i) {
    char key[16];
    const auto idx = static_cast<std::size_t>(i);
    // These keys count from 0 ("Path0", "Desc0"), unlike the palette and recent-file keys, which
    // count from 1.
    std::snprintf(key, sizeof key, "Path%d", i);
    SettingsXchgText("MatDirs", key, i < 5 ? kMatDirPaths[i] : "", s.mat_dir_path[idx]);
    // Paths are held to 254 characters and descriptions to 19, whichever direction the exchange
    // runs in.
    if (s.mat_dir_path[idx].size() > 254) s.mat_dir_path[idx].resize(254);
    std::snprintf(key, sizeof key, "Desc%d", i);
    SettingsXchgText("MatDirs", key, i < 5 ? kMatDirDescs[i] : "", s.mat_dir_desc[idx]);
    if (s.mat_dir_desc[idx].size() > 19) s.mat_dir_desc[idx].resize(19);
  }
  if (!Reading()) return;
  // Runs after the directories have been read, so the hook finds their new values in Settings.
  // Nothing is called when no hook is installed.
  if (g_mat_dir_defaults) g_mat_dir_defaults();
  SettingsXchgText("MatDirs", "MyMats", ".MyMats", s.my_mats);
  const std::string folder = platform::ProgramFolder() + "MyMats";
  // A failure only brings up the warning; the exchange of the remaining settings goes on.
  if (platform::MakeFolder(folder) < 0) {
    char text[600];
    std::snprintf(text, sizeof text, "Warning unable to create/find folder named '%s'",
                  folder.c_str());
    ShowErrorBox(text);
  }
}

void ExchangeRecentLists() {
  // Saved and put back around the lists because SettingsExchange tests the direction once more
  // afterwards to decide whether ReadTail runs.
  const int direction = SettingsDirection.load();
  // The sections and prefixes must match those in RecentList_Add, which writes the same keys;
  // otherwise a saved list would not be found on the next read. Two lists share the prefix
  // "recent" and are told apart by section, while the two in "Mod" are told apart by prefix.
  RecentList_Exchange(RecentExp, "Exp", "recent");
  RecentList_Exchange(RecentMod, "Mod", "recentmod");
  RecentList_Exchange(RecentLayer, "Mod", "recentlayer");
  RecentList_Exchange(RecentEnv, "DRUX", "recent");
  SettingsDirection = direction;
}

// Reads the settings that this code does not save as a group. Called only while reading, because
// it also overwrites the range selection and the slot codes in use, which a save must not disturb.
void ReadTail() {
  ProgramSettings& s = Settings;
  SettingsXchg2Double("Exp", "Wvl", "1240 5e9", &WvlDefaultLow, &WvlDefaultHigh);
  SettingsXchg2Double("Exp", "Ang", "-90 90", &s.exp_ang[0], &s.exp_ang[1]);
  SettingsXchg4Double("Exp", "Trans", "-500 500 -500 500", &s.exp_trans[0], &s.exp_trans[1],
                      &s.exp_trans[2], &s.exp_trans[3]);
  SettingsXchg4Double("Exp", "User", "-9e99 9e99 -9e99 9e99", &s.exp_user[0], &s.exp_user[1],
                      &s.exp_user[2], &s.exp_user[3]);
  SettingsXchg2Double("Exp", "Time", "0 9999", &s.exp_time[0], &s.exp_time[1]);
  // The range selection starts from these defaults.
  RangeSettingsRecord& r = RangeSettings;
  r.wvlStart = WvlDefaultLow, r.wvlEnd = WvlDefaultHigh;
  r.wvlZeroLow = WvlDefaultLow, r.wvlZeroHigh = WvlDefaultHigh;
  r.angStart = s.exp_ang[0], r.angEnd = s.exp_ang[1];
  // The four values of Trans are two pairs, x first and then y; User is split in the same way into
  // its first and second range.
  r.xStart = s.exp_trans[0], r.xEnd = s.exp_trans[1];
  r.yStart = s.exp_trans[2], r.yEnd = s.exp_trans[3];
  r.user1Start = s.exp_user[0], r.user1End = s.exp_user[1];
  r.user2Start = s.exp_user[2], r.user2End = s.exp_user[3];
  r.timeStart = s.exp_time[0], r.timeEnd = s.exp_time[1];
  SettingsXchgInt("Fit", "CopyFormat", "0", &s.copy_format);
  // The same key that ExchangeFitDefaults adds to the file when it is missing on a write.
  SettingsXchgInt("Fit", "FitWeight", "0", &FitWeighting);
  SettingsXchgInt("Exp", "Diagnose", "0", &s.diagnose_exp);
  SettingsXchgInt("Gen", "Diagnose", "0", &s.diagnose_gen);
  SettingsXchgInt("Mod", "Diagnose", "0", &s.diagnose_mod);
  SettingsXchgInt("Mod", "PrismMode", "0", &s.prism_mode);
  SettingsXchgInt("Mod", "POIsmear", "0", &s.poi_smear);
  std::array<int, kIntegrationSlotCount>& ids = IntegrationSlots.configured_codes;
  SettingsXchg3Int("Mod", "ConvolutionIDs", "3 4 5", &ids[0], &ids[1], &ids[2]);
  // The codes in use start as a copy of the configured ones, so later changes to one set leave the
  // other alone.
  IntegrationSlots.current_codes = ids;
  SettingsXchgInt("Mod", "F(t)", "0", &s.ft_enabled);
  SettingsXchgInt("Mod", "WinEffExtended", "0", &s.win_eff_extended);
  SettingsXchgInt("Fit", "MaxPtByPt", "8", &PtByPtCapacity);
  PtByPtCapacity = Clamp(PtByPtCapacity, 8, 50);
  SettingsXchgInt("Fit", "AlphaInside", "100", &XFormPts);
  SettingsXchgInt("Fit", "FT NZones", "25", &s.ft_nzones);
  SettingsXchgInt("Fit", "FT Graph", "-1", &s.ft_graph);
  SettingsXchgInt("Fit", "FT Peakedness", "4", &s.ft_peakedness);
  SettingsXchgInt("Fit", "FT ReturnChannels", "0", &s.ft_return_channels);
  SettingsXchg2Double("Fit", "FT Extra", "0 0", &s.ft_extra[0], &s.ft_extra[1]);
  SettingsXchgInt("Fit", "OlvanMenu", "0", &s.olvan_menu);
  // Only the first value is read here, as the switch for the block below; the pair is read in full
  // further down.
  SettingsXchgInt("Fit", "XFormMenu", "0", &s.xform_menu[0]);
  SettingsXchgInt("Fit", "LRFlag", "0", &s.lr_flag);
  if (s.xform_menu[0] != 0) {
    SettingsXchg2Double("Fit", "LamdaLoHi", "", &s.lamda_lo_hi[0], &s.lamda_lo_hi[1]);
    SettingsXchg2Double("Fit", "LamdaDownUp", "", &s.lamda_down_up[0], &s.lamda_down_up[1]);
    SettingsXchg2Double("Fit", "GammaLoHi", "", &s.gamma_lo_hi[0], &s.gamma_lo_hi[1]);
    SettingsXchg2Double("Fit", "GammaDownUp", "", &s.gamma_down_up[0], &s.gamma_down_up[1]);
    SettingsXchg2Double("Fit", "GammaTweakDownUp", "", &s.gamma_tweak_down_up[0],
                        &s.gamma_tweak_down_up[1]);
    SettingsXchgInt("Fit", "ParmScaling", "0", &s.parm_scaling);
    SettingsXchgDouble("Fit", "ParmScalingAdjustRatio", "5", &s.parm_scaling_adjust_ratio);
    SettingsXchgDouble("Fit", "ParmScalingMax", "10000", &s.parm_scaling_max);
    SettingsXchgDouble("Fit", "ParmScalingTestRatio", "10", &s.parm_scaling_test_ratio);
    SettingsXchgInt("Fit", "ParmScalingState", "0", &s.parm_scaling_state);
  } else {
    // With the switch at 0 the keys of the other branch are not looked at, and these fixed values
    // apply whatever the file holds.
    s.lamda_lo_hi[0] = 1e-8;
    s.lamda_lo_hi[1] = 1e8;
    s.lamda_down_up[0] = 0.2;
    s.lamda_down_up[1] = 10;
    s.gamma_lo_hi[0] = s.gamma_lo_hi[1] = 1;
    s.gamma_down_up[0] = s.gamma_down_up[1] = 1;
    s.gamma_tweak_down_up[0] = s.gamma_tweak_down_up[1] = 1;
    s.parm_scaling_adjust_ratio = 1;
    s.parm_scaling_max = 1;
    s.parm_scaling = 0;
    s.parm_scaling_state = -1;
  }
  // The switch is cleared only after the test above has used it. Moved ahead of that test, this
  // line would make the fixed values apply every time.
  s.xform_menu[0] = s.xform_menu[1] = 0;
  s.xform_mode = 1;
  s.xform_map = 0;
  s.xform_graph = -1;
  s.xform_controls[0] = 0;
  s.xform_controls[1] = 1;
  s.xform_controls[2] = 100;
  s.xform_controls[3] = 0.1;
  s.xform_fit_weighting = 18;
  SettingsXchg2Int("Fit", "XFormMenu", "0 0", &s.xform_menu[0], &s.xform_menu[1]);
  SettingsXchgInt("Fit", "XFormMode", "1", &s.xform_mode);
  SettingsXchgInt("Fit", "XFormLog", "0", &s.xform_log);
  SettingsXchgInt("Fit", "XFormMap", "0", &s.xform_map);
  SettingsXchgInt("Fit", "XFormGraph", "-1", &s.xform_graph);
  // Only the upper end is bounded, so the default of -1 passes through.
  if (s.xform_graph > 9) s.xform_graph = 9;
  SettingsXchg4Double("Fit", "XFormControls", "0 1 100 .1", &s.xform_controls[0],
                      &s.xform_controls[1], &s.xform_controls[2], &s.xform_controls[3]);
  SettingsXchgInt("Fit", "XFormFitWeighting", "18", &s.xform_fit_weighting);
  // Both variables were also read above from "AlphaInside" and "FT NZones". Their bounds are
  // applied after this second read, so they hold for whichever value remains.
  SettingsXchg2Int("Fit", "XFormPts", "100 25", &XFormPts, &s.ft_nzones);
  XFormPts = Clamp(XFormPts, 2, 501);
  // Depends on the clamped number of points: 100 points allow 2 to 49 zones, and 501 allow up to
  // 249. For very few points the half less one falls below 2, and the inner maximum keeps the
  // upper bound from dropping under the lower one.
  s.ft_nzones = Clamp(s.ft_nzones, 2, std::max(2, XFormPts / 2 - 1));
  // Read much earlier, but bounded here in the same way as xform_graph.
  if (s.ft_graph > 9) s.ft_graph = 9;
  SettingsXchgInt("Mod", "ResolutionShow", "0", &s.resolution_show);
  SettingsXchgInt("Mod", "CoherentPatterning", "0", &s.coherent_patterning);
  SettingsXchgInt("Fit", "Diagnose", "", &s.fit_diagnose);
}

}  // namespace

// Built anew on each call from the program folder, so it does not depend on the current directory.
std::string SettingsFileName() { return platform::ProgramFolder() + "zolta.cnf"; }

// The caller sets SettingsDirection first: 0 reads the file into memory, and 1 writes memory to
// the file. The batch is a local object, so it also covers the early return taken when writing.
void SettingsExchange() {
  // Every key written goes to the file in one save, not one save a key.
  platform::ProfileBatch batch;
  // Set before any exchange runs, because the registered objects are handed this path.
  SettingsFilePath = SettingsFileName();
  SettingsMakeWritable();
  ExchangeWindows();
  ExchangeGraphics();
  ExchangeFitDefaults();
  // The objects run before ExchangeProgram, so the capacities and limits they see are those from
  // before this exchange.
  for (const auto& fn : g_objects) fn(SettingsFilePath);
  ExchangeProgram();
  ExchangeMatDirs();
  SettingsMakeWritable();
  ExchangeRecentLists();
  if (!Reading()) return;
  ReadTail();
}

// Adds without looking for duplicates, so an object registered twice is exchanged twice.
// Registrations last until ResetSettings clears them.
void RegisterSettingsObject(SettingsObjectExchange fn) { g_objects.push_back(std::move(fn)); }

// Replaces the previous hook; an empty function removes it.
void SetMatDirDefaultsHook(std::function<void()> fn) { g_mat_dir_defaults = std::move(fn); }

// Restores defaults in memory without touching the settings file. It also drops the registered
// objects and the directory hook, so whoever needs them must register again before the next
// exchange.
void ResetSettings() {
  Settings = PresetSettings();
  SpectralUnitsReset();
  ThetaStart = 0;
  ThetaEnd = 0;
  ThetaBy = 1;
  DefaultSigma = DefaultSigmaScales{};
  LayerValueFormatDefault = 5;
  LayerErrorFormatDefault = 3;
  FitDefaults_ResetForTests();
  PtByPtCapacity = 8;
  XFormPts = 100;
  FitRepresent_ResetForTests();
  // The defaults are taken from a fresh record, so they are not repeated here. Both sets are
  // restored, since the codes in use are a separate copy.
  IntegrationSlots.configured_codes = IntegrationSlotsRecord{}.configured_codes;
  IntegrationSlots.current_codes = IntegrationSlotsRecord{}.current_codes;
  g_objects.clear();
  g_mat_dir_defaults = nullptr;
}

namespace {
// The colour and grey presets need code; run it before the entry.
const bool g_presets_applied = [] {
  // Objects of one source file are initialized in the order they are defined, so Settings already
  // exists at this point. Initializers in other source files have no such guarantee and may run
  // before the presets are in place.
  Settings = PresetSettings();
  return true;
}();
}  // namespace
