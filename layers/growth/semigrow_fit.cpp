/*
 * Follows a growing film from the latest selected time slice of dynamic data, in two stages run by
 * FastDyn. The first fits the film thickness over a virtual interface and derives the growth rate
 * from a history of thicknesses; the second holds the grown thickness at interval times rate and
 * fits the other engine parameters to four slices. SemiGrow_PrepareData must fill the fitter's
 * arrays before each stage's fit, since LoadPoint and EvalPoint read them by point index. The
 * engine's parameters are shared state that the fits change in place, so FastDyn saves and
 * restores values between stages.
 */
#include "fit/regression/program_fit.h"
#include "layers/growth/semigrow_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "data/range_settings.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/engine/fit_wavelengths.h"
#include "layers/growth/fastdyn_layer.h"
#include "layers/growth/growth_corrections.h"
#include "layers/growth/growth_engine.h"
#include "layers/growth/growth_optics.h"
#include "layers/growth/semigrow_layer.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"

namespace {

constexpr double kSemigrowFitPi = 3.141592653589793238462643383279502884;
constexpr double kSemigrowFitDeg = kSemigrowFitPi / 180.0;
constexpr int kIterations = 30;

// The layer stores its thickness in the program's thickness unit while the fit works in Angstrom,
// so reads and writes go through this pair.
double Thickness(const SemiGrowLayer& l) { return ThicknessToAngstrom(l.thickness); }
void SetThickness(SemiGrowLayer& l, double a) { l.thickness = AngstromToThickness(a); }

// Moves b by 360 degrees towards a when they differ by more than 180.
double Towards(double a, double b) {
  // Lets two Delta values be averaged across the wrap: 350 and 10 become 350 and 370 with mean
  // 360, where the plain mean would be 180.
  if (b - a > 180.0) return b - 360.0;
  if (a - b > 180.0) return b + 360.0;
  return b;
}

// The standard deviations of tan Psi (cos Delta, sin Delta) from those of Psi
// and Delta (radians).
void RhoDeviations(double psi, double delta, double sPsi, double sDelta, double* re, double* im) {
  // The clamp keeps the deviations finite near Psi = 90 degrees. At Psi = 45 and Delta = 0, t is 1
  // and u is 2, so re is 2 sPsi and im is sDelta.
  const double t = std::clamp(std::tan(psi), 0.001, 1000.0);
  const double c = std::cos(delta), s = std::sin(delta);
  const double u = t * t + 1.0;
  *re = std::sqrt(sDelta * sDelta * s * s * t * t + u * u * sPsi * sPsi * c * c);
  *im = std::sqrt(sPsi * sPsi * s * s * u * u + sDelta * sDelta * c * c * t * t);
}

// Adds every fit parameter of the engine except those given to the fitter
// (empty names, the engine's bounds and step).
void AddEngineParms(SemiGrowFitter& f, const std::vector<const double*>& skip) {
  FitParmSet& parms = ProgramFitProblem().parms;
  for (int k = 0; k < parms.nfit; ++k) {
    double* v = parms.records[k].value;
    // Parameters are added in list order with the skipped ones left out; FastDyn relies on that
    // order when it reads the error bars back.
    if (v == nullptr || std::find(skip.begin(), skip.end(), v) != skip.end()) continue;
    f.SRFit_AddParm(v, "", parms.records[k].lower, parms.records[k].upper, 0,
                    parms.records[k].step);
  }
}

}  // namespace

int SemiGrowFitter::NumPoints(int* maxCh) {
  if (maxCh != nullptr) *maxCh = 2;
  pointsToUse = 0;
  return count;
}

int SemiGrowFitter::LoadPoint(int i) {
  // Filter points, if there are any, follow the data points and have no entries in the data
  // arrays.
  const int data = count - filters;
  if (i < data) {
    channels[0].measured = measured[i].re;
    channels[0].weight = sdRe[i] > 0.0 ? 1.0 / sdRe[i] : 0.0;
    channels[1].measured = measured[i].im;
    channels[1].weight = sdIm[i] > 0.0 ? 1.0 / sdIm[i] : 0.0;
    return 2;
  }
  // The sum over the data points is caught at the first filter point, before the filters add to
  // it, and the later filters reuse it. This needs the points to be loaded in ascending order.
  if (busy != 0 && i == data) chiData = sumWeighted;
  const double filterValues[kFilterPoints] = {layer->anglefilter, layer->roughfilter,
                                              layer->compfilter, layer->tempfilter,
                                              layer->compfilter2};
  channels[0].measured = 0.0;
  // A deviation equal to its filter value gives a squared weighted residual of chiData, so a
  // smaller filter value ties the parameter more tightly to its start.
  channels[0].weight = std::sqrt(std::max(chiData, 0.0)) / filterValues[i - data];
  return 1;
}

