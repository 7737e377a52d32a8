#include "shell/inline_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/complex.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "core/time_utils.h"
#include "core/window_port.h"
#include "data/data_set.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/program_fit.h"
#include "graphs/graph_select.h"
#include "graphs/graph_titles.h"
#include "fit/engine/fit_wavelengths.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "model/optics/model_options.h"
#include "platform/message_box.h"
#include "remote/dde_args.h"

namespace {

DataSet& CurrentExp() { return ExpData[CurrentDataSlot]; }
DataSet& CurrentGen() { return GenData[CurrentDataSlot]; }

// A layer index the layer queries accept: inside the stack, or a back-side
// layer.
bool ValidLayer(const Model& m, int n) {
  return (n >= 0 && n < m.layerCount) || (n < 0 && n >= -m.backCount);  // no negation of INT_MIN
}

void SetTitle(DataSet& set) {
  std::snprintf(set.comment, sizeof set.comment, "%.127s", DDE_ArgsCase.c_str());
  DataSet_StoreSlotHeader(&set, &set, 0);
}

// The log commands' reply: a line feed, the 24-character time and the text.
void LogReply() {
  std::string now;
  TimeStamp24S(now);
  DDE_Return = "\n" + now + "  " + DDE_ArgsCase;
}

}  // namespace

void DDE_ExpScale() {
  double scale = 1.0, offset = 0.0;
  DDE_GetDouble(scale, "timescale=");
  DDE_GetDouble(offset, "timeoffset=");
  DataSet& set = CurrentExp();
  if ((scale == 1.0 && offset == 0.0) || set.points == nullptr) return;
  for (int i = 0; i < set.numPoints; ++i)
    set.points[i].time = static_cast<float>(offset + scale * set.points[i].time);
}

void DDE_ExpAngles() {
  const DataSet& set = CurrentExp();
  std::vector<float> angles;
  for (int i = 0; set.points != nullptr && i < set.numPoints && angles.size() < 300; ++i) {
    const float a = set.points[i].angle;
    bool seen = false;
    for (float b : angles) seen = seen || b == a;
    if (!seen) angles.push_back(a);
  }
  DDE_Return = std::to_string(angles.size());
  char buf[40];
  for (float a : angles) {
    std::snprintf(buf, sizeof buf, ", %.3f", a);
    DDE_Return += buf;
  }
}

void DDE_ExpComment() { SetTitle(CurrentExp()); }
void DDE_GenComment() { SetTitle(CurrentGen()); }

// The client's text goes to the log with its control characters escaped: a
// carriage return or line feed of its own could start a line that looks like
// one the program wrote.
void DDE_LogFile() {
  LogMessageS(LogSafeText(DDE_ArgsCase));
  LogReply();
}

void DDE_DLogFile() {
  LogDiagnoseFlagS(LogSafeText(DDE_ArgsCase), 1);
  LogReply();
}

void DDE_Spy3File() { LogReply(); }

void DDE_LayerOptConst() {
  Model& m = Models[CurrentModelIndex];
  LayerBase* layer = Model_Layer(m, CurrentLayerIndex);
  if (layer == nullptr) {
    ShowErrorBoxS("Invalid layer number");
    return;
  }
  const double wvl = SpectralToAngstrom(std::atof(DDE_Args.c_str()));
  // A layer whose value cannot be computed (a formula that fails) answers
  // with the reason, not with its fall-back value.
  CalcContext& cx = CalcCx();
  StartPointStatus(cx);
  const Complex eps = LayerEpsAt(cx, layer, wvl);
  if (cx.PointStatus != 0) {
    ShowErrorBoxS(cx.PointReason);
    return;
  }
  char buf[80];
  if (OptConstForm == 1) {
    const Complex nk = ComplexSqrt(eps);
    std::snprintf(buf, sizeof buf, "N=%.9g, K=%.9g", nk.re, nk.im);
  } else {
    std::snprintf(buf, sizeof buf, "e1=%.9g, e2=%.9g", eps.re, eps.im);
  }
  DDE_Return = buf;
}

void DDE_LayerThick() {
  const Model& m = Models[CurrentModelIndex];
  const int n = std::atoi(DDE_Args.c_str());
  LayerBase* layer = ValidLayer(m, n) ? Model_Layer(m, n) : nullptr;
  if (layer == nullptr) {
    ShowErrorBoxS("Invalid layer number");
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "Thick=%.2f\xC5", ThicknessToAngstrom(layer->thickness));
  DDE_Return = buf;
}

