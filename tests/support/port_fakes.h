// How a test stands in for the owners above the code it tests: a fake of
// each port whose operations are plain functions (an operation left empty
// keeps the port's default), and ScopedPort, which registers a port for the
// life of the test and puts the default back afterwards.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/fit_port.h"
#include "core/graph_port.h"
#include "core/hardware_port.h"
#include "core/model_port.h"
#include "core/shell_port.h"
#include "core/window_port.h"

namespace zt {

// The six overloads let ScopedPort pick the registration call from the static type of the pointer
// it passes. A pointer to a fake converts to its port base, so a fake can be passed directly. A
// port without an overload here cannot be used with ScopedPort.
inline void RegisterPort(FitPort* p) { ports::RegisterFit(p); }
inline void RegisterPort(GraphPort* p) { ports::RegisterGraphs(p); }
inline void RegisterPort(WindowPort* p) { ports::RegisterWindows(p); }
inline void RegisterPort(HardwarePort* p) { ports::RegisterHardware(p); }
inline void RegisterPort(ShellPort* p) { ports::RegisterShell(p); }
inline void RegisterPort(ModelPort* p) { ports::RegisterModel(p); }

// Registers `port` (as the interface Port) until the scope ends.
template <class Port>
class ScopedPort {
 public:
  // Only the address is registered, so the port has to outlive this object. Declare the port first
  // and the scope after it, as LayerDialogTest does with fitPort and fitScope: members are
  // destroyed in reverse order, so the registration ends before the port does.
  explicit ScopedPort(Port& port) { RegisterPort(&port); }
  // The cast gives the null pointer a type, because a bare nullptr would match all six overloads
  // equally and not compile. Null is registered, not whatever port was there before, so scopes of
  // one port do not nest: when an inner scope ends, the outer scope's port is no longer registered
  // either.
  ~ScopedPort() { RegisterPort(static_cast<Port*>(nullptr)); }
  ScopedPort(const ScopedPort&) = delete;
  ScopedPort& operator=(const ScopedPort&) = delete;
};

// The function members are looked at on every call, so a test may set, replace or clear one after
// the fake has been registered. Each override calls its base with the class name spelled out; a
// plain call would go through the virtual table back to the override and recurse without end.
struct FakeFitPort : FitPort {
  std::function<int(int layer, int kind, int parm, int model)> isFitParm;
  std::function<int(int layer, int kind, int parm, int model, int flag)> addRemoveDefault;
  std::function<void(int layer, int model)> updateLayerFitGrid;
  std::function<std::vector<double>()> selectedWavelengths;
  std::function<void(int flag)> buildWavelengthList;
  std::function<bool(int index, double* value)> expandedParmValue;
  std::function<bool(const std::string& name, double& value)> remoteValue;
  std::function<void()> expandParmNames;
  std::function<bool(const std::string& name, double& value)> conditionOperand;
  std::function<double*(Model& model, int column)> multiModelTarget;