void SemiGrowFitter::EvalPoint(int i) {
  const int data = count - filters;
  if (i >= data) {
    double v = 0.0;
    // The cases follow the order of filterValues in LoadPoint. A quantity that is not being fitted
    // has a null pointer and contributes nothing.
    switch (i - data) {
      case 0: v = ProgramFitProblem().wvls.angleValue[0] - refAngle; break;
      case 1: v = layer->Roughness - refRoughness; break;
      case 2: v = alloy != nullptr ? *alloy - refAlloy : 0.0; break;
      case 3: v = temp != nullptr ? *temp - refTemp : 0.0; break;
      default: v = alloy2 != nullptr ? *alloy2 - refAlloy2 : 0.0; break;
    }
    channels[0].model = v;
    return;
  }
  GrowthAngle a;
  a.Set(ProgramFitProblem().wvls.angleValue[0]);
  // At normal incidence the inversion would give an epsilon of 0, and starting the stack divides
  // by its square root.
  if (a.sin2Phi < 1e-6) a.sin2Phi = 1e-6;
  const double lambda = wvl[i];
  const Complex epsF = LayerEpsAt(*cx, film, lambda);
  const Model& m = Models[CurrentModelIndex];
  const WindowEffects_Class& windows = ModelOptionsInUse(m).WinEffects;
  const double thick = thickA;
  const double rough = layer->Roughness;
  Complex model[2];
  // Type 0 does not tell the sign of Delta, so the interface value is tried with both signs.
  const int branches = ellipsometerType == 0 ? 2 : 1;
  for (int b = 0; b < branches; ++b) {
    // The virtual substrate's epsilon from the measured interface value.
    const Complex v = b == 0 ? vi[i] : viAlt[i];
    const Complex epsV = ComplexConj(GrowthEpsFromRho(a, v));
    ThinStack stack;
    stack.ThinStack_Start(a, epsV);
    const Complex epsR = rough != 0.0 ? VoidMix50(epsF) : Complex{1.0, 0.0};
    // The measured interface already carried the surface roughness, so it is taken off, the film
    // is grown, and the same roughness is put back on top.
    if (rough != 0.0) stack.ThinStack_AddLayer(epsR, -rough / lambda);
    stack.ThinStack_AddLayer(epsF, thick / lambda);
    if (rough != 0.0) stack.ThinStack_AddLayer(epsR, rough / lambda);
    Complex rho = stack.Rho();
    if (ellipsometerType != 0) {
      growth::ApplyDeltaOffset(windows, lambda, rho);
      channels[0].model = rho.re;
      // The model's rho is the conjugate of the measured convention, hence the sign.
      channels[1].model = -rho.im;
      return;
    }
    // The Delta offset, then the windows.
    if (!growth::ModelCorrections(windows, lambda, rho)) failed = true;
    model[b] = {rho.re, std::fabs(rho.im)};
  }
  // The branch whose weighted residual is smaller; the first on a tie.
  auto residual = [&](Complex mv) {
    const double wr = sdRe[i] > 0.0 ? 1.0 / sdRe[i] : 0.0;
    const double wi = sdIm[i] > 0.0 ? 1.0 / sdIm[i] : 0.0;
    const double dr = (measured[i].re - mv.re) * wr, di = (std::fabs(measured[i].im) - mv.im) * wi;
    return dr * dr + di * di;
  };
  const Complex best = residual(model[1]) < residual(model[0]) ? model[1] : model[0];
  channels[0].model = best.re;
  channels[1].model = best.im;
}

