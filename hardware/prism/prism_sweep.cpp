// One intensity reading of the prism experiment (SWEEP1PT: monochromator,
// retarder, polarizer, slits, then one measurement of the experiment's own
// detector channel) and the detector-arm sweeps built on it (P_Sweep). A
// sweep steps the arm in equal steps from its first to its last deviation
// at one stage angle, keeps the accepted points and the largest signal's
// index, repeats itself once with the slits that cleared an overload, and
// turns to the mirrored side when its first point lies beyond the arm's
// limit. Every failure names itself in the log and returns its code; the
// codes of a failure after which the hardware initialisation is gone are
// the code plus 10.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/sys_init.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/mono/mono.h"
#include "hardware/prism/prism_experiment.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_measure.h"
#include "model/optics/calc_context.h"
#include "model/optics/incidence.h"
#include "reports/rtf_window.h"

namespace {

// Asked again between the steps of a reading, because a step can come back without an error while
// the initialisation has been lost.
bool PrismInitCheck() { return SysInitFlagsHave(0x3FFF) != 0; }

}  // namespace

// The first step that fails ends the reading with its own code: 2 grating, 3 wavelength, 4 the
// ARMoveDefault move, 5 polarizer, 1 lost initialisation. The point is both order and result:
// grating, slits, signal, overload and status are written back into it, so a point passed in again
// asks for what the last reading left there. The overload pointer may be null.
int PrismDeviation_Class::SWEEP1PT(SweepPoint& point, int* overload) {
  // Returns the code unchanged even when the initialisation turns out to be lost; the extra 10 is
  // added in P_Sweep's hardFail. A null text leaves the lost initialisation as the one thing to
  // log.
  auto fail = [&](int code, const char* text) {
    if (text != nullptr) PrismLogLine(text);
    if (!PrismInitCheck()) PrismLogLine("Error: Lost hardware initialization.");
    return code;
  };
  Mono_Class* mono = CurMono;
  // The slit ranging below may raise the monochromator's lower bounds for
  // this reading only.
  std::optional<MonoSlitBoundsKept> bounds;
  // Lives until the method returns, so the early returns below end it as well. Without a
  // monochromator it stays empty, so it may be dereferenced only after the null test on mono.
  if (mono != nullptr) bounds.emplace(*mono);
  if (!PrismInitCheck()) return fail(1, nullptr);
  PSG_Class* psg = CurrentPsg();
  // A pre-measurement stands at the expected peak, where a weak signal means something is wrong,
  // so the underload check is on. An ordinary sweep point may lie far from the peak with hardly
  // any signal and is taken without it.
  if (point.premeasure != 0) {
    channel.noDialog = 0;
    channel.underloadCheck = 1;
    channel.underloadLevel = psg != nullptr ? psg->I_MinUsable : 0.005;
  } else {
    channel.noDialog = 1;
    channel.underloadCheck = 0;
  }
  if (mono == nullptr) return fail(3, "Error: Could not set wavelength.");
  // A negative grating number keeps the grating in place. GratingChange reports failure with 0,
  // while Wvl below reports it with a nonzero value, so the two tests are opposite on purpose.
  if (point.grating >= 0 && point.grating != mono->curgrating) {
    if (mono->GratingChange(point.grating) == 0)
      return fail(2, "Error: Could not set monochromator grating.");
  }
  if (!PrismInitCheck()) return fail(1, nullptr);
  if (mono->Wvl(static_cast<float>(point.wvl)) != 0)
    return fail(3, "Error: Could not set wavelength.");
  if (!PrismInitCheck()) return fail(1, nullptr);
  // A point that came with a negative grating now names the real one. P_Sweep copies its reference
  // point into the sweep points, so after a pre-measurement they ask for this grating and cause no
  // change.
  point.grating = mono->curgrating;
  if (psg != nullptr && psg->comppresent != 0 && psg->ARMoveDefault() == 0)
    return fail(4, "Error: Could not set Veltrin.");
  if (!PrismInitCheck()) return fail(1, nullptr);
  // A missing PSG skips the step above and is reported here as a polarizer failure. The point's
  // polarizer angle is relative: Polarizer.ps is added to it.
  if (psg == nullptr || psg->PolMoveTo(psg->Polarizer.ps + point.pol, 0) == 0)
    return fail(5, "Error: Could not set polarizer.");
  if (!PrismInitCheck()) return fail(1, nullptr);
  // Three cases: a recovery reading leaves the slits where they are, a width above -2000 is set as
  // given, and the -9999 that P_Sweep writes means no width given and leads to the automatic
  // ranging. With RTAutoSlit off as well, the slits and the noDialog chosen above stay.
  if (point.overloadrecovery != 0) {
    channel.noDialog = 0;
  } else if (point.slit1 > -2000) {
    mono->MonoSlitWidthSet(point.slit1);
    mono->MonoMidSlitWidthSet(point.slit2);
    channel.noDialog = 1;
  } else if (ScanSettings.RTAutoSlit != 0) {
    // No slits given: the channel ranges the slit itself, never below the
    // method's autoranging minimum. The minimum raised here holds for this
    // reading; the user's setting stays as typed.
    const double least = std::max(ScanSettings.RTMinSlit, bounds->a);
    mono->SlitMin = mono->SlitFloor = mono->SlitClosed = least;
    channel.noDialog = 0;
  }
  if (!PrismInitCheck()) return fail(1, nullptr);
  // The measurement gets 1 to 500 revolutions whatever the point asks for; 0 becomes 1.
  const int o = MeasWithOverload(channel, std::clamp(point.revs, 1, 500));
  if (overload != nullptr) *overload = o;
  point.overload = o;
  point.sig = CurPoint_DC();
  // Read back after the measurement because ranging may have moved the slits. P_Sweep hands these
  // widths on to later points once an overload is cleared.
  point.slit1 = mono->SlitGet(1);
  point.slit2 = mono->SlitGet(2);
  point.status = channel.result;
  // In simulation the measurement above still runs, and its overload flag and status stay in the
  // point; the signal alone is replaced.
  if (simcalibration != 0) {
    sigsim(point);
    WaitWithMessages(1);
  } else if (debugLevel > 100) {
    PrismLogLine(StrPrintf("SWEEP1PT: ang=%.3f, dev=%.3f, sig=%.6f, overload=%d", point.ang,
                           point.dev, point.sig, point.overload));
  }
  // The initialisation is tested once more at the end, so code 1 can come back with the point
  // already filled in.
  return PrismInitCheck() ? 0 : fail(1, nullptr);
}

