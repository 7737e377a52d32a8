/*
 * Provides two layers whose constants do not come from a material table. The neutron layer returns
 * its two fitted numbers directly. The virtual layer turns measured Psi and Delta into a pseudo
 * dielectric function, taken either at a fixed time or at the point now being calculated. It may
 * be evaluated in two passes that differ in the sign of Delta, so passFlag also selects between
 * the base class's cache and a second one held here.
 */
#include "layers/dispersion/neutron_virtual_layers.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/hardware_port.h"
#include "core/interface_optics.h"
#include "core/layer_dialog_exchange.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "model/optics/calc_context.h"
#include "model/env_file_model.h"
#include "model/optics/layer_eval_state.h"
#include "model/optics/model.h"

namespace {

// The point of cx cannot be computed: it fails with the reason, which is
// logged once.
Complex* Fail(CalcContext& cx, Complex* out, const char* why) {
  // The output is still set to vacuum, so the caller goes on with a finite number although the
  // point is marked as failed.
  FailPoint(cx, 1, why);
  LogCalcOnce(why);
  *out = {1.0, 0.0};
  return out;
}

}  // namespace


// ---- neutron layer ---------------------------------------------------------

NeutronLayer::NeutronLayer() {
  kind = 9;
  template_name = "LAYER_NEUTRON_DLG";
}

int NeutronLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  dialog.DlgExchangeDouble(219, N);
  FitParmCheckBox(dialog, 225, 0);
  dialog.DlgExchangeDouble(222, K);
  FitParmCheckBox(dialog, 228, 1);
  return 0;
}

Complex* NeutronLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double) {
  *out = {N, -K};
  return out;
}

const char* NeutronLayer::ShortDescription() {
  char* out = ShortDescriptionBuffer();
  std::snprintf(out, kShortDescriptionRoom, "  b/V=%.3f+ i%.3f", N, K);
  return out;
}

int NeutronLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  // K is cleared first so that a line holding just one number means no imaginary part. If not even
  // N can be read, both are zero and the block still counts as read.
  K = 0.0;
  if (std::fscanf(stream, "%lf %lf", &N, &K) < 1) N = 0.0;
  return 1;
}

void NeutronLayer::ReadModelBlock(std::FILE* stream) {
  std::string line;
  if (!BlockReadLine(stream, line, 200)) return;
  K = 0.0;
  std::sscanf(line.c_str(), "%lf %lf", &N, &K);
}

void NeutronLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fprintf(stream, "\nNEUTRON\n%f %f", N, K);
}

void NeutronLayer::WriteModelBlock(std::FILE* stream) { std::fprintf(stream, "\n\t%f %f", N, K); }

void NeutronLayer::FitParmRange(int i, float* low, float* high, float*) {
  if (i == 0 || i == 1) {
    *low = 0.0f;
    *high = 1000.0f;
  }
}

int NeutronLayer::FitParmAddress(int i, double** address, const char** name) {
  if (i == 0) {
    *address = &N;
    *name = "N";
    return 1;
  }
  if (i == 1) {
    *address = &K;
    *name = "K";
    return 1;
  }
  return 0;
}

// ---- measured virtual layer --------------------------------------------------

VirtualMeasuredLayer::VirtualMeasuredLayer() {
  template_name = "LAYER_VIRTUAL_DLG";
  parametric = 1;
  constantForm = 2;
  // The table follows the program's wavelength list (ResizeAllGridTables
  // keeps it in step later); a layer is made on the command thread.
  const int n = static_cast<int>(TheCalcContext.WavelengthGrid.list.size());
  if (n > 0 && LayerGridTableAlloc(this, n) != 0) {
    for (int i = 0; i < gridCount; ++i) gridTable[i] = {1.0, 0.0};
  }
  // No calculation is recorded yet, so the second-pass cache starts without a valid entry.
  secondStamp = kNoCalcSerial;
}

int VirtualMeasuredLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  static const int kModes[2] = {1102, 1100};  // running, fixed
  dialog.DlgExchangeRadio(kModes, 2, fixedLocation);
  dialog.DlgExchangeDouble(1101, time);
  dialog.DlgExchangeInt(1103, separation);
  dialog.DlgExchangeInt(215, average);
  dialog.DlgExchangeCheck(3004, noBothBranches);
  return 0;
}

Complex* VirtualMeasuredLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  const DataSet& set = ExpData[CurrentDataSlot];
  // Without dynamic data, current or saved, the layer counts as vacuum and the point is not
  // failed.
  if ((set.mode != kModeDynamic && set.savedMode == 0) || set.points == nullptr ||
      set.numPoints <= 0) {
    *out = {1.0, 0.0};
    return out;
  }
  const int w = NearestWvlIndex(cx, wvl);
  // Points are stored cycle by cycle, so moving by CycleLength reaches the same wavelength at
  // another time. The floor of 1 keeps the loops below advancing.
  const int step = cx.CycleLength > 0 ? cx.CycleLength : 1;
  const int n = set.numPoints;
  double psi = 0.0, delta = 0.0;
  if (fixedLocation != 0) {
    int start = 0;
    // Finds the first cycle that does not begin before the requested time. If the data end
    // earlier, start stays 0 and the first cycle is used.
    for (int i = 0; i < n; i += step) {
      if (!(set.points[i].time < time)) {
        start = i;
        break;
      }
    }
    int p = -1;
    for (int i = start; i < n; ++i) {
      if (std::fabs(set.points[i].wvl - wvl) < 0.001) {
        p = i;
        break;
      }
    }
    if (p < 0) {
      *out = {1.0, 0.0};
      return out;
    }
    // An average below 1 would divide by no point: it counts as 1.
    const int count = average < 1 ? 1 : average;
    int used = 0;
    // The average runs backwards in time and stops at the start of the data. With p = 250, a step
    // of 100 and an average of 5, points 250, 150 and 50 are taken and used is 3. As p is valid
    // and count at least 1, used is never zero.
    for (int i = p; i >= 0 && used < count; i -= step, ++used) {
      psi += set.points[i].value1;
      delta += set.points[i].value2;
    }
    psi /= used;
    delta /= used;
  } else {
    // referencePoint is the base index and w the offset of the wavelength from it. A sum outside
    // the data fails the point, because there is no measurement to stand on.
    const int i = w + referencePoint;
    if (w < 0 || i < 0 || i >= n) {
      return Fail(cx, out, "The running virtual layer has no measured point for its reference.");
    }
    psi = set.points[i].value1;
    delta = set.points[i].value2;
  }
  // The sign has to change before the window correction, which works on the Delta of this pass.
  if (passFlag != 0) delta = -delta;

  const WindowEffects_Class& windows = ModelOptionsInUse(Models[CurrentDataSlot]).WinEffects;
  // The measured values are corrected for the cell windows by the
  // instrument; without it a model that uses window effects or Delta
  // offsets cannot give the virtual layer's constants.
  if (!ports::Hardware().CorrectMeasuredForWindows(windows, wvl, &psi, &delta) &&
      (windows.winEffectsUse != 0 || windows.delOffUse != 0)) {
    return Fail(cx, out,
                "Window effects are not available: the virtual layer's measured Psi and Delta "
                "cannot be corrected.");
  }

  double angle = set.points[0].angle;
  // The data carry the nominal angle; where a substitution exists for it, the actual angle must be
  // used in the inversion. The tolerance absorbs rounding.
  if (cx.AngleSubstitution.count > 0 && std::fabs(angle - cx.AngleSubstitution.nominal[0]) < 1e-6) {
    angle = cx.AngleSubstitution.actual[0];
  }
  const Complex eps = PseudoEpsilon(psi, delta, angle);
  if (gridTable != nullptr && w >= 0 && w < gridCount) {
    // The grid holds n when OptConstForm is 1 and epsilon otherwise, while the caller receives
    // epsilon in both cases.
    gridTable[w] = OptConstForm == 1 ? ComplexSqrt(eps) : eps;
  }
  *out = eps;
  return out;
}

