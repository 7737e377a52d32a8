// The settings file "zolta.cnf" in the program folder: program settings,
// window layout, recent-file lists and the fit-engine settings. One routine,
// SettingsExchange, reads it (direction 0, once at start-up) and writes it
// (direction 1, once at exit), so both directions list the same keys in the
// same order; some keys are only read. Values read are clamped to their
// ranges; missing keys take the defaults written here.
//
// The units, thickness rounding and default spectral range go to the
// spectral units' own variables, the capacities to the tracked memory's, the
// error-bar scales to the data points', the number-format codes to the
// layers' and the convolution identifiers to the averaging windows'; the
// range selection starts from the default limits read here; the fit's own
// settings go to the fit defaults. The other values belong to subsystems that
// do not keep their own variables yet (graphs, fit, data windows ...); until
// they do, they are held in ProgramSettings, field names following the keys.
#pragma once
#include <array>
#include <functional>
#include <string>

struct ProgramSettings {
  // "Windows"
  int savefiletest = 0;

  // "Graphics"
  std::string font = "Arial";
  std::string symbol_font = "Symbol";
  double legend_x = 0.65;
  double legend_y = 0.2;
  double clipboard_size = 10;
  double elevation_3d = 35;
  int surfaced_3d = 1;
  int surface_gray_3d = 1;
  int surface_color_3d = 0;  // the negation of surface_gray_3d
  int min_contours_3d = 10;
  int max_mesh_3d = 40;
  int max_x_axis_labels = 50;
  int max_y_axis_labels = 50;
  int mesh_lines_3d = 1;
  int contour_lines_3d = 0;
  std::array<std::array<int, 3>, 8> color_rgb{};  // "color1".."color8"
  std::array<std::array<int, 3>, 8> gray_rgb{};   // "gray1".."gray8"
  std::array<unsigned, 8> colors{};  // palette-relative 0x02000000 + b*65536 + g*256 + r
  std::array<unsigned, 8> grays{};
  int jflags[2] = {0, 0};

  // "DRUX"
  int log_file_dlg_size[2] = {0, 0};
  int menu_mode = 0;
  std::string dir = "c:\\zolta32\\dat";  // last directory of the file dialogs
  double def_sub_thickness = 1;
  int num_pages = 1;  // data-set pages in use (10 slots each)

  // "MatDirs"
  int n_mat_dirs = 5;
  int mat_dirs_in_use = 5;
  std::array<std::string, 20> mat_dir_path{};
  std::array<std::string, 20> mat_dir_desc{};
  std::string my_mats = ".MyMats";

  // Read-only tail
  double exp_ang[2] = {-90, 90};
  double exp_trans[4] = {-500, 500, -500, 500};
  double exp_user[4] = {-9e99, 9e99, -9e99, 9e99};
  double exp_time[2] = {0, 9999};
  int copy_format = 0;
  int diagnose_exp = 0, diagnose_gen = 0, diagnose_mod = 0;
  int prism_mode = 0;
  int poi_smear = 0;
  int ft_enabled = 0;  // "F(t)"
  int win_eff_extended = 0;
  int ft_nzones = 25;
  int ft_graph = -1;
  int ft_peakedness = 4;
  int ft_return_channels = 0;
  double ft_extra[2] = {0, 0};
  int olvan_menu = 0;
  int xform_menu[2] = {0, 0};
  int lr_flag = 0;
  double lamda_lo_hi[2] = {0.0001, 100000};
  double lamda_down_up[2] = {0.01, 100};
  double gamma_lo_hi[2] = {0.001, 1};
  double gamma_down_up[2] = {0.1, 20};
  double gamma_tweak_down_up[2] = {0.5, 2};
  int parm_scaling = 0;
  double parm_scaling_adjust_ratio = 5;
  double parm_scaling_max = 10000;
  double parm_scaling_test_ratio = 10;
  int parm_scaling_state = 0;
  int xform_mode = 1, xform_log = 0, xform_map = 0, xform_graph = -1;
  double xform_controls[4] = {0, 1, 100, 0.1};
  int xform_fit_weighting = 18;
  int resolution_show = 0;
  int coherent_patterning = 0;
  int fit_diagnose = 0;
};

extern ProgramSettings Settings;

// The settings file's path ("%szolta.cnf" with the program folder).
std::string SettingsFileName();

// Exchanges every key in the current direction (SettingsDirection).
void SettingsExchange();

// Objects that exchange their own keys in the current direction, in the
// order registered (the repeated-fit analysis, the uniqueness study and the
// MSE-surface settings). Each is called with the settings file path.
using SettingsObjectExchange = std::function<void(const std::string& file)>;
void RegisterSettingsObject(SettingsObjectExchange fn);

// Adds the default material directories that exist (the material directory
// list registers it).
void SetMatDirDefaultsHook(std::function<void()> fn);

// Restores every setting to its preset and drops the registrations (tests).
void ResetSettings();
