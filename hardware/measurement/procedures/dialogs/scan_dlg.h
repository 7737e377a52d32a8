// The scan settings dialogs of the scans started from the hardware window:
// the ellipsometric scan's ("DRUX_DRUXSCAN_DLG", "D.R.U.X. Scan") and the
// R&T scan's ("DRUX_RTSCAN_DLG", "R&T Data"), with their option dialogs
// ("DRUX_ADVANCED_SCAN_DLG", "DRUX_ADVANCED_RTSCAN_DLG",
// "DRUX_SCATTEROMETRY_DLG"). They edit the live settings in place (the
// summary shown is always the one the scan would measure with); every
// value they or their option dialogs may touch is kept when the dialog
// opens and put back by Cancel, so a cancelled dialog changes nothing.
#pragma once

#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "hardware/measurement/procedures/meas_method.h"

// Every live value the scan dialogs can change.
struct ScanDlgKept {
  ScanSettingsRec settings;
  int unit = 0;
  double wvl[3] = {}, ang[3] = {};
  // The generator's measurement settings.
  int sampleType = 0, dynamicAve = 0, maxRevs = 0, autoSlit = 0, polTracking = 0, zoneAverage = 0,
      retarderMode = 0, transmission = 0, principalScan = 0, skipOn = 0, skipMode = 0;
  double threshold = 0, minUsable = 0, polSetting = 0, polTol = 0, retardance = 0, saPol[3] = {},
         principalDelta[2] = {}, principalAngle[2] = {}, skipRange[2] = {};
  // The monochromator's.
  double slitSet = 0;
  int splitByGrating = 0, vuvVerify = 0;
  // The scans' own.
  int dynamicFit = 0, rtDataType = 0, rtBaselineOnly = 0, rtSkipWvls = 0, rtInterleave = 0,
      interleaveFlag = 0;
  double rtUserPol = 0, minDelta = 0;
};
ScanDlgKept ScanDlgKeep();
void ScanDlgPutBack(const ScanDlgKept& kept);

// What the two main dialogs share: the ranges, the list, the style, the
// map, the auto-save and the method files, and the Cancel that puts the
// kept values back.
class ScanDlgBase_Class : public BaseDialog_Class {
 public:
  int BaseDialog_CancelLocal(INT_PTR& result) override;  // ScanDlg_CancelLocal
  int BaseDialog_OkLocal(INT_PTR& result) override;

  int expanded = 0;
  ScanDlgKept kept;  // the values when the dialog opened

 protected:
  // The method file part (kMethodDrux or kMethodRT) the buttons exchange.
  virtual int MethodPart() const = 0;
  void OpenKeep();
  void BindRanges(bool stepToo);
  void BindStyleAndMap();
  void BindSaveSkipAndVuv();
  void RefreshRadios();
  void RefreshWidth();
  void RefreshUnits();
  void RefreshTranslator();
  void RefreshSummary(const std::string& summary, bool rt);
  // The commands both dialogs answer in the same way; true when handled.
  bool CommonCommand(int control, int notification, bool& refresh);
  void UnitSwitch();
  void MethodFile(bool save);
  void PutAndRefresh();
};

class DruxScanDlg_Class final : public ScanDlgBase_Class {
 public:
  DruxScanDlg_Class();
  int DialogExchange_Local() override;
  int BaseDialog_InitDisplay() override;
  int DialogProcess(int control, int notification) override;

 protected:
  int MethodPart() const override { return kMethodDrux; }

 private:
  void DruxScanDlg_Bind();
  void DruxScanDlg_Refresh();
};

class RTScanDlg_Class final : public ScanDlgBase_Class {
 public:
  RTScanDlg_Class();
  int DialogExchange_Local() override;
  int BaseDialog_InitDisplay() override;
  int DialogProcess(int control, int notification) override;

  int mode = 0;              // 0 baseline and data, 1 baseline only, 2 data only
  double requested[3] = {};  // the requested range in Angstrom (start, end, step)

 protected:
  int MethodPart() const override { return kMethodRT; }

 private:
  void RTScanDlg_Bind();
  void RTScanDlg_Refresh();
  void FillDataTypes();
  void ReadDataType();
  std::vector<int> rowsShown_;  // the table row of each data-type entry
};

// The one object of each, made at the first use.
DruxScanDlg_Class& DruxScanDlg();
RTScanDlg_Class& RTScanDlg();
// Drops both (tests).
void ResetScanDlgs();

// The R&T summary of the live settings.
void RTSummaryText(std::string& text);

// Runs a scan's settings dialog modally: which 0 the ellipsometric, 1 the
// R&T one; shiftHeld opens it expanded. 1 OK, 0 Cancel.
int ScanSettingsDialogRun(int which, int shiftHeld);
