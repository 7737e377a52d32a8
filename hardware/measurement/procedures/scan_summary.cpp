/*
 * Turns a captured measurement method into text: multi-line summaries for the user and one-line
 * descriptions kept with measured data. The text comes mainly from the record, but purge results,
 * versions, the date and some R&T values are read live at the call. An old record therefore yields
 * a mix of old and current state, so capture it just before use. Both one-line forms add their own
 * items first, then the purge item, then the closing part, and are cut to length last.
 */
#include "hardware/measurement/procedures/scan_summary.h"

#include "core/log.h"
#include "core/str_utils.h"
#include "core/version.h"
#include "data/data_set.h"
#include "data/method_line.h"
#include "hardware/link/link_state.h"
#include "hardware/link/versions.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_state.h"
#include "model/optics/window_effects.h"

namespace {

// Which summary items do not apply, by ellipsometric sample type 0..10.
constexpr int kNoTracking[11] = {0, 0, 1, 1, 1, 0, 1, 1, 0, 1, 0};
// A 1 means the item does not apply, so zone averaging is shown for types 0, 5 and 10.
constexpr int kNoZoneAve[11] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};
// Types 2 and 6 are excluded here and again by the explicit test in the ellipsometric method line;
// change both together.
constexpr int kNoRetarder[11] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};

// The range test comes before the lookup, so an unknown type such as 11 gives false and its items
// are left out instead of reading past the table.
bool Applies(const int (&table)[11], int type) {
  return type >= 0 && type <= 10 && table[type] == 0;
}

// Both lines end alike: the dynamic-averaging items before, the purge
// item, the program and hardware versions and the date after.
std::string DynamicItems(const MeasMethod& r) {
  // An empty result lets callers append without a test; otherwise the text carries its own
  // trailing separator.
  if (r.DynamicAve == 0) return {};
  return StrPrintf("MaxRevs=%d, I_Threshold=%.2f, I_MinUsable=%.3f, ", r.DynamicMaxRevs,
                   r.ThresholdIntensity, r.MinUsableIntensity);
}

std::string PurgeItem() {
  if (VuvVerified) return StrPrintf("VUVverified=%.3f@%.1f, ", VuvLevel, VuvWvl);
  if (VuvForced) return StrPrintf("VUVforced=%.3f@%.1f, ", VuvLevel, VuvWvl);
  return {};
}

// Supplies the bracket that closes the one opened by the caller, so nothing may be appended after
// it. The hardware version is stored in thousandths: 3125 prints as 3.125.
std::string LineEnd() {
  std::string date;
  TimeStamp24S(date);
  return StrPrintf("ZOLTA=%s, HardVer=%5.3f, %s]", ProgramVersion,
                   VersionInfoGlobal().remote_hardware_use * 0.001, date.c_str());
}

// Cuts from the end, so an overlong line loses its date and closing bracket first: 520 characters
// lose the last 21. Readers cannot count on the bracket being there.
void Finish(std::string& line) {
  if (line.size() > kMethodLineMax) line.resize(kMethodLineMax);
}

}  // namespace

// The first assignment replaces whatever text held; everything after it appends.
void MeasMethod_DruxSummaryText(const MeasMethod& r, std::string& text) {
  const int type = r.SampleType;
  text = StrPrintf("%s\r\n", SampleTypeName(type));
  if (type == 6)
    text += StrPrintf("     Pol= %.1f - %.1f x %.1f\r\n", r.SAPolStart, r.SAPolEnd, r.SAPolStep);
  if (r.Transmission) text += "Transmission Measurement\r\n";
  text += "\r\n";
  if (Applies(kNoTracking, type))
    text += r.PolTracking ? std::string("Polarizer Track ON\r\n")
                          : StrPrintf("Fixed Pol Setting = %.2f\r\n", r.PolSetting);
  if (Applies(kNoZoneAve, type) && r.PolZoneAve) text += "Pol Zone Average ON\r\n";
  // Modes 1 to 3 are reported even without a fitted retarder, while OFF appears only when one is
  // present. Other mode values print nothing.
  if (Applies(kNoRetarder, type)) {
    switch (r.VeltrinMode) {
      case 1: text += "VELTRIN: High Accuracy\r\n"; break;
      case 2: text += "VELTRIN: High Speed\r\n"; break;
      case 3: text += "VELTRIN: Adaptive\r\n"; break;
      case 0:
        if (r.RetarderPresent) text += "VELTRIN: OFF\r\n";
        break;
      default: break;
    }
  }
  if (r.DynamicAve)
    text += StrPrintf("Dynamic Ave ON\r\n     (%d, %.3f, %.3f)\r\n", r.DynamicMaxRevs,
                      r.ThresholdIntensity, r.MinUsableIntensity);
  // MaxSlit is the upper limit while the slit is automatic and the fixed width otherwise. Without
  // the automatic slit feature no slit line appears.
  if (r.AutoSlit)
    text += StrPrintf("Auto Slit ON (Max=%.0f)\r\n", r.MaxSlit);
  else if (r.AutoSlitAvailable)
    text += StrPrintf("Auto Slit OFF (Slit=%.0f)\r\n", r.MaxSlit);
  if (r.PrincipalAngleScan)
    text += StrPrintf(
        "\r\nPrinc. Ang. Scan ON\r\n     target %.2f - %.2f\r\n     ang range %.2f - %.2f\r\n",
        r.PrincipalDeltaMin, r.PrincipalDeltaMax, r.PrincipalAngleMin, r.PrincipalAngleMax);
  if (r.SplitByGrating) text += "Scan Split by Grating\r\n";
}

