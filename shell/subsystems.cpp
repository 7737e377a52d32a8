/*
 * Ties the ports that lower layers call through to the objects and functions that serve them.
 * RegisterSubsystems first makes a fixed run of direct registrations (services, hooks, window
 * procedures, settings callbacks), then walks the PortOwners table and runs each row's installer.
 * The table holds plain function pointers, so a port whose owner is an object gets a small wrapper
 * here, while other rows point straight at an installer defined by the subsystem. The same table
 * also carries a descriptive text and a default check for each port, so what is installed and what
 * is reported about it come from one place.
 */
#include "shell/subsystems.h"

#include "analysis/studies/fit_result_analysis.h"
#include "analysis/studies/uniqueness_study.h"
#include "core/fit_port.h"
#include "core/fit_studies_port.h"
#include "core/gen_data_port.h"
#include "core/graph_port.h"
#include "core/hardware_port.h"
#include "core/model_port.h"
#include "core/settings_target.h"
#include "core/shell_port.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "envgen/gen_window.h"
#include "data/mueller_jones.h"
#include "fit/regression/fit_commands.h"
#include "fit/regression/fit_results.h"
#include "fit/engine/fit_run.h"
#include "fit/regression/fit_thread.h"
#include "fit/regression/fit_startup.h"
#include "fit/regression/program_fit.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/model.h"
#include "model/model_options_fit.h"
#include "model/model_window.h"
#include "model/optics/stack_eval.h"
#include "shell/command_dispatch.h"
#include "shell/data_services_link.h"
#include "shell/env_gen_link.h"
#include "shell/fit_link.h"
#include "shell/graph_link.h"
#include "shell/hardware_link.h"
#include "hardware/link/service/firmware_update.h"
#include "shell/shell_services.h"
#include "shell/model_data_link.h"
#include "shell/model_link.h"
#include "shell/model_window_link.h"
#include "shell/settings.h"
#include "shell/shell_ports.h"
#include "shell/window_table.h"

namespace {

// The table's install field takes a function without arguments, so these wrappers bind each owner
// to its port. The owner's address is passed, not a copy, so the accessor has to return a lasting
// object.
void InstallShellWindows() { ports::RegisterWindows(&ShellWindowsOwner()); }
void InstallShellServices() { ports::RegisterShell(&ShellServicesOwner()); }
void InstallHardwareTop() { ports::RegisterHardware(&HardwareServiceOwner()); }

}  // namespace

const std::vector<PortOwner>& PortOwners() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // and later calls see the same rows. The fields are positional: port, owner text, built,
  // install, isDefault.
  static const std::vector<PortOwner> table = {
      {"fit",
       "the fit (fit/regression/fit_startup: the fit-parameter list, the wavelength list, "
       "FITPARM( values, the functions of time; the fit results are not built yet)",
       true, &InstallFitPort, &ports::FitIsDefault},
      {"graphs", "the graphs (graphs/graph_owner)", true, &RegisterGraphServices,
       &ports::GraphsIsDefault},
      {"windows",
       "the shell (shell/shell_ports: the Shift key, the layer, superlattice, growth-rate, "
       "model selection, options and multi-model dialogs, the model window's repaint and "
       "picture, the input prompt; the other windows and dialogs are not built yet)",
       true, &InstallShellWindows, &ports::WindowsIsDefault},
      {"hardware",
       "the instrument's top (hardware/link/top: the status rebuild after a hardware action, the "
       "window effects on results, the initialisation at start-up, the exit positioning and the "
       "link close; the firmware update through hardware/link/service); the devices are not "
       "built yet",
       false, &InstallHardwareTop, &ports::HardwareIsDefault},
      {"shell", "the shell (shell/shell_ports: recent files, menus, cancel bars, data slots)", true,
       &InstallShellServices, &ports::ShellIsDefault},
      {"model",
       "the models (model/model: unit rescaling, averaging lists, the options' fit-parameter "
       "table, Active in Fit)",
       true, &InstallModelPort, &ports::ModelIsDefault},
      {"generated data",
       "the generated data (envgen/gen_window: the method description and the mode codes "
       "of a generated set)",
       true, &InstallGenDataPort, &ports::GenDataIsDefault},
      {"fit studies",
       "the fit studies (analysis/studies: the repeated-fit analysis of the fit window's commands "
       "5031 and 5032 and its environment record)",
       true, &InstallFitStudiesPort, &ports::FitStudiesIsDefault},
  };
  return table;
}

void RegisterSubsystems() {
  DataSets_RegisterCapacityHooks();
  StackEval_Startup();
  RegisterModelServices();
  RegisterDataServices();
  RegisterEnvGenServices();
  FitRegression_Startup();
  FitMerit_Startup();
  SetMuellerToJonesHook(&MuellerToJonesQualityFigure);
  SetWindowProcedure(kWinModel, ModelWindowUnderLock);
  RegisterHardwareWindow();
  RegisterFitWindow();  // its procedure, menu and commands; Ctrl+F and Ctrl+S
  // The repeated-fit analysis's line of the settings file.
  RegisterSettingsObject([](const std::string& file) {
    // Looked up each time the callback runs, not at registration: while there is no analysis
    // object, its line is skipped. The direction is also loaded at that moment, so one callback
    // serves whichever way the settings are being transferred.
    if (FitResultAnalysis* a = FitResultAnalysisDlg_Get())
      a->FitResultAnalysis_ProfileRW(SettingsDirection.load(), file);
  });
  // The uniqueness study's line.
  RegisterSettingsObject([](const std::string& file) {
    // This study is a global object, so it needs no null test.
    UniquenessStudy.UniquenessStudy_ProfileRW(SettingsDirection.load(), file);
  });
  // The built flag is not consulted: the hardware row has built false, yet InstallHardwareTop
  // still runs. Only a null install pointer skips a row.
  for (const PortOwner& row : PortOwners())
    if (row.install != nullptr) row.install();
}