void DDE_LayerName() {
  const Model& m = Models[CurrentModelIndex];
  const int n = std::atoi(DDE_Args.c_str());
  LayerBase* layer = ValidLayer(m, n) ? Model_Layer(m, n) : nullptr;
  if (layer == nullptr) {
    ShowErrorBoxS("Invalid layer number");
    return;
  }
  DDE_Return = std::string("Layername=") + layer->LayerName();
}

void DDE_TickGet() { DDE_Return += " tick=" + std::to_string(TickMs()); }

void DDE_ExpDelete() {
  DataSet_Delete(&CurrentExp());
  CurrentExp().comment[0] = '\0';
}

void DDE_GenDelete() {
  DataSet_Delete(&CurrentGen());
  CurrentGen().comment[0] = '\0';
}

void DDE_CurrentLayer() {
  const Model& m = Models[CurrentModelIndex];
  const int n = std::atoi(DDE_Args.c_str());
  // The lowest index selects the model-options row of the model window.
  if (n >= -(m.backCount + 1) && n < m.layerCount) CurrentLayerIndex = n;
  ports::Windows().RepaintModelWindow();
}

void DDE_CurrentModel() {
  const int n = std::atoi(DDE_Args.c_str());
  if (n < 1 || n > ModelsInUseCount) return;
  CurrentModelIndex = n - 1;
  if (ExpData[n - 1].points == nullptr) {
    DataSet_Allocate(&ExpData[n - 1], n - 1, 0);
    DataSet_Allocate(&GenData[n - 1], n - 1, 1);
  }
  ports::Windows().RepaintWindows();
}

void DDE_MsgBox() {
  // The one box a remote command shows on purpose: the client asked for it.
  platform::MessageBox(nullptr, DDE_Args, "ZOLTA Message", platform::kMbOk | platform::kMbIconInformation |
                                                               platform::kMbSystemModal);
}

void DDE_KillZolta() {
  const int n = std::atoi(DDE_Args.c_str());
  // 1 ends at once with the code the system gives a process still running
  // (259, of which an exit status keeps the low byte); 2 with 0.
  if (n == 1) std::_Exit(259 & 0xFF);
  if (n == 2) std::_Exit(0);
}

void DDE_ShiftWvlAng() {
  bool folded[kFitMaxAngles] = {};
  for (int i = 0; i < ModelsInUseCount && i < kDataSlots; ++i) {
    const ModelOptions o = ModelOptionsInUseCopy(Models[i]);
    DataSet& set = ExpData[i];
    for (int k = 0; set.points != nullptr && k < set.numPoints; ++k) {
      DataPoint& p = set.points[k];
      if (p.selected == 0) continue;
      const double w = 10.0 * o.WvlShift + p.wvl;
      const double x = 0.0001 * w - 0.5;
      p.wvl = static_cast<float>(
          w + 1000.0 * x * (o.WvlShift1 + x * (o.WvlShift2 + x * (o.WvlShift3 + x * (o.WvlShift4 + x * o.WvlShift5)))));
      double a = p.angle;
      for (int j = 0; j < std::min(ProgramFitProblem().wvls.nangles, kFitMaxAngles); ++j) {
        if (std::fabs(a - ProgramFitProblem().wvls.angleNominal[j]) < 1e-6) {
          a = ProgramFitProblem().wvls.angleValue[j];
          folded[j] = true;
          break;
        }
      }
      p.angle = static_cast<float>(a + o.AngOff);
    }
  }
  for (int j = 0; j < kFitMaxAngles; ++j)
    if (folded[j])
      ProgramFitProblem().wvls.angleValue[j] = ProgramFitProblem().wvls.angleNominal[j];
  for (int i = 0; i < ModelsInUseCount; ++i) {
    ModelOptions& o = Models[i].options;
    o.WvlShift = o.WvlShift1 = o.WvlShift2 = o.WvlShift3 = o.WvlShift4 = o.WvlShift5 = 0.0;
    o.AngOff = 0.0;
  }
  BuildWavelengthList(ProgramFitProblem().wvls, 1, nullptr);
}

namespace {

// The argument text as written becomes one of the graph's title texts.
void SetGraphText(char* target) {
  if (target != nullptr) std::snprintf(target, kGraphTitleChars, "%s", DDE_ArgsCase.c_str());
  GraphRepaint();
}

}  // namespace

void DDE_GraphTitle() {
  GraphTitlePointers();
  SetGraphText(GraphMainTitle.load());
}

void DDE_GraphXLabel() {
  GraphTitlePointers();
  SetGraphText(GraphXTitle.load());
}

void DDE_GraphY1Label() { SetGraphText(Y1Label); }

void DDE_GraphY2Label() {
  GraphTitlePointers();
  SetGraphText(GraphY2Title.load());
}