// Revolutions and baseline choices come from the live ScanSettings, not from the record, so this
// text can change while the record stays the same.
void MeasMethod_RTSummaryText(const MeasMethod& r, std::string& text) {
  const ScanSettingsRec& s = ScanSettings;
  text.clear();
  if (r.DynamicAve)
    text +=
        StrPrintf("Dynamic Ave ON: revs min=%d, max=%d\r\n    Threshold=%.2g, MinUsable=%.4g)\r\n",
                  s.Revs, r.DynamicMaxRevs, r.ThresholdIntensity, r.MinUsableIntensity);
  text += StrPrintf("Nominal Slit = %.1f\r\n", r.MaxSlit);
  if (r.AutoSlit)
    text += StrPrintf("Slit Autoranging ON  (min=%.1f)\r\n", r.MinSlit);
  else if (r.AutoSlitAvailable)
    text += "Slit Autoranging OFF\r\n";
  // Interleaving that is available but off is stated explicitly; no line means it is not
  // available.
  if (r.InterleaveAvailable)
    text += r.Interleave ? StrPrintf("Baseline Interleaving = %.1fsec\r\n", r.InterleaveTime)
                         : std::string("Baseline Interleaving OFF\r\n");
  if (s.BaselineIncludesSample) text += "Baseline includes sample\r\n";
  if (s.BaselineXY) text += StrPrintf("Baseline@ X=%.2f, Y=%.2f\r\n", s.BaselineX, s.BaselineY);
  if (r.UseAuxDet) text += "Auxilary R/T Detector ON\r\n";
  if (r.UseRefDet) {
    text += "Reference R/T Detector ON\r\n";
    if (r.AutoSlitNumerator) text += "    AutoSlit Numerator\r\n";
  }
  if (r.SplitByGrating) text += "Scan Split by Grating\r\n";
  if (r.Scatter) {
    text += "Scatterometry Enabled\r\n";
    if (r.ScatterDet) text += "    Sweep Detector Relative Angle\r\n";
    if (r.ScatterSamp) text += "    Sweep Sample Relative Angle\r\n";
    // The degree sign is the single byte B0, not UTF-8. The space after it ends the hex escape; a
    // hex digit there would be taken into the escape.
    text += StrPrintf("        from %.2f\xB0 to %.2f\xB0 by %.2f\xB0\r\n", r.ScatterStart,
                      r.ScatterEnd, r.ScatterBy);
    if (r.ScatterTrack)
      text += StrPrintf("    Grating Tracking ON\r\n        range = %.2f\xB0 by %.3f\xB0 steps\r\n",
                        r.ScatterTrackRange, r.ScatterTrackBy);
  }
  // The second number of [Hardware] "Diagnose", the scans' diagnose switch.
  if (DL_Acquire.load() > 0) {
    // Prints the raw values whatever their switches say, so settings suppressed above can still be
    // seen.
    text += "Debug Info:\r\n";
    text += StrPrintf("basesamp,white, %d,%d\r\n", s.BaselineIncludesSample, s.BaselineWhite);
    text += StrPrintf(
        "Scatter do,det,smp=%d,%d,%d\r\n   start,end,by=%.3f,%.3f,%.3f\r\n   "
        "trck,trckrng=%d,%.3f,%.3f\r\n",
        r.Scatter, r.ScatterDet, r.ScatterSamp, r.ScatterStart, r.ScatterEnd, r.ScatterBy,
        r.ScatterTrack, r.ScatterTrackRange, r.ScatterTrackBy);
    text += StrPrintf("Interleave %d,%.3f\r\n", r.Interleave, r.InterleaveTime);
    text += StrPrintf("Slit auto,def,min, %d,%.1f,%.1f\r\n", r.AutoSlit, r.MaxSlit, r.MinSlit);
    text += StrPrintf("auxdet,refdet,refdet_autoslit,split %d,%d,%d,%d\r\n", r.UseAuxDet,
                      r.UseRefDet, r.AutoSlitNumerator, r.SplitByGrating);
  }
}