  int IsFitParm(int layer, int kind, int parm, int model) override {
    return isFitParm ? isFitParm(layer, kind, parm, model)
                     : FitPort::IsFitParm(layer, kind, parm, model);
  }
  // The function's return value reaches the caller unchanged, so a fake has to settle what repeats
  // return. With the list of LayerDialogTest::KeepFitList, adding layer 1, kind 1, parameter 2,
  // model 0 with flag 1 returns 1 the first time and 0 the second, since the entry is then already
  // there.
  int AddRemoveDefault(int layer, int kind, int parm, int model, int flag) override {
    return addRemoveDefault ? addRemoveDefault(layer, kind, parm, model, flag)
                            : FitPort::AddRemoveDefault(layer, kind, parm, model, flag);
  }
  void UpdateLayerFitGrid(int layer, int model) override {
    if (updateLayerFitGrid) updateLayerFitGrid(layer, model);
    else FitPort::UpdateLayerFitGrid(layer, model);
  }
  std::vector<double> SelectedWavelengths() override {
    return selectedWavelengths ? selectedWavelengths() : FitPort::SelectedWavelengths();
  }
  void BuildWavelengthList(int flag) override {
    if (buildWavelengthList) buildWavelengthList(flag);
    else FitPort::BuildWavelengthList(flag);
  }
  // The pointer is handed on unchecked, and the result is separate from it: a function that
  // returns true without writing leaves the caller's variable as it was.
  bool ExpandedParmValue(int index, double* value) override {
    return expandedParmValue ? expandedParmValue(index, value)
                             : FitPort::ExpandedParmValue(index, value);
  }
  bool RemoteValue(const std::string& name, double& value) override {
    return remoteValue ? remoteValue(name, value) : FitPort::RemoteValue(name, value);
  }
  void ExpandParmNames() override {
    if (expandParmNames) expandParmNames();
    else FitPort::ExpandParmNames();
  }
  bool ConditionOperand(const std::string& name, double& value) override {
    return conditionOperand ? conditionOperand(name, value)
                            : FitPort::ConditionOperand(name, value);
  }
  // The caller gets the very pointer the function returns, so it must point at storage that
  // outlives the call, such as a field of the model or a member of the test, not a local of the
  // lambda.
  double* MultiModelTarget(Model& model, int column) override {
    return multiModelTarget ? multiModelTarget(model, column)
                            : FitPort::MultiModelTarget(model, column);
  }
};

// Same scheme as FakeFitPort: an empty function means the base's behaviour. A test therefore sets
// only the operations it wants to watch or answer, and the others act as if no fake were there.
struct FakeWindowPort : WindowPort {
  std::function<void()> repaintModelWindow;
  std::function<void()> repaintWindows;
  std::function<void(char* text, int room)> commentDialog;
  std::function<int(LayerBase* layer)> layerDialog;
  std::function<void(int which)> modelDialog;
  std::function<bool()> shiftHeld;
  std::function<int(int open, const std::string& defaultName, std::string& path)> dataFileDialog;
  std::function<void(DataSet* set, unsigned classesRead)> showDataRead;
  std::function<InputAnswer(const std::string& prompt, std::string& answer)> inputDialog;
  std::function<void(bool busy)> busyCursor;

  void RepaintModelWindow() override {
    if (repaintModelWindow) repaintModelWindow();
    else WindowPort::RepaintModelWindow();
  }
  void RepaintWindows() override {
    if (repaintWindows) repaintWindows();
    else WindowPort::RepaintWindows();
  }
  // The function writes straight into the caller's buffer. Nothing here holds it to room, so the
  // function has to keep within that limit itself.
  void CommentDialog(char* text, int room) override {
    if (commentDialog) commentDialog(text, room);
    else WindowPort::CommentDialog(text, room);
  }
  int LayerDialog(LayerBase* layer) override {
    return layerDialog ? layerDialog(layer) : WindowPort::LayerDialog(layer);
  }
  void ModelDialog(int which) override {
    if (modelDialog) modelDialog(which);
    else WindowPort::ModelDialog(which);
  }
  bool ShiftHeld() override { return shiftHeld ? shiftHeld() : WindowPort::ShiftHeld(); }
  // The answer has two parts, the returned int and the path written through the reference. A
  // function that accepts a file has to set both, as nothing here derives one from the other.
  int DataFileDialog(int open, const std::string& defaultName, std::string& path) override {
    return dataFileDialog ? dataFileDialog(open, defaultName, path)
                          : WindowPort::DataFileDialog(open, defaultName, path);
  }
  void ShowDataRead(DataSet* set, unsigned classesRead) override {
    if (showDataRead) showDataRead(set, classesRead);
    else WindowPort::ShowDataRead(set, classesRead);
  }
  InputAnswer InputDialog(const std::string& prompt, std::string& answer) override {
    return inputDialog ? inputDialog(prompt, answer) : WindowPort::InputDialog(prompt, answer);
  }
  void BusyCursor(bool busy) override {
    if (busyCursor) busyCursor(busy);
    else WindowPort::BusyCursor(busy);
  }
};

// The bool operations here return the function's own result, so a fake can answer either way,
// unlike several in FakeHardwarePort.
struct FakeShellPort : ShellPort {
  std::function<void(RecentKind list, const std::string& folder, const std::string& file)>
      addRecent;
  std::function<std::vector<std::string>(RecentKind list)> recent;
  std::function<bool()> dataFileIsBinary;
  std::function<void()> reparseMethodLines;
  std::function<bool(int quantity, int layer, double wavelength, double& value)> opticalConstant;
  std::function<void(MethodLineOptions& options)> loadMethodOptions;
  std::function<void(const MethodLineOptions& options)> storeMethodOptions;
  std::function<bool(const MethodWinEffects& a, const MethodWinEffects& b)>
      methodWindowEffectsDiffer;

