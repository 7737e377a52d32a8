// What the shell calls of the subsystems that are built on top of the core
// services: data files, models, the remote servers and the shell's dialogs
// (the graphs and the instrument are reached through their ports,
// core/graph_port.h and core/hardware_port.h). Each owner registers its routine at start-up; a
// service nobody registered is skipped (the shell never pretends it ran)
// and its absence is logged once. The start-up allocations of data sets,
// fit arrays and models are the owners' capacity hooks (core/capacity_hooks.h),
// registered once for start-up and reallocation alike.
#pragma once
#include <functional>
#include <string>

struct ShellServices {
  // Files named on the command line or in the recent-environment list.
  std::function<void(const std::string& path)> env_load;   // load without asking
  std::function<void(const std::string& path)> exp_file_open;  // into experimental set 0
  std::function<void(const std::string& path)> model_file_open;
  // Global menu commands.
  std::function<void()> env_load_dialog;   // 7009
  std::function<void()> env_save_dialog;   // 7010
  std::function<void()> defaults_dialog;   // 7008, Ctrl+D
  std::function<void()> run_tools_dialog;  // 7011
  std::function<void()> about_dialog;      // 7012
  std::function<void()> debug_clip;        // 7014
  // Keyboard shortcuts of the main window (the flag is the Shift state or
  // the direction).
  std::function<void()> generate_data;                // Ctrl+G
  std::function<void(int direction)> add_layer_from_file;  // Ctrl+A
  std::function<void()> start_fit;                    // Ctrl+F
  std::function<void()> exp_info;                     // Ctrl+I
  std::function<void()> exp_open_current;             // Ctrl+O
  std::function<void(bool shift)> range_select;       // Ctrl+R
  std::function<void()> fit_correlation;              // Ctrl+S
  // Data slots (Alt+digit): the current slot, the pages in use, whether a
  // slot's sets are ready (allocating them when needed), and selecting it.
  std::function<int()> current_slot;
  std::function<bool(int slot)> slot_ready;
  std::function<void(int slot)> select_slot;
  // The remote servers.
  std::function<void()> dde_init;
  std::function<void()> dde_uninit;
  std::function<void()> tcp_init;
  std::function<void()> tcp_stop;  // after the message loop: its threads end
  std::function<void()> publish_dynamic_data;  // WM_USER on the main window
  std::function<void()> menu_enable;           // Alt+M while menus are disabled
  // Start-up has finished and the message loop is about to run.
  std::function<void()> announce_ready;
};

extern ShellServices Services;

// Runs a registered service; logs "<name>: not built yet, skipped" once when
// none is.
bool ServiceRun(const std::function<void()>& fn, const char* name);

// Drops every registration (tests).
void ResetShellServices();