const char* VirtualMeasuredLayer::ShortDescription() {
  char* out = ShortDescriptionBuffer();
  if (fixedLocation != 0) {
    std::snprintf(out, kShortDescriptionRoom, " (fixed, time=%.2f)", time);
  } else {
    std::snprintf(out, kShortDescriptionRoom, " (running)");
  }
  return out;
}

int VirtualMeasuredLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  if (BlockReadLine(stream, line, 1000) && line.size() > 1) ReadModelBlockText(stream, line.c_str());
  return 1;
}

void VirtualMeasuredLayer::ReadModelBlockText(std::FILE* stream, const char* first) {
  std::string line;
  // A line the caller has already read is parsed as it is; null means the next one must be fetched
  // from the stream. Values missing at the end of the line keep their present settings.
  if (first != nullptr) {
    line = first;
  } else if (!BlockReadLine(stream, line, 200)) {
    return;
  }
  std::sscanf(line.c_str(), "%lf %d %d %d %d", &time, &fixedLocation, &separation, &average,
              &noBothBranches);
}

void VirtualMeasuredLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nvirtual", stream);
  WriteModelBlock(stream);
}

void VirtualMeasuredLayer::WriteModelBlock(std::FILE* stream) {
  // The order must match the sscanf in ReadModelBlockText, which reads both the material and the
  // model form.
  std::fprintf(stream, "\n\t%f %d %d %d %d", time, fixedLocation, separation, average,
               noBothBranches);
}

int VirtualMeasuredLayer::SetOptionKey(const char* key, const char* value) {
  struct IntKey {
    const char* name;
    int* field;
  };
  const IntKey ints[] = {{"fixed", &fixedLocation},
                         {"separation", &separation},
                         {"average", &average},
                         {"nobranches", &noBothBranches}};
  for (const IntKey& k : ints) {
    // Keys match without regard to case. A value that is not a number becomes 0 through atoi and
    // still counts as handled; 0 is returned only for an unknown key.
    if (strcasecmp(key, k.name) == 0) {
      *k.field = std::atoi(value);
      return 1;
    }
  }
  if (strcasecmp(key, "time") == 0) {
    time = std::atof(value);
    return 1;
  }
  return 0;
}

void VirtualMeasuredLayer::StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value) {
  // The second pass has the opposite sign of Delta, so sharing one cache entry would hand one pass
  // the other's value.
  if (passFlag == 0) return LayerBase::StoreEpsCache(cx, wvl, value);
  secondWvl = *wvl;
  secondStamp = cx.CalcSerial;
  secondEps = *value;
}

int VirtualMeasuredLayer::LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out) {
  if (passFlag == 0) return LayerBase::LookupEpsCache(cx, wvl, out);
  // The serial ties the entry to a single calculation, so a value from an earlier one is not
  // reused even at the same wavelength.
  if (secondStamp != cx.CalcSerial || secondWvl != *wvl || cacheOn == 0) return 0;
  *out = secondEps;
  return 1;
}

void NeutronLayer::EnvExchange() {
  EnvFileIODoubles(&N, 1);
  EnvFileIODoubles(&K, 1);
}

void VirtualMeasuredLayer::EnvExchange() {
  // The same calls serve reading and writing, so their order is the file layout. After reading,
  // cached constants no longer fit the new settings and are dropped.
  EnvFileIODoubles(&time, 1);
  EnvFileIOInt(&fixedLocation);
  EnvFileIOInt(&separation);
  EnvFileIOInt(&average);
  EnvFileIOInt(&noBothBranches);
  if (EnvDirection == 0) InvalidateEpsCache();
}
