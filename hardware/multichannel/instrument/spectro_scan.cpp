// The spectroscopic angle scan of the multichannel instrument: full spectra
// at a list of angles of incidence into the current experimental data set.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/hard_cancel.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/fit_port.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/log.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/remote_check.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/instrument/instrument.h"
#include "hardware/multichannel/instrument/scan_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

bool SpectroRemote() { return DDE_mode.load() != 0; }

// The options of a remote scan into the settings; false after an error box
// (nothing is changed then).
bool SpectroRemoteOptions() {
  InstrumentSettingsRec s = InstrumentSettings;
  double start = AngStart, end = AngEnd, by = AngBy;
  int revs = ScanSettings.Revs;
  s.highAccuracy = DDE_HasWord("highaccuracy") ? 1 : 0;
  if (DDE_HasKey("revs=") || DDE_HasKey("acqtime=")) TqqRevsFromArgs(&revs);
  TqqPSG_Class& g = TqqPSG();
  double pol = static_cast<double>(TqqPolPos()) - g.Az1;
  DDE_GetDouble(pol, "pol=");
  if (RceDetConfig.rceFlag == 1) pol = pol > 0 ? 45.0 : -45.0;
  DDE_GetDouble(pol, "vorlekpol=");
  DDE_GetDouble(start, "angstart=");
  DDE_GetDouble(end, "angend=");
  const bool stepGiven = DDE_GetDouble(by, "angby=");
  int type = 0;
  DDE_GetInt(type, "type=");
  int transmission = s.transmission;
  DDE_GetInt(transmission, "transmission=");
  if (!std::isfinite(pol) || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(by)) {
    ShowErrorBox("The polarizer and angle options must be numbers");
    return false;
  }
  if (PointsPerWavelength(type) == 0) {
    ShowErrorBoxS(StrPrintf("Unknown data type %d (type= 0 to 4)", type));
    return false;
  }
  // A step of 0 over a range of angles would never leave its start.
  if (stepGiven && by <= 0 && std::fabs(end - start) > 1e-9) {
    ShowErrorBox("The angle step (angby=) must be above 0");
    return false;
  }
  s.polSetting = pol;
  s.dataType = type;
  s.transmission = transmission != 0 ? 1 : 0;
  InstrumentSettings = s;
  AngStart = start, AngEnd = end, AngBy = by;
  ScanSettings.Revs = revs;
  return true;
}

bool SpectroAskOk(const char* text, const char* caption) {
  return platform::MessageBox(nullptr, text, caption,
                              platform::kMbOkCancel | platform::kMbIconQuestion) == IDOK;
}

}  // namespace

int Instrument::InstrumentSpectroScan() {
  DataChanged = 1;
  if (SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware not initialized");
    return 0;
  }
  if (SystemNotCalibrated.load() != 0) {
    ShowErrorBox("Must perform a 'Normal' Calibration before acquiring data");
    return 0;
  }
  DataSet& set = ExpData[CurrentDataSlot];
  if (set.numPoints > 0 && !SpectroRemote() &&
      !SpectroAskOk("Replace existing Experimental Data?", "D.R.U.X. Scan"))
    return 0;
  TqqSelectChannels(-3);
  if (!SpectroRemote()) {
    ShowErrorBox("The scan settings dialog is not available yet");
    return 0;
  }
  if (!SpectroRemoteOptions()) return 0;
  if (AngStart > AngEnd) std::swap(AngStart, AngEnd);
  if (AngBy <= 0) AngBy = 5;
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  HardCancelFlag = 0;
  HardwareAction action("D.R.U.X. Scan", 1, 1);
  RemoteDisplayStatus(3);
  DataSet_Delete(&set);
  set.mode = 0;
  set.stamp1Kind = 0;
  AngleBase_Class* base = CurrentAngleBase();
  const int transmission = InstrumentSettings.transmission;
  if (base->AngleSet(AngStart, transmission, 0) != 0) {
    action.End();
    RemoteDisplayStatus(2);
    return 0;
  }
  if (base->clamped != 0 || base->keptOutside != 0) {
    ShowErrorBox(
        "Specified angles exceeds operating range.\nThe 'D.R.U.X. Scan' will be canceled.\n");
    action.End();
    RemoteDisplayStatus(2);
    return 0;
  }
  TqqPSG().nominalPol = InstrumentSettings.polSetting;
  for (double h = AngStart; h <= AngEnd + 1e-9; h += AngBy) {
    if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(h);
    if (base->AngleSet(h, transmission, 0) != 0) break;
    if (base->clamped == 0 && base->keptOutside == 0) {
      if (ZStage_Class* z = ActiveZStage()) z->SetForAngle(base->AngleGet());
      HardwareStatusText(StrPrintf("Acquiring Data at Angle = %.5g", h));
      TqqSelectChannels(-3);
      if (InstrumentScanAcquire(CurrentDataSlot, transmission, ScanSettings.Revs,
                                InstrumentSettings.polSetting, h, 0, 0) != 0)
        break;
    }
    if (HardCancelFlag.load() != 0) break;
  }
  set.methodLine[0] = set.rtMethodLine[0] = '\0';
  MethodLineSource header;
  TqqPSG_FillDataHeader(header);
  BuildMeasMethodDescription(&set, header);
  DataSet_ParseMethod(&set, nullptr, 0, 0);
  RemoteDisplayStatus(2);
  if (!SpectroRemote() &&
      platform::MessageBox(nullptr, "Save experimental data?", "DRUX Scan",
                           platform::kMbYesNo | platform::kMbIconQuestion) == IDYES)
    if (DataFileSave(&set, 0, 0)) LogMessageS(StrPrintf("File %s  %s", set.fileName, set.comment));
  action.End();
  ports::Fit().BuildWavelengthList(1);
  return 1;
}