// Replaces the signal by a Gaussian peak over the deviation. The height grows with the wavelength
// (5000 gives 5), and half a degree from the centre the signal is down to exp(-1), about 37
// percent of the height.
double PrismDeviation_Class::sigsim(SweepPoint& point) {
  double A = point.wvl * 0.001;
  double centre = simAngcal;
  // From a stage angle of 89.999 up, the centre is simAngcal alone and nothing is absorbed. Below
  // it the beam is taken through the prism, which shifts the centre by the computed deviation and
  // weakens the peak.
  if (point.ang < 89.999) {
    const double incidence = 180 - (point.ang - simOffset) - angCBD;
    CalcContext& cx = CalcCx();
    const double dev = PrismGeometry_Angles(
        cx, angABC, incidence, simAmbient * simAmbient, simIndex * simIndex, 184,
        std::fabs(zapex - trackedZ), currentXYZ[0] - xapex, detarm, 0, windowInUse, simWindowIndex);
    // Has to follow PrismGeometry_Angles and precede the use of RayLength, since the three share
    // the context cx.
    PrismRayPositions(cx);
    const double d = cx.PrismGeometry.RayLength;
    centre = simAngcal + dev;
    const double k = 0.0124 / point.wvl;
    // Absorption along the path, -4 pi k d / wavelength, with 1e7 turning a path in millimetres
    // into Angstrom. For a wavelength of 5000, k is 2.48e-6; a path of 10 gives x = -0.623, so a
    // height of 5 becomes about 2.68.
    const double x = -2e7 * k * 2 * 3.14159265358979323846 * d / point.wvl;
    A *= std::exp(x);
    if (debugLevel > 100)
      PrismLogLine(StrPrintf(
          "\t\tsigsim, wvl,ang,scatter=%.3f,%.3f,%.3f, angcal=%.3f, "
          "esp0,epsamb=%.3f,%.3f, dev=%.3f, extinct*1e6=%.3f, path=%.3f, "
          "wvloverd=%.9f, x,exp(x),amp=%.6f,%.6f,%.6f",
          point.wvl, point.ang, point.dev, simAngcal, simIndex * simIndex, simAmbient * simAmbient,
          centre, k * 1e6, d, d != 0 ? point.wvl / (d * 1e7) : 0.0, x, std::exp(x), A));
  }
  point.sig = A * std::exp(-std::pow(2 * (point.dev - centre), 2));
  return point.sig;
}

