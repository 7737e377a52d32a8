// The simulator's general dialog ("DRUXSIM_GENERAL_DLG"): the simulation
// mode and the simulator's models, stored at every reading of the controls
// (Cancel does not undo them), and the generator's simulation parameter
// list, edited in a copy that OK hands to the generator; "Save*", "Save All"
// and "Read" work on that copy and section "Simulation" of hardware.cnf.
#pragma once
#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "hardware/acquisition/named_parm.h"

class DruxSimDlg_General_Class final : public BaseDialog_Class {
 public:
  DruxSimDlg_General_Class();

  int DialogExchange_Local() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control_id, int notification) override;
  int DialogDisplayFinish(INT_PTR display_result) override;
  // Loads the selected entry into the edit buffer and binds the list's
  // controls to the lines and the buffer; 0.
  int DruxSimDlg_General_BindParm();

  NamedParmList list;  // the dialog's copy of the generator's list
  int selection = 0;   // selected line of the list box
  int loaded = -1;     // entry held in the edit buffer; -1 none
  NamedParm edit;      // the entry shown on the right
  std::vector<std::string> lines;

  // The simulation mode and the simulator's settings as the controls show
  // them; each reading stores them into the simulator (see Apply).
  struct Settings {
    int mode = 0;  // SimulateFullBuffer: 0, 1 or 99
    int source_model = 0;
    double nAmps = 0, chop_sig = 0;
    int chop_model = 0, imperfections = 0, jitters = 0, nfc = 1;
    int opt_calc_model = 0, filter_model = 0, max_coadd = 0;
    int das_nonlin = 0, det_nonlin = 0;
  } settings;
  int pending = 0;  // settings read while a hardware action ran, not yet stored

 private:
  // Stores the settings into SimulateFullBuffer and simbuffer unless a
  // hardware action runs (pending then stays set).
  void Apply();
  void Reload();
  void ReadAll();
  void PutAll();
};

// Shows the general dialog over the main window; the object is created on
// the first call and kept.
void DruxSimDlg_General_Show();
// Drops the kept object (tests).
void ResetDruxSimDlg_General();
