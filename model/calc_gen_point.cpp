#include "model/calc_gen_point.h"

#include <cmath>

#include "core/averaging_windows.h"
#include "core/command_lock.h"
#include "core/fit_port.h"
#include "core/float_error.h"
#include "core/message_boxes.h"
#include "data/data_types.h"
#include "model/baseline_sample_layer.h"
#include "model/calc_context.h"
#include "model/calc_options.h"
#include "model/element_chain.h"
#include "model/layer_eval_state.h"
#include "model/model.h"
#include "model/model_calculator.h"
#include "model/model_prepare.h"
#include "model/model_response.h"
#include "model/stack_eval.h"

namespace {

// Stamp kinds and file modes of a point.
constexpr int kModeAnisoSpecial = 4;
constexpr int kModeUserScan = 5;
constexpr int kStampAnisoTheta = 1;
constexpr int kStampAnisoFixedPol = 2;
constexpr int kStampUser1 = 5;
constexpr int kStampUser2 = 6;
constexpr int kStampFtirDrux = 7;

void Set(double* y, double a, double b) {
  y[0] = a;
  y[1] = b;
}

int SlotOf(const Model* m) {
  return (m >= &Models[0] && m < &Models[kModelCount]) ? static_cast<int>(m - &Models[0]) : 0;
}

// Steps 3 to 11 of the point's context; false when the model cannot be
// computed (y then holds (1, 0)). The point's effective values go into the
// context; the model's options and the data point are only read.
bool SetPointContext(CalcContext& cx, double* y, Model* m, DataSet* set, const DataPoint& pt,
                     int mode) {
  if (GlobalModelOptions && m != &Models[0]) {
    const double angOff = m->options.AngOff;
    ModelOptions_Assign(m->options, Models[0].options);
    m->options.AngOff = angOff;
  }
  if (m->layers == nullptr || m->calcCount < 1) {
    FailPoint(cx, 1, "A model without a substrate has been detected", true);
    Set(y, 1.0, 0.0);
    return false;
  }
  const ModelOptions& o = CalcOptionsOf(cx, *m);
  cx.CalcMode = mode;
  cx.CalcTimeSeconds = pt.time * 60.0;
  cx.CalcStampValue = pt.stamp;
  cx.PointEllipsometerType = pt.ellipsometerType != 255 ? pt.ellipsometerType : o.EllipsometerType;
  cx.AmbientLayersOut = 0;

  double lambda = pt.wvl + 10.0 * o.WvlShift;
  // Without shift terms the polynomial adds zero: it is skipped.
  if (o.WvlShift1 != 0.0 || o.WvlShift2 != 0.0 || o.WvlShift3 != 0.0 || o.WvlShift4 != 0.0 ||
      o.WvlShift5 != 0.0) {
    const double x = lambda * 0.0001 - 0.5;
    lambda += 1000.0 * x *
              (o.WvlShift1 +
               x * (o.WvlShift2 + x * (o.WvlShift3 + x * (o.WvlShift4 + x * o.WvlShift5))));
  }
  cx.CalcWavelength = lambda;
  cx.CalcInvWavelength = 1.0 / lambda;

  if (DataSetIsDynamic(set) && !FastDynamicActive) {
    InvalidateCalcCache();
    StoreFreeParmValues(*m, static_cast<int>(pt.stamp - 20.0 * SlotOf(m) - 1.0));
  }

  cx.CalcDataType = pt.type;
  cx.CalcAngle = pt.angle;
  cx.CalcExtra1 = pt.extra1;
  cx.CalcExtra2 = pt.extra2;
  const int n = cx.AngleSubstitution.count < 5 ? cx.AngleSubstitution.count : 5;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(cx.AngleSubstitution.nominal[i] - cx.CalcAngle) < 1e-6) {
      cx.CalcAngle = cx.AngleSubstitution.actual[i];
      break;
    }
  }
  cx.CalcAngle += o.AngOff;

  cx.CalcSampleRotation = 0.0;
  cx.PointFixedPolOn = 0;
  if (pt.fileMode == kModeAnisoSpecial) {
    cx.CalcSampleRotation = pt.stamp;
    cx.PointFixedPolOn = 1;
    cx.PointFixedPolAngle = pt.time;
  } else if (pt.fileMode == kModeUserScan) {
    cx.CalcUserValue = pt.stamp;
  } else {
    switch (pt.fileStamp1) {
      case kStampAnisoTheta: cx.CalcSampleRotation = pt.stamp; break;
      case kStampAnisoFixedPol:
        cx.PointFixedPolOn = 1;
        cx.PointFixedPolAngle = pt.stamp;
        break;
      case kStampUser1: cx.CalcUserValue = pt.stamp; break;
      case kStampFtirDrux: cx.CalcAngle += pt.stamp; break;
      default: break;
    }
    if (pt.fileStamp2 == kStampUser1)
      cx.CalcUserValue = pt.extra2;
    else if (pt.fileStamp2 == kStampUser2)
      cx.CalcUserValue = pt.stamp;
  }
  cx.OptSysRotationOffset = 0.0;
  cx.AmbientReference = nullptr;
  return true;
}

// The model response, through the element chain when the model has
// optical-system elements.
void Respond(CalcContext& cx, double* y, Model* m, DataSet* set, int index) {
  if (m->calcLinks.optSys) {
    ElementChainResponse(cx, y, m, set, index);
    return;
  }
  if (PlainPsiDeltaResponse(cx, y, m, set, index, &cx.ModelCalculator)) return;
  CalcModelResponse(cx, y, m, set, index, &cx.ModelCalculator);
}

// The tables a point reads: the data types, the averaging windows and the
// isotropic layer transfer.
bool DataTypesReady() { return DataTypes[0].sideMask != 0; }
bool TablesReady() {
  return DataTypesReady() && IntegrationSlots.slot_count != 0 && LayerTransferRegistered();
}