// A stop by the user counts as success here, so callers have to look at stopFlag themselves, as
// CoarseA and TakeDatafine do.
int PrismDeviation_Class::PrismSweepStopped() {
  PrismLogLine("Sweep aborted by the user.");
  PrismStatus("Sweep aborted by the user.");
  return kSweepOk;
}

// Mode 0 first measures at c, mode 2 ends at the first overload, and other modes try to clear it.
// The accepted points are sweep[0] to sweep[*count - 1], and *ipeak indexes that array, not the
// planned positions. *oload is 0 for no overload handled, 1 for one that was cleared, 2 for a
// sweep that an overload ended.
int PrismDeviation_Class::P_Sweep(int sweepMode, SweepPoint& ref, double ang, int sweepRevs,
                                  double s1, double c, double s2, double step, double scale,
                                  int* count, int* ipeak, int* oload) {
  // The side used stays in this member after the sweep; SweepFit copies it into the fitted point.
  mirroredSweep = 0;
  *count = -1, *ipeak = -1, *oload = 0;
  // A step that does not advance would count points for ever.
  if (!(step > 0) || !std::isfinite(s1) || !std::isfinite(s2)) {
    PrismLogLine(StrPrintf("Error: Sweep step must be positive (step=%g).", step));
    return kSweepBadStep;
  }
  int n = 0;
  // A range given backwards is taken in three points with a negative step: from 5 to 3 the arm
  // stands at 5, 4 and 3.
  if (s2 + 0.0001 < s1) {
    n = 3;
  } else {
    // Each position is computed from s1 rather than added up, so rounding does not build up, and
    // the 0.0001 keeps a last point that rounding puts just past s2. From 0 to 1 in steps of 0.3
    // this counts 4 points.
    for (double s = s1; s <= s2 + 0.0001 && n <= 100000; s = s1 + n * step) ++n;
    if (n > 100000) {
      PrismLogLine(StrPrintf("Error: Sweep step must be positive (step=%g).", step));
      return kSweepBadStep;
    }
    n = std::max(n, 3);
  }
  // The step is recomputed so that the last point falls on s2: the 4 points from 0 to 1 are 0.333
  // apart, not 0.3. With at least three points the divisor is 2 or more.
  const double h = (s2 - s1) / (n - 1);
  try {
    sweep.assign(static_cast<std::size_t>(n), SweepPoint{});
  } catch (const std::bad_alloc&) {
    sweep.clear();
    PrismLogLine("Error: Unable to allocate sweep storage");
    return kSweepNoStorage;
  }
  if (!PrismInitCheck()) {
    PrismLogLine("Error: Lost hardware initialization");
    return kSweepNotInitialized;
  }
  sweepRevs = std::clamp(sweepRevs, 1, 500);
  ref.revs = sweepRevs;
  if (debugLevel > 10) {
    PrismLogLine(StrPrintf("Sweep, mode=%d, wvl=%.3f, ang=%.3f, s1c2=%.3f,%.3f,%.3fx%.3f, #=%d",
                           sweepMode, ref.wvl, ang, s1, c, s2, h, n));
  }
  auto refLine = [&] {
    return StrPrintf(
        "\tsweepref.pp_wvl=%.3f(%d), ang=%.3f, s=%.3f, rvs=%d, sig=%.6f(%d), "
        "slit12=%.1f,%.1f, pol=%.2f",
        ref.wvl, ref.grating, ref.ang, ref.dev, ref.revs, ref.sig, ref.overload, ref.slit1,
        ref.slit2, ref.pol);
  };
  if (debugLevel > 10) PrismLogLine(refLine());
  // A hardware failure: x, or x + 10 when the initialisation is gone.
  auto hardFail = [&](int code, const char* text) {
    // When the initialisation is gone, that message takes the place of the step's own text.
    if (notinitall() != 0) {
      PrismLogLine("Error: Lost hardware initialization");
      return code + kSweepLostInit;
    }
    PrismLogLine(text);
    return code;
  };
  AngleBase_Class* base = CurrentAngleBase();
  PrismStatus(StrPrintf("Setting angle of incidence: ang=%.3f", ang));
  if (base->AngleSet(ang, 0, 0) != 0)
    return hardFail(kSweepAngleFailed,
                    "Error: Unable to set angle of incidence at start of sweep.");
  if (stopFlag.load() != 0) return PrismSweepStopped();
  // Read once after the stage has moved; every arm move of this call is given this same value.
  const double armRef = base->AxisPosGet(1);
  // Turns the arm axis into a deviation: an axis at 150 with a detectorOffset of 0.2 reads as
  // 30.2.
  auto readDev = [&] { return 180 - base->AxisPosGet(1) + base->detectorOffset; };
  if (sweepMode == 0) {
    PrismStatus(StrPrintf("Pre-measurement at nominal peak position: dev=%.3f", c));
    if (debugLevel > 10)
      PrismLogLine(StrPrintf("Pre-measurement at nominal peak position: dev=%.3f", c));
    if (base->ScatterDet(-c, ang, armRef, 1) != 0)
      return hardFail(kSweepPreMoveFailed,
                      "Error: Unable to set detector arm for pre-measurement.");
    ref.dev = readDev();
    ref.ang = base->AxisPosGet(0);
    // The -9999 leaves the slits to automatic ranging if it is on. The widths SWEEP1PT writes back
    // stay in ref and so become the widths of the whole sweep.
    ref.sig = -1, ref.revs = sweepRevs, ref.slit1 = ref.slit2 = -9999, ref.premeasure = 1;
    if (SWEEP1PT(ref, nullptr) != 0) return kSweepPreMeasureFailed;
    ref.premeasure = 0;
    PrismStatus(StrPrintf("pre-measure: ang=%.3f, dev=%.3f, sig=%.6f, overload=%d", ref.ang,
                          ref.dev, ref.sig, ref.overload));
    // A negative scale asks for signals relative to the pre-measured one: a signal of 2.5 gives a
    // factor of 0.4. With a zero signal the scale stays negative, and the signals are then kept
    // unscaled.
    if (scale < 0 && ref.sig != 0) scale = 1 / ref.sig;
    if (debugLevel > 10) PrismLogLine(refLine());
    if (stopFlag.load() != 0) return PrismSweepStopped();
  }
  const bool canClear = CurMono != nullptr && CurMono->AutoSlitAvailable != 0;
  int lastI = 0;
  double s = s1;
  for (int pass = 0; pass < 2; ++pass) {
    // Built anew from ref in each pass. That is how the second pass starts with the slits that
    // cleared the overload in the first.
    std::vector<SweepPoint> prepared(static_cast<std::size_t>(n), ref);
    for (int i = 0; i < n; ++i) {
      SweepPoint& q = prepared[static_cast<std::size_t>(i)];
      q.dev = s1 + i * h, q.ang = base->AxisPosGet(0), q.sig = -1, q.premeasure = 0;
    }
    *ipeak = -1;
    double best = -1;
    if (debugLevel > 100) PrismLogLine("\tstarting sweep");
    *count = 0;
    s = s1;
    bool overloadFound = false;
    for (int i = 0; i < n; ++i) {
      lastI = i;
      // On the mirrored side a planned position of -2 is driven as 2.
      const double t = mirroredSweep != 0 ? std::fabs(s) : s;
      SweepPoint& slot = sweep[static_cast<std::size_t>(*count)];
      slot = SweepPoint{};
      slot.dev = t, slot.wvl = ref.wvl, slot.ang = base->AxisPosGet(0), slot.pol = ref.pol;
      slot.sig = -1, slot.revs = revs, slot.premeasure = 0;
      // Cleared before each move so that the flag read afterwards belongs to this move alone.
      base->clamped = 0;
      if (base->ScatterDet(-t, ang, armRef, 1) != 0)
        return hardFail(kSweepPreMeasureFailed,
                        "Error: Unable to set detector arm for pre-measurement.");
      const bool clipped = base->clamped != 0;
      // Since mirroredSweep must still be 0, the switch happens at most once per call and cannot
      // loop. It stays set, so a second pass starts on the mirrored side at once.
      if (mirroredSweep == 0 && i == 0 && clipped) {
        mirroredSweep = 1;
        --i;  // the same point again, on the mirrored side
        continue;
      }
      if (mirroredSweep == 0 || s >= 0) slot.dev = readDev();
      if (stopFlag.load() != 0) return PrismSweepStopped();
      // A point the arm could not reach advances the position but not *count, so the next point
      // reuses the slot.
      if (clipped) {
        s += h;
        continue;
      }
      // The point measured is where the arm stands: its read-back deviation
      // goes with the measurement into the free slot (after a skipped point
      // the prepared record of point i would name another position).
      SweepPoint& point = prepared[static_cast<std::size_t>(i)];
      point.dev = slot.dev;
      point.ang = slot.ang;
      int o = 0;
      const int r = SWEEP1PT(point, &o);
      if (r != 0)
        return hardFail(kSweepMeasureFailed, "Error: Unable to make intensity measurement.");
      if (stopFlag.load() != 0) {
        // The point measured is kept before the sweep ends.
        sweep[static_cast<std::size_t>(*count)] = point;
        ++*count;
        return PrismSweepStopped();
      }
      // The overloaded point is not counted when the sweep ends here. If the slits cannot range
      // themselves, the point is kept with its overload flag and the sweep goes on.
      if (o != 0) {
        if (sweepMode == 2) {
          *oload = 2;
          return kSweepOk;
        }
        if (canClear) {
          *oload = 1;
          overloadFound = true;
          point.premeasure = 1, point.slit1 = point.slit2 = -9999;
          if (debugLevel > 100)
            PrismLogLine(StrPrintf("\toverload point detected, i=%d(%d), s=%.3f, s12=%.1f,%.1f", i,
                                   *count, s, point.slit1, point.slit2));
          if (SWEEP1PT(point, &o) != 0)
            return hardFail(kSweepOverloadFailed,
                            "Error: Unable to make intensity measurement to clear overload.");
          if (o != 0) {
            PrismLogLine("Error: Unable to clear overload.");
            *oload = 2;
            return kSweepOk;
          }
          // ref serves the repeat pass, the loop below the rest of this pass.
          ref.slit1 = point.slit1, ref.slit2 = point.slit2;
          for (int j = i + 1; j < n; ++j)
            prepared[static_cast<std::size_t>(j)].slit1 = point.slit1,
            prepared[static_cast<std::size_t>(j)].slit2 = point.slit2;
          // Signals taken through the earlier slits cannot be compared with those to come, so the
          // search for the largest starts over at this point.
          best = -1;
          if (debugLevel > 10)
            PrismLogLine(StrPrintf("\toverload point cleared, i=%d(%d), s=%.3f, s12=%.1f,%.1f", i,
                                   *count, s, point.slit1, point.slit2));
        }
      }
      slot = point;
      PrismStatus(
          StrPrintf("#%d of %d: ang=%.3f, dev=%.3f, sig=%.6f", i, n, slot.ang, slot.dev, slot.sig));
      if (simcalibration == 0 && debugLevel > 100)
        PrismLogLine(
            StrPrintf("\ti,icnt,s=%d,%d,%.3f, sweepref.pp_wvl=%.3f(%d), ang=%.3f, s=%.3f, "
                      "rvs=%d, sig=%.6f(%d), slit12=%.1f,%.1f, pol=%.2f",
                      i, *count, s, slot.wvl, slot.grating, slot.ang, slot.dev, slot.revs, slot.sig,
                      slot.overload, slot.slit1, slot.slit2, slot.pol));
      if (scale > 0) slot.sig *= scale;
      // The strict comparison keeps the first of equal maxima. Signals of -1 or less are not
      // taken, so *ipeak can remain -1.
      if (slot.sig > best) best = slot.sig, *ipeak = *count;
      s += h;
      ++*count;
    }
    // Reached when every position was beyond the arm's limit.
    if (*count < 1) {
      PrismLogLine("Sweep did not find any acceptable angle positions.");
      return kSweepNoPoints;
    }
    // The repeat is done once; what the second pass measured stands even if it met an overload
    // again.
    if (!overloadFound || pass == 1) break;
    if (debugLevel > 10) PrismLogLine("Sweep detected overload and is being repeated.");
  }
  if (simcalibration == 0 && debugLevel > 100)
    PrismLogLine(
        StrPrintf("sweep loop ended:  i,icnt,s=%d,%d,%.3f, n=%d", lastI + 1, *count, s, n));
  if (debugLevel > 10) PrismLogLine("\tending sweep");
  PrismStatus("Sweep completed.");
  WaitWithMessages(1);
  return kSweepOk;
}