// Mode 1 prepares the thickness stage and mode 0 the near-surface stage. A return of 0 without a
// message means that there are not yet enough slices after the layer start.
int SemiGrow_PrepareData(SemiGrowLayer& layer, int mode) {
  SemiGrowFitter& f = layer.Fitter();
  const DataSet& set = ExpData[CurrentDataSlot];
  const Model& m = Models[CurrentModelIndex];
  if (set.points == nullptr || set.numPoints < 1) {
    ErrorBoxEx("No experimental data points", 0, nullptr);
    return 0;
  }
  if (set.mode != kModeDynamic && set.mode != kModeDruxDynamic) {
    ErrorBoxEx("SemiGrow layer requires dynamic data", 0, nullptr);
    return 0;
  }
  const int W = ProgramFitProblem().wvls.nwvl;
  if (W < 1) return 0;
  int lastPoint = set.numPoints - 1;
  while (lastPoint > 0 && set.points[lastPoint].selected == 0) --lastPoint;
  // Points are stored slice by slice with W wavelengths each: with W = 44, point 439 lies in slice
  // 9.
  const int last = lastPoint / W;  // the slice
  if (last == 0) return 0;
  auto time = [&](int slice) { return static_cast<double>(set.points[slice * W].time); };
  int iface;
  if (mode == 0) {
    // Two slices are averaged at the interface and two at the end, so four are needed, all later
    // than the layer start.
    iface = last - 3;
    if (iface < 0 || time(iface) <= layer.layerstarttime) return 0;
  } else {
    iface = 0;
    while (iface < last && time(iface) <= layer.layerstarttime + layer.relviloc) ++iface;
  }
  if (iface >= last) return 0;
  if (mode == 0) {
    // The difference of the two mean times, in seconds: slices at 1.0, 1.1, 1.2 and 1.3 minutes
    // give (2.5 - 2.1) * 30 = 12.
    f.interval = ((time(last - 1) + time(last)) - (time(iface) + time(iface + 1))) * 30.0;
  } else {
    f.timeNow = time(last);
    f.timeInterface = time(iface);
    f.interval = (f.timeNow - f.timeInterface) * 60.0;
    const int firstOfLast = last * W;
    f.lastStep = firstOfLast > 0
                     ? (set.points[firstOfLast].time - set.points[firstOfLast - 1].time) * 60.0
                     : 0.0;
  }
  const ModelOptions& options = ModelOptionsInUse(m);
  f.ellipsometerType = options.EllipsometerType;
  const WindowEffects_Class& windows = options.WinEffects;
  int n = 0;
  for (int j = 0; j < W; ++j) {
    const double lambda = ProgramFitProblem().wvls.wvl[j];
    bool used;
    if (mode == 0) {
      used = ChannelFit(j) != 0;
    } else {
      // The limits are compared with the photon energy in eV, not the wavelength: 6200 Angstrom is
      // 2 eV.
      const double e = lambda > 0.0 ? 12400.0 / lambda : 0.0;
      used = e >= layer.layerfitwvlstart && e <= layer.layerfitwvlend;
    }
    if (!used) continue;
    // Checked before the writes below, which would otherwise run past the fitter's arrays.
    if (n >= SemiGrowFitter::kMaxPoints) {
      ErrorBoxEx("SemiGrow takes at most 300 wavelengths; select fewer", 0, nullptr);
      return 0;
    }
    const DataPoint& pi = set.points[iface * W + j];
    const DataPoint& pl = set.points[last * W + j];
    double psiI = pi.value1, delI = pi.value2;
    double psiM = pl.value1, delM = pl.value2, sDel = pl.sigma2;
    double sPsi = pl.sigma1 + pi.sigma1;
    if (mode == 0) {
      const DataPoint& pi2 = set.points[(iface + 1) * W + j];
      const DataPoint& pl2 = set.points[(last - 1) * W + j];
      double d2 = pi2.value2, dl2 = pl2.value2;
      if (f.ellipsometerType != 0) {
        d2 = Towards(delI, d2);
        dl2 = Towards(delM, dl2);
      }
      psiI = (psiI + pi2.value1) / 2.0;
      delI = (delI + d2) / 2.0;
      psiM = (psiM + pl2.value1) / 2.0;
      delM = (delM + dl2) / 2.0;
      sDel = (pl.sigma2 + pl2.sigma2) / 2.0;
      // Dividing by 2 adds the mean deviation of the interface pair to that of the last pair,
      // matching the plain sum used in mode 1.
      sPsi = (pi.sigma1 + pi2.sigma1 + pl.sigma1 + pl2.sigma1) / 2.0;
    }
    if (f.ellipsometerType == 0) {
      // Window effects are taken out of each sign of Delta separately, because the correction can
      // act differently on the two.
      double p1 = psiI, d1 = delI, p2 = psiI, d2 = -delI;
      if (!growth::CorrectPsiDelta(windows, lambda, p1, d1) ||
          !growth::CorrectPsiDelta(windows, lambda, p2, d2)) {
        ErrorBoxEx(growth::kWindowsMissing, 0, nullptr);
        return 0;
      }
      f.vi[n] = ComplexFromPolar(std::tan(p1 * kSemigrowFitDeg), d1 * kSemigrowFitDeg);
      f.viAlt[n] = ComplexFromPolar(std::tan(p2 * kSemigrowFitDeg), d2 * kSemigrowFitDeg);
    } else {
      f.vi[n] = f.viAlt[n] =
          ComplexFromPolar(std::tan(psiI * kSemigrowFitDeg), delI * kSemigrowFitDeg);
    }
    f.measured[n] = ComplexFromPolar(std::tan(psiM * kSemigrowFitDeg), delM * kSemigrowFitDeg);
    RhoDeviations(psiM * kSemigrowFitDeg, delM * kSemigrowFitDeg, sPsi * kSemigrowFitDeg,
                  sDel * kSemigrowFitDeg, &f.sdRe[n], &f.sdIm[n]);
    f.wvl[n] = lambda;
    ++n;
  }
  if (n == 0) {
    ErrorBoxEx("No wavelengths selected", 0, nullptr);
    return 0;
  }
  // Filter points belong to the near-surface stage only.
  f.filters = mode == 0 ? SemiGrowFitter::kFilterPoints : 0;
  f.count = n + f.filters;
  return 1;
}