  void AddRecent(RecentKind list, const std::string& folder, const std::string& file) override {
    if (addRecent) addRecent(list, folder, file);
    else ShellPort::AddRecent(list, folder, file);
  }
  std::vector<std::string> Recent(RecentKind list) override {
    return recent ? recent(list) : ShellPort::Recent(list);
  }
  bool DataFileIsBinary() override {
    return dataFileIsBinary ? dataFileIsBinary() : ShellPort::DataFileIsBinary();
  }
  void ReparseMethodLines() override {
    if (reparseMethodLines)
      reparseMethodLines();
    else
      ShellPort::ReparseMethodLines();
  }
  bool OpticalConstant(int quantity, int layer, double wavelength, double& value) override {
    return opticalConstant ? opticalConstant(quantity, layer, wavelength, value)
                           : ShellPort::OpticalConstant(quantity, layer, wavelength, value);
  }
  // The options arrive as the caller filled them, and fields the function does not touch keep
  // those values. To imitate a store that remembers, let this function and storeMethodOptions
  // capture the same MethodLineOptions object, one copying out of it and the other into it.
  void LoadMethodOptions(MethodLineOptions& options) override {
    if (loadMethodOptions)
      loadMethodOptions(options);
    else
      ShellPort::LoadMethodOptions(options);
  }
  void StoreMethodOptions(const MethodLineOptions& options) override {
    if (storeMethodOptions)
      storeMethodOptions(options);
    else
      ShellPort::StoreMethodOptions(options);
  }
  bool MethodWindowEffectsDiffer(const MethodWinEffects& a, const MethodWinEffects& b) override {
    return methodWindowEffectsDiffer ? methodWindowEffectsDiffer(a, b)
                                     : ShellPort::MethodWindowEffectsDiffer(a, b);
  }
};

// Two kinds of function are mixed here. Those returning bool decide the operation's result
// themselves. Those returning void, and modelMuellerAt, cannot refuse: once set, their operation
// returns true, and only leaving them empty lets the base's result through.
struct FakeHardwarePort : HardwarePort {
  // This function and applyToJones receive invWvl, while correctMeasured receives wvl. The values
  // are passed on without conversion, so code shared between such fakes has to allow for the
  // difference.
  std::function<void(const WindowEffects_Class& w, double invWvl, RMat4& m, int configuration)>
      applyToResult;
  std::function<void(const WindowEffects_Class& w, double invWvl, JonesMatrix& j,
                     int configuration)>
      applyToJones;
  std::function<void(const WindowEffects_Class& w, const RMat4& m, double* psi, double* delta)>
      psiDelta;
  std::function<void(const WindowEffects_Class& w, double wvl, double* psi, double* delta)>
      correctMeasured;
  std::function<void()> autoInitialise;
  std::function<void()> shutdownPositioning;
  std::function<bool(const WindowEffects_Class& options)> saveDeltaOffsets;
  std::function<bool(int differences, CalGraphArrays* arrays)> psgGraphCalData;
  std::function<bool(int channel, CalibrationRows* out)> calibrationRows;
  std::function<RMat4(double wvl, double aoi)> modelMuellerAt;
  std::function<bool(const double ranges[6])> translatorScanRanges;
  std::function<void(PSG_Class& psg, const char* part)> calTableLog;

  // The empty case is tested first because the function returns nothing and true has to be
  // supplied after it. A test that needs false from this operation cannot get it by setting
  // calTableLog.
  bool CalTableLog(PSG_Class& psg, const char* part) override {
    if (!calTableLog) return HardwarePort::CalTableLog(psg, part);
    calTableLog(psg, part);
    return true;
  }
  // An array parameter is really a pointer, so the 6 is not enforced by the compiler; the caller
  // must supply six readable values if the function reads them all.
  bool TranslatorScanRangesSet(const double ranges[6]) override {
    return translatorScanRanges ? translatorScanRanges(ranges)
                                : HardwarePort::TranslatorScanRangesSet(ranges);
  }

  bool PsgGraphCalData(int differences, CalGraphArrays* arrays) override {
    return psgGraphCalData ? psgGraphCalData(differences, arrays)
                           : HardwarePort::PsgGraphCalData(differences, arrays);
  }
  bool MultichannelCalibrationRows(int channel, CalibrationRows* out) override {
    return calibrationRows ? calibrationRows(channel, out)
                           : HardwarePort::MultichannelCalibrationRows(channel, out);
  }