// Overwrites the shared MethodSummaryRecord, so anything held there from an earlier capture is
// lost. The capture must come first, as the text is built from it.
void MeasMethod_DruxSummaryCurrent(std::string& text) {
  MeasMethod_Capture(MethodSummaryRecord, kMethodDrux);
  MeasMethod_DruxSummaryText(MethodSummaryRecord, text);
}

// The set is used only for the user-channel labels and may be null.
void MeasMethod_DruxMethodLine(const MeasMethod& r, std::string& line, const DataSet* set) {
  const int type = r.SampleType;
  line = "DRUXmethod[";
  line += StrPrintf("EllipsometerType=%d, ", r.EllipsometerType);
  line += SampleTypeTag(type);
  line += ", ";
  if (type != 2 && type != 6 && r.RetarderPresent) line += StrPrintf("Veltrin=%d, ", r.VeltrinMode);
  // A fixed polarizer at 45 gives "FixedPol=45.00, ". These type lists are separate from the
  // tables used by the summary, so a new type needs a decision in both places.
  if (type == 0 || type == 1 || type == 5 || type == 8)
    line +=
        r.PolTracking ? std::string("TrackPol=1, ") : StrPrintf("FixedPol=%.2f, ", r.PolSetting);
  // Zone averaging takes precedence over the polarizer's sign. The sign is given only when
  // tracking, as a fixed setting already shows it, and an angle of 0 counts as "Pol>=0".
  if (type == 0 || type == 1 || type == 5) {
    if (r.PolZoneAve)
      line += "ZoneAve=1, ";
    else if (r.PolTracking)
      line += r.PolAngle >= 0 ? "Pol>=0, " : "Pol<0, ";
  }
  line += StrPrintf("Revs=%d, ", r.Revs);
  line += DynamicItems(r);
  if (r.DelOffsetMode) line += DelOffsetsDescribe(r.WinEffects);
  // The full window description replaces the short WinCorrected flag; the delta offsets above are
  // independent of both.
  if (r.WinEffectsMode)
    line += WinEffectsDescribe(r.WinEffects);
  else if (r.WinCorrected)
    line += "WinCorrected=1, ";
  if (r.AutoSlit)
    line += StrPrintf("AutoSlit=%.0f, ", r.MaxSlit);
  else if (r.AutoSlitAvailable)
    line += StrPrintf("FixedSlit=%.0f, ", r.MaxSlit);
  line += PurgeItem();
  // Kind 5 adds the first user label, kind 8 adds both.
  if (set != nullptr && (set->stamp2Kind == 5 || set->stamp2Kind == 8))
    line += "User1=" + UserStampLabel[0] + ", ";
  if (set != nullptr && set->stamp2Kind == 8) line += "User2=" + UserStampLabel[1] + ", ";
  line += LineEnd();
  Finish(line);
}

// The set is ignored; the parameter keeps the signature equal to that of the ellipsometric line.
void MeasMethod_RTMethodLine(const MeasMethod& r, std::string& line, const DataSet* /*set*/) {
  line = "RTmethod[";
  line += StrPrintf("PolRT=%.2f, RevsRT=%d, ", r.UserPol, r.Revs);
  line += DynamicItems(r);
  // A slit of zero or less is left out instead of being recorded as a width.
  if (r.MaxSlit > 0) line += StrPrintf("SlitRT=%.0f, ", r.MaxSlit);
  if (r.AutoSlit) line += StrPrintf("AutoSlitMin=%.0f, ", r.MinSlit);
  if (r.InterleaveAvailable)
    line += r.Interleave ? StrPrintf("InterleaveTime=%.0f, ", r.InterleaveTime)
                         : std::string("Interleave=Off, ");
  if (r.AuxDetPresent) line += StrPrintf("AuxDet=%d, ", r.UseAuxDet);
  // A fitted but unused detector gives only "RefDet=0, "; the numerator item needs it in use.
  if (r.RefDetPresent) {
    line += StrPrintf("RefDet=%d, ", r.UseRefDet);
    if (r.UseRefDet) line += StrPrintf("AutoSlitNumerator=%d, ", r.AutoSlitNumerator);
  }
  line += PurgeItem();
  // These globals tell how the stored baseline was taken, which can differ from the live baseline
  // settings shown in the summary. The position is added only for a baseline on the sample at a
  // fixed X-Y.
  if (BaselineSample) {
    line +=
        StrPrintf("BaselineSample=%d, BaselineSampleAng=%.2f, ", BaselineSample, BaselineSampleAng);
    if (BaselineSampleXY)
      line += StrPrintf("BaselineSampleX=%.2f, BaselineSampleY=%.2f, ", BaselineSampleX,
                        BaselineSampleY);
  }
  line += LineEnd();
  Finish(line);
}