int FastDyn(SemiGrowLayer& layer) {
  FitParmSet& parms = ProgramFitProblem().parms;
  layer.SemiGrow_Clamp();
  Model& m = Models[CurrentModelIndex];
  if (m.layers == nullptr || m.layerCount < 2 || m.layers[1] == nullptr) {
    ErrorBoxEx("FastDyn requires a material file for Layer #1", 0, nullptr);
    return 0;
  }
  SemiGrowFitter& f = layer.Fitter();
  f.layer = &layer;
  f.film = m.layers[1];
  f.cx = &CalcCx();
  // Yields a pointer only for a parameter the engine is fitting, which also switches the matching
  // filter point on or off.
  auto fitted = [](double* p) { return growth::FitIndexOf(p) >= 0 ? p : nullptr; };
  f.alloy = fitted(GrowthLayer1Parm("alloy", nullptr));
  f.alloy2 = fitted(GrowthLayer1Parm("alloy2", nullptr));
  f.temp = fitted(GrowthLayer1Parm("temp", nullptr));
  // The starting values are taken before either fit runs; the filter points measure deviations
  // from them.
  f.refAngle = ProgramFitProblem().wvls.angleValue[0];
  f.refRoughness = layer.Roughness;
  f.refAlloy = f.alloy != nullptr ? *f.alloy : 0.0;
  f.refAlloy2 = f.alloy2 != nullptr ? *f.alloy2 : 0.0;
  f.refTemp = f.temp != nullptr ? *f.temp : 0.0;
  f.failed = false;
  ProgramFitProblem().mse = 0.0;
  for (int k = 0; k < parms.nfit; ++k) growth::SetFitErrorBar(k, 0.0);
  // Below 10 Angstrom growth counts as starting again, so older thicknesses must not enter the
  // rate.
  if (Thickness(layer) < 10.0) layer.ClearHistory();

  // The layer-thickness stage, when the thickness of layer 0 of the current
  // model is fitted.
  if (IsFitParm(0, static_cast<int>(FitParmKind::Thickness), 0, CurrentModelIndex) != 0) {
    if (SemiGrow_PrepareData(layer, 1) == 0) {
      // No usable slice yet means no film; this counts as success and also skips the near-surface
      // stage.
      SetThickness(layer, 0.0);
      return 1;
    }
    if (Thickness(layer) >= layer.maxthick) {
      // Beyond maxthick the thickness is no longer fitted but advanced by the last time step: 2 s
      // at 3 Angstrom per second adds 6 Angstrom.
      SetThickness(layer, Thickness(layer) + f.lastStep * layer.growthRate);
    } else {
      // The other parameters go back to their values from before the stage.
      std::vector<std::pair<double*, double>> before;
      for (int k = 0; k < parms.nfit; ++k)
        if (parms.records[k].value != nullptr)
          before.emplace_back(parms.records[k].value, *parms.records[k].value);
      const auto restoreOthers = [&](const double* keep) {
        for (auto& [address, value] : before)
          if (address != keep) *address = value;
      };
      f.SRFit_Clear();
      // This stage runs without roughness; the saved values above were taken first, and
      // refRoughness is put back at the end of the stage.
      layer.Roughness = 0.0;
      f.thickA = Thickness(layer);
      f.SRFit_AddParm(&f.thickA, "thick", -10.0, 100000.0, 0, -0.01);
      // The fit works on the film above the interface.
      if (layer.relviloc > 0.0)
        f.thickA = std::max(
            0.0, f.thickA - (f.timeInterface - layer.layerstarttime) * layer.growthRate * 60.0);
      // Thickness is fitted alone first, so that the joint fit below starts from a reasonable
      // film.
      ProgramFitProblem().mse = f.SRFit_Fit(kIterations);
      SetThickness(layer, f.thickA);
      // A film of 2 Angstrom or less is treated as absent, and whatever the fit changed is undone.
      if (Thickness(layer) <= 2.0) {
        restoreOthers(nullptr);
        SetThickness(layer, 0.0);
        layer.ClearHistory();
      } else {
        AddEngineParms(f, {&layer.growthRate, &layer.Roughness, &layer.thickness});
        ProgramFitProblem().mse = f.SRFit_Fit(kIterations);
        SetThickness(layer, f.thickA);
        // The thickness was the first parameter added, hence index 0.
        growth::SetFitErrorBar(growth::FitIndexOf(&layer.thickness), f.SRFit_ParmError(0));
        restoreOthers(&layer.thickness);
        double t = Thickness(layer);
        if (t > 2.0) {
          // The fit saw only the film above the interface, so the part below is added at the same
          // rate: 120 Angstrom in 40 s with the interface 10 s after the start gives 150.
          if (layer.relviloc > 0.0 && f.interval > 0.0)
            t += t / f.interval * (f.timeInterface - layer.layerstarttime) * 60.0;
          SetThickness(layer, t);
          double* times = layer.historyTime;
          double* thicks = layer.historyThick;
          int& count = layer.historyCount;
          // Fitting the same slice again replaces its last entry instead of adding a second one at
          // that time.
          const bool sameTime = count > 0 && std::fabs(times[count - 1] - f.timeNow) < 0.0001;
          if (count < layer.thickpts) {
            if (!sameTime) ++count;
          } else if (!(count > 0 && std::fabs(times[count - 1] - f.timeNow) <= 0.0001)) {
            // A full history drops its oldest entry, which frees the last place for the new one.
            std::move(times + 1, times + count, times);
            std::move(thicks + 1, thicks + count, thicks);
          }
          times[count - 1] = f.timeNow;
          thicks[count - 1] = t;
          if (count >= 2) {
            double st = 0, sd = 0, stt = 0, std_ = 0;
            for (int k = 0; k < count; ++k) {
              st += times[k];
              sd += thicks[k];
              stt += times[k] * times[k];
              std_ += times[k] * thicks[k];
            }
            // Least-squares slope, divided by 60 for Angstrom per second: 180 and 360 Angstrom at
            // 1 and 2 minutes give 180 / 1 / 60 = 3. Equal times make the denominator 0 and leave
            // the rate alone.
            const double denominator = count * stt - st * st;
            if (denominator != 0.0)
              layer.growthRate = (count * std_ - st * sd) / denominator / 60.0;
          }
        }
      }
      layer.Roughness = f.refRoughness;
    }
  }

  // The near-surface stage.
  f.SRFit_Clear();
  AddEngineParms(f, {&layer.growthRate, &layer.thickness});
  if (f.parmCount > 0) {
    // The arrays still hold the first stage's slices, so they are refilled here; with too few
    // slices the call ends with the thickness result alone.
    if (SemiGrow_PrepareData(layer, 0) == 0) return 1;
    // The film grown since the near-surface interface.
    f.thickA = f.interval * layer.growthRate;
    ProgramFitProblem().mse = f.SRFit_Fit(kIterations);
    int j = 0;
    for (int k = 0; k < parms.nfit; ++k) {
      double* v = parms.records[k].value;
      // The same exclusions as in AddEngineParms above keep j in step with the fitter's own
      // numbering.
      if (v == nullptr || v == &layer.growthRate || v == &layer.thickness) continue;
      growth::SetFitErrorBar(k, f.SRFit_ParmError(j++));
    }
  }
  for (int k = 0; k < parms.nfit && ProgramFitProblem().system.freeIndex != nullptr; ++k)
    ProgramFitProblem().system.freeIndex[k] = k;
  FitErrorBarsMade(ProgramFitProblem());
  FitWindowState = 4;
  // EvalPoint only sets a flag, so a failed window correction is reported once rather than for
  // each point.
  if (f.failed) ErrorBoxEx(growth::kWindowsMissing, 0, nullptr);
  return 1;
}