  // The function returns its matrix by value, and the override copies it out through m. With a
  // function set, m is written without a null check, so callers must pass a valid matrix. With
  // none set, m goes to the base as it is.
  bool ModelMuellerAt(double wvl, double aoi, RMat4* m) override {
    if (!modelMuellerAt) return HardwarePort::ModelMuellerAt(wvl, aoi, m);
    *m = modelMuellerAt(wvl, aoi);
    return true;
  }

  void AutoInitialise() override {
    if (autoInitialise) autoInitialise();
    else HardwarePort::AutoInitialise();
  }
  void ShutdownPositioning() override {
    if (shutdownPositioning) shutdownPositioning();
    else HardwarePort::ShutdownPositioning();
  }

  // The matrix is passed by reference, so the function changes the caller's matrix in place. An
  // empty lambda is a valid fake: it leaves m alone and the caller still sees true, meaning
  // handled.
  bool ApplyWindowsToResult(const WindowEffects_Class& w, double invWvl, RMat4& m,
                            int configuration) override {
    if (!applyToResult) return HardwarePort::ApplyWindowsToResult(w, invWvl, m, configuration);
    applyToResult(w, invWvl, m, configuration);
    return true;
  }
  bool ApplyWindowsToJones(const WindowEffects_Class& w, double invWvl, JonesMatrix& j,
                           int configuration) override {
    if (!applyToJones) return HardwarePort::ApplyWindowsToJones(w, invWvl, j, configuration);
    applyToJones(w, invWvl, j, configuration);
    return true;
  }
  // The matrix is const here, so results leave only through psi and delta. True is returned even
  // if the function writes neither, so a fake should set both.
  bool WindowPsiDelta(const WindowEffects_Class& w, const RMat4& m, double* psi,
                      double* delta) override {
    if (!psiDelta) return HardwarePort::WindowPsiDelta(w, m, psi, delta);
    psiDelta(w, m, psi, delta);
    return true;
  }
  bool CorrectMeasuredForWindows(const WindowEffects_Class& w, double wvl, double* psi,
                                 double* delta) override {
    if (!correctMeasured) return HardwarePort::CorrectMeasuredForWindows(w, wvl, psi, delta);
    correctMeasured(w, wvl, psi, delta);
    return true;
  }
  // Unlike the window operations above, this one passes on the function's result, so a test can
  // play a failed save by returning false.
  bool SaveDeltaOffsetsAsSystem(const WindowEffects_Class& options) override {
    return saveDeltaOffsets ? saveDeltaOffsets(options)
                            : HardwarePort::SaveDeltaOffsetsAsSystem(options);
  }
};

// A typical use is a lambda that counts calls, to check that the tested code asked for a refresh.
// Setting one function leaves the other operation with the base.
struct FakeGraphPort : GraphPort {
  std::function<void()> init;
  std::function<void()> refresh;
  void Init() override {
    if (init) init();
    else GraphPort::Init();
  }
  void Refresh() override {
    if (refresh) refresh();
    else GraphPort::Refresh();
  }
};

// The functions receive only the plain arguments, so a fake that should act on a model has to
// capture it.
struct FakeModelPort : ModelPort {
  std::function<void(double factor)> scaleThicknesses;
  std::function<void(int newForm)> convertOptConstTables;
  std::function<void()> refreshAveragingLists;
  std::function<bool(int slot)> activeInFit;

  void ScaleThicknesses(double factor) override {
    if (scaleThicknesses) scaleThicknesses(factor);
    else ModelPort::ScaleThicknesses(factor);
  }
  void ConvertOptConstTables(int newForm) override {
    if (convertOptConstTables) convertOptConstTables(newForm);
    else ModelPort::ConvertOptConstTables(newForm);
  }
  void RefreshAveragingLists() override {
    if (refreshAveragingLists) refreshAveragingLists();
    else ModelPort::RefreshAveragingLists();
  }
  // The result is asked for anew on each call, so a function that reads captured state can change
  // its answer for a slot during a test.
  bool ActiveInFit(int slot) override {
    return activeInFit ? activeInFit(slot) : ModelPort::ActiveInFit(slot);
  }
};

}  // namespace zt
