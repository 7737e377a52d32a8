// The instrument's side of the hardware port as far as it is built: the
// status text the hardware actions rebuild when they end, the window
// effects on results, the start-up initialisation, the exit positioning and
// the link close. The link service (above the top) derives its owner from
// this class to add the firmware update, which ends in the initialisation.
#pragma once
#include "core/hardware_port.h"

class HardwareTop : public HardwarePort {
 public:
  void StatusShow() override;
  void AutoInitialise() override;
  void ShutdownPositioning() override;
  void MultichannelShutdownPositioning() override;
  void CloseLink() override;
  bool ModelMuellerAt(double wvl, double aoi, RMat4* m) override;
  bool RetarderLayerMuellerAt(double wvl, double aoi, double rotation, double thickness,
                              double thetaX, double thetaY, double phi2, double deltaN,
                              RMat4* m) override;
  bool RetarderIndices(double lambda, double shift, double* n, double* nShifted,
                       double* second) override;
  bool SimulatorUpdate(int revolutions) override;
  bool SimulatorAcquire(int revs, int cycle, SimAcquisition* out) override;
  void LoadDefaultMethod() override;
  bool TranslatorScanRangesSet(const double ranges[6]) override;
  bool GainIndexSet(int index) override;
  bool MultichannelDiagnostic(const char* query, int revs) override;
  bool MultichannelDynamicStart() override;
  bool NormalQuadConfigured() override;
  int QuadTiltAlign() override;
  int ArrayAlign(int a, int jogZ) override;
  int ArrayZAlign(int a) override;
  bool SampleAlignAfterLoad() override;
  bool PurgeRecordPoint(double wvl, double angle, double minutes) override;
  bool PositionerMoveDialog(const char* templateName, unsigned type, double* value1,
                            double* value2) override;
  bool CalTableLog(PSG_Class& psg, const char* part) override;
  // The current generator's graph of its calibration points; none while a
  // hardware action runs (a calibration may be changing them).
  bool PsgGraphCalData(int differences, CalGraphArrays* arrays) override;
  bool WarmReinitialise() override;
  bool LogDialogNested(HWND owner) override;
  bool TranslatorMoveDialog() override;
  int MultichannelSingleMeasurement(double polSetting, int revs, int pointType) override;
  bool AngleSetupDialog() override;
  int ScanSettingsDialog(int which) override;
  bool ApplyWindowsToResult(const WindowEffects_Class& w, double invWvl, RMat4& m,
                            int configuration) override;
  bool ApplyWindowsToJones(const WindowEffects_Class& w, double invWvl, JonesMatrix& j,
                           int configuration) override;
  bool CorrectMeasuredForWindows(const WindowEffects_Class& w, double wvl, double* psi,
                                 double* delta) override;
  bool CorrectRhoForWindows(const WindowEffects_Class& w, double wvl, double rho[2]) override;
  bool WindowPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                      double* delta) override;
  bool WindowPsiDeltaIso(const WindowEffects_Class& w, double invWvl, const double iso[4],
                         double* psi, double* delta) override;
};

HardwarePort& HardwareTopOwner();