// The baseline model's result for a sample model normalised by it: its point
// context and its Mueller matrix into cx.BaselineSampleMatrix. With "Separate
// Options" the baseline is computed with its own options, else with the
// sample model's (the context names them for the scope; neither model is
// written). False when the point failed (y then holds (1, 0)).
[[gnu::noinline]] bool BaselineResult(CalcContext& cx, double* y, Model* sample,
                                      const ModelCalcLinks& flags, BaselineSampleLayer* layer,
                                      DataSet* set, int index, const DataPoint& pt, int mode) {
  Model* baseline = flags.baselineModel;
  RestoreOnExit keepOptions(cx.OptionsModel, cx.OptionsInUse);
  if (!flags.separateOptions && baseline != sample) {
    cx.OptionsModel = baseline;
    cx.OptionsInUse = &CalcOptionsOf(cx, *sample);
  }
  if (!SetPointContext(cx, y, baseline, set, pt, mode)) return false;
  const int overload = layer->typeOverload;
  const DataTypeInfo& rec = TypeRecordOf(pt.type);
  if (overload >= 1 && overload <= 4) {
    static const int kSide[5] = {0, 0, 1, 2, 3};  // front, back side, reverse, transmission
    cx.CalcDataType = rec.sideType[kSide[overload]];
  }
  if (layer->fixedAngle) cx.CalcAngle = layer->baselineAngle;
  // The baseline and the sample share wavelength, angle and stamp: the
  // result cache must not hand one the other's result.
  cx.ModelCalculator.keySerial = cx.CalcSerial - 1;
  if (baseline->calcLinks.optSys) {
    if (!ElementChainMatrix(cx, baseline, set, index, baseline->layerCount - 1,
                            -baseline->backCount, cx.BaselineSampleMatrix) ||
        PointFailed(cx)) {
      Set(y, 1.0, 0.0);
      return false;
    }
  } else {
    CalcModelResponse(cx, y, baseline, set, index, &cx.ModelCalculator);
    if (PointFailed(cx)) {
      Set(y, 1.0, 0.0);
      return false;
    }
    int config = TypeRecordOf(cx.CalcDataType).sideMask & 15;
    if (config != 2 && config != 4 && config != 8) config = 1;
    cx.BaselineSampleMatrix = cx.ModelCalculator.MuellerFor(cx, config, cx.WindowEffectsOn);
    if (cx.ModelCalculator.isotropic) MuellerSymmetrise(cx.BaselineSampleMatrix);
  }
  cx.ModelCalculator.keySerial = cx.CalcSerial - 1;
  return true;
}

// The point in cx; its status is left in cx.
void ComputePoint(CalcContext& cx, double* y, Model* model, DataSet* set, int index, int mode) {
  StartPointStatus(cx);
  Set(y, 1.0, 0.0);
  cx.BaselineSampleResult = nullptr;
  cx.ModelCalculator.referenceResult = nullptr;
  if (model == nullptr) {
    FailPoint(cx, 101, "No model to compute the point of.");
    return;
  }
  if (set == nullptr || set->points == nullptr || index < 0) {
    FailPoint(cx, 1, "No data point to compute.");
    return;
  }
  if (!TablesReady()) {
    static constexpr const char* kNotSetUp =
        "A point was asked for before the calculation was set up (data types, averaging "
        "windows, layer transfer); it is not computed.";
    LogCalcOnce(kNotSetUp);
    FailPoint(cx, 1, kNotSetUp);
    return;
  }
  const DataPoint& pt = set->points[index];
  cx.CurrentCalcPoint = &pt;
  if (FitPort& fit = ports::Fit(); fit.TimeFunctionsInUse()) fit.ApplyTimeFunctions(pt.time);

  const ModelCalcLinks& flags = model->calcLinks;
  if (flags.baselineLayer != nullptr && flags.baselineModel != nullptr) {
    const int typeClass = TypeRecordOf(pt.type).typeClass;
    auto* layer = dynamic_cast<BaselineSampleLayer*>(flags.baselineLayer);
    if (layer != nullptr && (typeClass == 2 || typeClass == 3)) {
      if (!BaselineResult(cx, y, model, flags, layer, set, index, pt, mode)) return;
      cx.BaselineSampleResult = &cx.BaselineSampleMatrix;
    }
  }
  if (SetPointContext(cx, y, model, set, pt, mode)) Respond(cx, y, model, set, index);
}

// A failed point the way callers of the error flag expect it: its code in
// FloatErrorFlag, the reasons the calculation has always shown in a box.
[[gnu::noinline]] void PublishFailure(const CalcContext& cx) {
  const CalcStatus status = FailedPointStatus(cx);
  if (status.shown) ShowErrorBox(status.reason);
  FloatErrorFlag.store(status.code, std::memory_order_relaxed);
}

}  // namespace

CalcStatus CalcGenPoint(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                        int mode) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoint");
  CalcContextScope scope(cx);
  ComputePoint(cx, y, model, set, index, mode);
  return PointStatusOf(cx);
}

void CalcGenPoint(double* y, Model* model, DataSet* set, int index, int mode) {
  ZOLTA_ASSERT_COMMAND_LOCK("CalcGenPoint");
  CalcContext& cx = CalcCx();
  ComputePoint(cx, y, model, set, index, mode);
  // A failure of the flag alone is already where these callers look.
  if (cx.PointStatus != 0) PublishFailure(cx);
}

void CalcGenPoint_Startup() {
  if (!DataTypesReady()) DataTypes_Init(1);
  if (IntegrationSlots.slot_count == 0) IntegrationListSelect();
  StackEval_Startup();
}
