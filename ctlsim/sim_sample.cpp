#include "ctlsim/sim_sample.h"

#include <cstdio>

#include "core/float_error.h"
#include "core/hardware_port.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "hardware/measurement/veltrin_model_mueller.h"
#include "hardware/psg/retarder_optics.h"
#include "layers/aniso/aniso_layers.h"
#include "layers/dispersion/dispersion_layers.h"
#include "model/optics/calc_gen_point.h"
#include "model/calc_publish.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "model/optics/model_calculator.h"
#include "model/model_file.h"
#include "model/optics/model_prepare.h"

namespace ctlsim {

namespace {

// The generator's train asks the hardware port for the sample model's
// matrix: in this process that is the simulator's sample. With the
// retarder's layer model (calcmode 6) it asks for the plate's matrix too,
// which the program's own retarder model gives, its layer reading the
// retarder material's indices back through this port.
class SimSamplePort : public HardwarePort {
 public:
  bool ModelMuellerAt(double wvl, double aoi, RMat4* m) override {
    return sample != nullptr && sample->Mueller(wvl, aoi, m);
  }
  bool RetarderLayerMuellerAt(double wvl, double aoi, double rotation, double thickness,
                              double thetaX, double thetaY, double phi2, double deltaN,
                              RMat4* m) override {
    return VeltrinModelMueller(m, wvl, aoi, rotation, thickness, thetaX, thetaY, phi2, deltaN);
  }
  bool RetarderIndices(double lambda, double shift, double* n, double* nShifted,
                       double* second) override {
    *n = OrdIndex(lambda);
    *nShifted = OrdIndexShift(lambda, shift);
    *second = ExtIndex(lambda);
    return true;
  }
  const SimSample* sample = nullptr;
};

SimSamplePort& TheSimSamplePort() {
  static SimSamplePort port;
  return port;
}

}  // namespace

void InstallSimHardwarePort() {
  // The model's machinery is started once in this process: a later sample
  // file only replaces the model it holds.
  static const bool started = [] {
    RegisterDispersionLayers();
    RegisterAnisoLayers();
    // The model folder's own kinds (the adsorbed layer among them) as the
    // program's start-up registers them, so a sample file may hold any.
    LayerKinds_RegisterOwn();
    Models_Startup();
    MaterialReadBufferAlloc();
    CalcGenPoint_Startup();
    ports::RegisterHardware(&TheSimSamplePort());
    return true;
  }();
  (void)started;
}

std::shared_ptr<SimSample> SimSample::FromModelFile(const std::string& path, std::string* error) {
  if (std::FILE* f = std::fopen(path.c_str(), "rt")) {
    std::fclose(f);
  } else {
    *error = "the sample's model file " + path + " cannot be opened";
    return nullptr;
  }
  // The simulator process holds one model (slot 0): the kinds of the
  // dispersion layers, the materials beside the model file.
  InstallSimHardwarePort();
  ResetAllModels();
  const std::size_t slash = path.find_last_of('/');
  MaterialFolders.count = 1;
  MaterialFolders.path[0] = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  ModelFileOpen(path.c_str());
  if (Models[0].layers == nullptr || Models[0].layerCount < 1) {
    *error = "the sample's model file " + path + " gave no layers";
    return nullptr;
  }
  std::shared_ptr<SimSample> sample(new SimSample());
  double psi = 0, delta = 0;
  if (!sample->PsiDelta(5000, 70, &psi, &delta, error)) return nullptr;
  // The model now held is this sample's (one model per process).
  TheSimSamplePort().sample = sample.get();
  return sample;
}

namespace {

// One point of the given data type, as the program's "genpoint" computes it:
// a scratch set, no experimental data behind it.
// The point is one of the model's own instrument (ellipsometer type 255), or
// with handed one of a rotating-compensator instrument (type 4), which sees
// Delta's sign: its Delta runs over the whole turn where the model's own
// instrument folds it into 0 to 180 degrees.
CalcStatus SimSampleGenPoint(double wvl, double angle, const char* type, double y[2],
                             bool handed = false) {
  DataPoint point{};
  point.wvl = static_cast<float>(wvl);
  point.angle = static_cast<float>(angle);
  point.type = DataTypeCodeNoCase(type);
  point.ellipsometerType = handed ? 4 : 255;
  DataSet one{};
  one.points = &point;
  one.numPoints = 1;
  FloatErrorReset();
  CalcContext& cx = CalcCx();
  PrepareModelsAndInvalidate(cx, nullptr);
  const CalcStatus s = CalcGenPoint(cx, y, &Models[0], &one, 0, 0);
  FloatErrorReset();
  return s;
}

}  // namespace

bool SimSample::Point(double wvl, double angle, const char* type, double y[2],
                      std::string* error) const {
  const CalcStatus s = SimSampleGenPoint(wvl, angle, type, y);
  if (!s.ok()) *error = std::string("the sample's point failed: ") + s.reason;
  return s.ok();
}

bool SimSample::Mueller(double wvl, double angle, RMat4* m) const {
  *m = MuellerIdentity();
  DataPoint point{};
  point.wvl = static_cast<float>(wvl);
  point.angle = static_cast<float>(angle);
  point.type = DataTypeCodeNoCase("E");
  point.ellipsometerType = 1;
  DataSet one{};
  one.points = &point;
  one.numPoints = 1;
  FloatErrorReset();
  CalcContext& cx = CalcCx();
  PrepareModelsAndInvalidate(cx, &Models[0]);
  double y[2] = {0, 0};
  const bool ok = CalcGenPoint(cx, y, &Models[0], &one, 0, 0).ok();
  FloatErrorReset();
  if (!ok) return false;
  RMat4 r = cx.ModelCalculator.MuellerFor(cx, 1, cx.WindowEffectsOn);
  if (cx.ModelCalculator.isotropic && !cx.ModelCalculator.resultPreset) MuellerSymmetrise(r);
  *m = r;
  return true;
}

bool SimSample::PsiDelta(double wvl, double angle, double* psi, double* delta, std::string* error,
                         bool handed) const {
  // One point of data type "E" (Psi, Delta), as the program's "genpoint"
  // computes it.
  double y[2] = {0, 0};
  const CalcStatus s = SimSampleGenPoint(wvl, angle, "E", y, handed);
  if (!s.ok()) {
    *error = std::string("the sample's point failed: ") + s.reason;
    return false;
  }
  *psi = y[0];
  *delta = y[1];
  return true;
}

bool SimSample::Photometry(double wvl, double angle, double out[6], std::string* error,
                           bool handed) const {
  static const char* const kTypes[5] = {"pR", "sR", "pT", "sT", "Et"};
  double y[5][2] = {};
  for (int k = 0; k < 5; ++k) {
    const CalcStatus s = SimSampleGenPoint(wvl, angle, kTypes[k], y[k], handed);
    if (!s.ok()) {
      *error = std::string("the sample's ") + kTypes[k] + " failed: " + s.reason;
      return false;
    }
  }
  for (int k = 0; k < 4; ++k) out[k] = y[k][0];
  out[4] = y[4][0];
  out[5] = y[4][1];
  return true;
}

}  // namespace ctlsim
