/*
 * Steers the sample tilt stage until the reflected beam sits in the middle of a four-element
 * detector, or shows the readings while the operator moves the stage. TiltAlignment settles the
 * mode, stores it in the stage and calls TilterAlign, which reads the settings and runs one loop.
 * A full pass moves the compensating stages, takes a reading, turns it into position and
 * intensity, lets the state machine pick a tilt target, serves remote replies and keys, then
 * moves. AutoAdjustActive switches the state machine between passes, and its value 999 requests a
 * grid map. After the loop the stage position is kept or reverted.
 */
#include "hardware/measurement/align/tilt_align.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/motor_file.h"
#include "hardware/link/sys_init.h"
#include "data/data_set.h"
#include "graphs/graph_general.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/measurement/procedures/scan_record.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"
#include "remote/dde_args.h"

namespace {

// Tilt search states.
constexpr int kTiltManual = -111, kTiltRestart = -11, kTiltBackground = -10, kTiltMapWait = -3,
              kTiltMapStart = -2, kTiltMapping = -1, kTiltCoarse = 0, kTiltCoarseEntry = 1,
              kTiltFine = 10;

// The quad map's grid over the stage's two axes (one step for both).
struct TiltMap {
  // These bounds are placeholders: with a stage present TilterAlign replaces them by its travel
  // limits, then by the mapping settings, and last by the values of a remote command.
  double min[2] = {0, 0}, max[2] = {0, 0}, step = 0.1;
  double x = 0, y = 0;  // the grid point the stage was sent to
  // The search state to go back to when the map ends, so that a map requested in the middle of a
  // search does not lose its place.
  int savedState = kTiltFine;
};

// The map's data set emptied and described; the grid from its corner.
void TiltMapStart(TiltMap& m, double* targetX, double* targetY) {
  DataSet& set = ExpData[CurrentDataSlot];
  // A slot without storage is allocated first, because the lines below empty it and write its
  // description.
  if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
  DataSet_Delete(&set);
  set.mode = kModeXYScan;
  std::snprintf(set.comment, sizeof set.comment, "%s",
                "Auto-Tilt Quad-Map, 300=I, 400=IQx,IQy, 500=Qx,Qy, 600=X1,X2, 700=Y1,Y2");
  std::snprintf(set.methodLine, sizeof set.methodLine, "%s",
                "[Auto-Tilt Quad-Map, EllipsometerType=1]");
  DataChanged = 1;
  // The grid point and the stage target are set together. The next reading is recorded under m.x
  // and m.y, so the two must name the same place.
  m.x = *targetX = m.min[0];
  m.y = *targetY = m.min[1];
}

// The nine points of one grid position, each value as both Psi and Delta.
// The generator's last point and sample type are the user's: the record
// borrows them and puts them back.
void TiltMapRecord(const TiltMap& m, const double (&values)[9]) {
  // Codes and values pair by index, so this order must match the array built in the mapping state:
  // values[0], the intensity, goes out as 3000 and values[3], the detector's X, as 5000.
  static constexpr double kCodes[9] = {3000, 4000, 4001, 5000, 5001, 6000, 6001, 7000, 7001};
  PSG_Class* psg = CurrentPsg();
  const PsgPointResultRec kept = PsgPointResult;
  const int keptType = psg != nullptr ? psg->SampleType : 0;
  if (psg != nullptr) psg->SampleType = 0;
  for (int i = 0; i < 9; ++i) {
    PsgPointResultRec& r = PsgPointResult;
    // Each value starts from an empty record, so no field of the user's point or of the value
    // before it is carried into the map.
    r = PsgPointResultRec{};
    r.psi = r.delta = values[i];
    r.measured = 1;
    ScanRecordPoint(kCodes[i], 0, m.x, m.y, 1, 0, 0);
  }
  PsgPointResult = kept;
  if (psg != nullptr) psg->SampleType = keptType;
  // Runs once per grid position rather than once per map, so the data set is sorted and drawn
  // while the map is still growing.
  ExpDataSortAndGraph(CurrentDataSlot, 6019);
}

// Reads numbers over defaults: an absent key returns early, and sscanf stores just what it
// converts, so a caller's value survives both a missing and an unreadable entry. Callers therefore
// load the default into the variable first.
void TiltScan(const std::vector<std::string>& sections, const char* key, const char* format,
              double* a, double* b = nullptr) {
  const std::string t = HardwareCnfGetMergedS(sections, key, "");
  if (t.empty()) return;
  if (b != nullptr)
    std::sscanf(t.c_str(), format, a, b);
  else
    std::sscanf(t.c_str(), format, a);
}

// The point of the square spiral of side step after count unit moves from
// (0, 0): legs of 1, 1, 2, 2, 3, 3 ... moves, +x, +y, -x, -y, +x ...
void TiltSpiralPoint(int count, double step, double* x, double* y) {
  // Walks the path again from the centre on every call, so the point depends on count alone and
  // the caller keeps no more than a counter. Count 5 goes (1,0), (1,1), (0,1), (-1,1), (-1,0);
  // with step 0.3 the result is (-0.3, 0). Count 0 gives the centre.
  int px = 0, py = 0, leg = 1, dir = 0, done = 0;
  while (done < count) {
    for (int i = 0; i < leg && done < count; ++i, ++done) {
      if (dir == 0) ++px;
      if (dir == 1) ++py;
      if (dir == 2) --px;
      if (dir == 3) --py;
    }
    // The leg grows after each vertical run, which gives every length twice: one horizontal leg
    // and one vertical leg.
    if (dir == 1 || dir == 3) ++leg;
    dir = (dir + 1) % 4;
  }
  *x = px * step;
  *y = py * step;
}

// The margin of 0.001 makes a stage that stands at a travel limit count as outside. With limits -2
// and 2, a position of 1.9995 is already out, and this is how the spiral search notices that it
// has run out of room.
bool TiltInside(const SampleTilt_Class& t, double x, double y) {
  return t.min1 + 0.001 < x && x < t.max1 - 0.001 && t.min2 + 0.001 < y && y < t.max2 - 0.001;
}

// An error of the alignment: shown (the reply during a remote command) and
// kept as the procedure's stop.
void TiltError(AlignProcedure_Class& p, const std::string& text) {
  // The box gets the text as passed, while errorText gets the "Error:" prefix unless it is there
  // already. Setting errorStop ends the loop of TilterAlign at its next test, even where done has
  // been cleared again.
  ShowErrorBoxLoggedS(text);
  p.errorStop = 1;
  p.errorText = text.rfind("Error:", 0) == 0 ? text : "Error: " + text;
}

// The mean intensity of one reading with the rotated tilt position it was taken at, so that a good
// place can be returned to later.
struct TiltReading {
  double I = 0, x = 0, y = 0;
};

}  // namespace

TiltSearchSettings TiltSearchSettingsRead(const char* section) {
  TiltSearchSettings s;
  const std::vector<std::string> sec = {"SampleTilt", section};
  // Whole-number settings pass through a double because TiltScan reads doubles; the cast then cuts
  // off any fraction.
  double v = s.mode, w = 0;
  TiltScan(sec, "mode", "%lf", &v);
  s.mode = static_cast<int>(v);
  TiltScan(sec, "searchcoarse", "%lf", &s.coarse);
  // The clamp matters twice, since this value is both the spacing of the spiral and the largest
  // single correction in the fine state.
  s.coarse = std::clamp(s.coarse, 0.1, 0.4);
  TiltScan(sec, "searchfine", "%lf", &s.fine);
  TiltScan(sec, "searchsigmin", "%lf", &s.sigMin);
  s.sigMin = std::clamp(s.sigMin, 0.01, 1.0);
  TiltScan(sec, "searchsigtol", "%lf", &s.sigTol);
  s.sigTol = std::clamp(s.sigTol, 0.01, 0.5);
  TiltScan(sec, "searchfactors", "%lf", &s.gain);
  s.gain = std::clamp(s.gain, 0.5, 0.95);
  double r0 = s.revs[0], r1 = s.revs[1];
  TiltScan(sec, "searchrevs", "%lf %lf", &r0, &r1);
  // At least one revolution is kept for each of the two entries: the first is used during the
  // coarse search, the second for other readings.
  s.revs[0] = std::max(1, static_cast<int>(r0));
  s.revs[1] = std::max(1, static_cast<int>(r1));
  TiltScan(sec, "searchsigbase", "%lf", &s.sigBase);
  TiltScan(sec, "searchbackground", "%lf", &s.background);
  v = s.homeMode;
  TiltScan(sec, "searchhomemode", "%lf", &v);
  s.homeMode = static_cast<int>(v);
  const std::string xy = HardwareCnfGetMergedS(sec, "SearchXYCompensate", "");
  // A short list changes just its leading entries. The text "1 0.2" switches the compensation on
  // and sets the first factor to 0.2, while the other four keep their defaults.
  if (!xy.empty())
    std::sscanf(xy.c_str(), "%d %lf %lf %lf %lf %lf", &s.xyCompensate, &s.xyComp[0], &s.xyComp[1],
                &s.xyComp[2], &s.xyComp[3], &s.xyComp[4]);
  const std::string zc = HardwareCnfGetMergedS(sec, "SearchZCompensate", "");
  if (!zc.empty())
    std::sscanf(zc.c_str(), "%d %lf %lf %lf %lf %lf %lf", &s.zCompensate, &s.zComp[0], &s.zComp[1],
                &s.zComp[2], &s.zComp[3], &s.zComp[4], &s.zComp[5]);
  const std::string fast = HardwareCnfGetMergedS(sec, "searchfast", "");
  double f1 = 0, f2 = s.fastMax, f3 = s.fastConverged;
  // The first number is read but not used, and at least two are needed for a change. "0 20" sets
  // fastMax to 20 and leaves fastConverged at its default.
  if (!fast.empty() && std::sscanf(fast.c_str(), "%lf %lf %lf", &f1, &f2, &f3) >= 2) {
    s.fastMax = static_cast<int>(f2);
    s.fastConverged = static_cast<int>(f3);
  }
  // The value -999 marks a position that is not configured. TilterAlign moves to the background
  // position when both entries are above it.
  w = -999;
  v = -999;
  TiltScan(sec, "backgroundpos1", "%lf", &v);
  TiltScan(sec, "backgroundpos2", "%lf", &w);
  s.backgroundPos[0] = v, s.backgroundPos[1] = w;
  return s;
}

int TiltAlignment(HWND window, int probeMode, double* angle, int quiet) {
  SampleTilt_Class* stage = ActiveSampleTilt();
  // The stage's own mode is remembered because the field is borrowed for the run: TilterAlign
  // takes its mode from there, and the old value is put back afterwards.
  const int kept = stage != nullptr ? stage->searchMode : -1;
  int mode = kept;
  if (DDE_mode.load() != 0) DDE_GetInt(mode, "mode=");
  int fast = 0;
  if (DDE_mode.load() != 0) DDE_GetInt(fast, "fast=");
  // The order of these overrides decides conflicts. A fast request turns a remote mode into 3, but
  // a missing stage or a probe adjustment comes later and still forces -1.
  if (fast != 0) mode = 3;
  if (mode >= 0 && (stage == nullptr || !stage->present)) mode = -1;
  if (probeMode != 0) mode = -1;
  if (stage != nullptr) stage->searchMode = mode;
  int result = 0;
  {
    // The action lives in its own block, so it is closed before the stage's mode is restored and
    // the result returned.
    HardwareAction action("Tilt Alignment", 1, 0);
    HardwareStatusText("Preparing hardware ...");
    result = TilterAlign(window, probeMode, angle, quiet);
  }
  if (stage != nullptr) stage->searchMode = kept;
  return result;
}

int TilterAlign(HWND window, int probeMode, double* angle, int quiet) {
  AlignProcedure_Class* procedure = CurrentAlignProcedure();
  SampleTilt_Class* stage = ActiveSampleTilt();
  // Without a window or a procedure nothing has been changed yet, so the return needs no clean-up.
  if (window == nullptr || procedure == nullptr) return 0;
  AlignProcedure_Class& p = *procedure;
  p.window = window;
  p.errorStop = 0;
  p.errorText.clear();
  const bool remote = DDE_mode.load() != 0;
  int fast = 0;
  if (remote) DDE_GetInt(fast, "fast=");
  const TiltSearchSettings set =
      TiltSearchSettingsRead(stage != nullptr ? stage->section.c_str() : "SampleTilt");
  int fastMax = set.fastMax;
  if (remote) DDE_GetInt(fastMax, "fastcntmax=");
  AngleBase_Class* base = CurrentAngleBase();
  const double startAngle = base != nullptr ? base->AngleGet() : 0.0;
  if (angle != nullptr) *angle = startAngle;

  p.PrepareInstructions(probeMode);
  if (!p.instructions.empty() && quiet == 0 && !remote) {
    // An answer of 2 leaves before the base or the stages are moved. Quiet and remote runs skip
    // the question, as nobody may be there to answer it.
    if (ShowInfoBoxTitledS(p.instructions, 1, p.title) == 2) return 0;
  }
  HardwareTitleSet(p.title.c_str());
  HardwareStatusText(p.preparing);
  // The base is driven to the detector's own angle when one is configured; an angle of 0 leaves it
  // where it is. A nonzero return from AngleSet ends the run.
  if (p.quadType == 0 && base != nullptr && p.quadAngle > 0) {
    if (base->AngleSet(p.quadAngle, 0, 0) != 0) return 0;
  }
  p.opticsState = p.opticsRef = 999.0;
  p.ProbeModeCheck();
  const int mode = stage != nullptr ? stage->searchMode : -1;
  int result = 0;
  // With this set, the set-up below is skipped and the loop does not start, since it tests the
  // same two flags. Control still reaches the common ending, and the result stays 0.
  bool cancelled = HardCancelFlag.load() != 0 || p.errorStop != 0;

  int state = kTiltManual;
  int homed = 0;
  int spiral = 0, converged = 0, adjustments = 0;
  bool backgroundKnown = false, done = false;
  double backgroundLevel = set.sigBase >= 0 ? set.sigBase : 0.0;
  TiltReading best, lastGood;
  // Copied now because a converged search overwrites alignX and alignY; these copies are the place
  // to go back to when the search fails.
  double revertX = stage != nullptr ? stage->alignX : 0.0;
  double revertY = stage != nullptr ? stage->alignY : 0.0;
  // Where the compensation starts from: the Z stage's height and the tilt.
  ZStage_Class* zStage = ActiveZStage();
  const bool zCompensate = set.zCompensate != 0 && zStage != nullptr && zStage->present != 0 &&
                           stage != nullptr && !cancelled;
  const double startZ = zCompensate ? zStage->CurPos(1) : 0.0;
  const double startTiltX = stage != nullptr ? stage->GetPosRotated(1) : 0.0;
  const double startTiltY = stage != nullptr ? stage->GetPosRotated(2) : 0.0;
  Translator_Class* translator = ActiveTranslator();
  const bool xyCompensate =
      set.xyCompensate != 0 && translator != nullptr && stage != nullptr && !cancelled;
  const double startU1 = xyCompensate ? translator->uGetPos(1) : 0.0;
  const double startU2 = xyCompensate ? translator->uGetPos(2) : 0.0;
  int revs = set.revs[1];
  if (!cancelled) {
    p.DisplayBegin();
    if (stage != nullptr) {
      // A value of 1 means that no home move is wanted before the search. It is set by home mode
      // 2, by mode 1 on a stage already homed, and by any fast request.
      homed = set.homeMode == 2 || (set.homeMode == 1 && stage->homed != 0) || fast != 0 ? 1 : 0;
      if (remote && DDE_HasWord("nohome")) homed = 1;
      // Read after the bare word, so a number given with nohome= has the last say.
      if (remote) DDE_GetInt(homed, "nohome=");
    }
    if (stage == nullptr || mode < 0 || probeMode != 0) {
      AutoAdjustActive = 0;
      if (stage != nullptr) stage->MoveXY(stage->alignX, stage->alignY, 0);
      state = kTiltManual;
    } else if (mode == 0) {
      AutoAdjustActive = 0;
      stage->MoveXY(stage->alignX, stage->alignY, 0);
      state = kTiltManual;
    } else if (mode == 1) {
      AutoAdjustActive = 0;
      stage->MoveXY(stage->alignX, stage->alignY, 0);
      state = kTiltRestart;
    } else {
      AutoAdjustActive = 1;
      // A configured base signal lets the search try the fine state at the last alignment straight
      // away. backgroundKnown stays false, so the background is still measured if that try finds
      // too little light.
      if (set.sigBase >= 0) {
        stage->MoveXY(stage->alignX, stage->alignY, 0);
        state = kTiltFine;
      } else {
        // A failed home raises the cancel flag, which keeps the loop below from starting.
        if (homed == 0 && stage->Home(0) == 0) HardCancelFlag = 1;
        homed = 1;
        state = kTiltBackground;
      }
    }
    if (stage != nullptr && set.background >= 0) {
      backgroundKnown = true;
      backgroundLevel = set.background;
      stage->MoveXY(stage->alignX, stage->alignY, 0);
      // The comparison picks out the automatic start states: background (-10) becomes fine, while
      // manual (-111) and restart (-11) stay and wait for the operator.
      if (state > kTiltRestart) state = kTiltFine;
    }
    // A fast run starts from the last alignment and goes straight to corrections, with neither a
    // home nor a background reading first.
    if (stage != nullptr && fast != 0) {
      stage->MoveXY(stage->alignX, stage->alignY, 0);
      state = kTiltFine;
    }
    // A stored alignment at or beyond the travel limits is no place to return to, so zero replaces
    // it both in the stage and as the revert target.
    if (stage != nullptr && !TiltInside(*stage, revertX, revertY)) {
      revertX = revertY = 0.0;
      stage->alignX = stage->alignY = 0.0;
    }
    // Until a reading with enough light replaces it, the last good place is the old alignment, so
    // an early exit has somewhere valid to go.
    lastGood.x = revertX, lastGood.y = revertY;
    AlignKeysActive = 1;
    TiltAlignRunning = 1;
    TiltStepRequest = 0;
  }
  TiltMap map;
  if (stage != nullptr) {
    map.min[0] = stage->min1, map.max[0] = stage->max1;
    map.min[1] = stage->min2, map.max[1] = stage->max2;
    const std::vector<std::string> sec = {"SampleTilt", stage->section};
    TiltScan(sec, "mapping1", "%lf %lf %lf", &map.min[0], &map.max[0]);
    const std::string m1 = HardwareCnfGetMergedS(sec, "mapping1", "");
    double a = 0, b = 0;
    if (std::sscanf(m1.c_str(), "%lf %lf %lf", &a, &b, &map.step) < 3) map.step = 0.1;
    TiltScan(sec, "mapping2", "%lf %lf", &map.min[1], &map.max[1]);
  }
  if (remote && !cancelled) {
    // The plain name serves both axes and the numbered ones serve one each: mapmin=-1 sets both
    // lower bounds, while mapmin1=-1 sets the first alone. The numbered name is looked up when the
    // plain one is absent.
    if (!DDE_GetDouble(map.min[0], "mapmin=")) DDE_GetDouble(map.min[0], "mapmin1=");
    if (!DDE_GetDouble(map.max[0], "mapmax=")) DDE_GetDouble(map.max[0], "mapmax1=");
    if (!DDE_GetDouble(map.min[1], "mapmin=")) DDE_GetDouble(map.min[1], "mapmin2=");
    if (!DDE_GetDouble(map.max[1], "mapmax=")) DDE_GetDouble(map.max[1], "mapmax2=");
    DDE_GetDouble(map.step, "mapstep=");
    int domap = 0;
    // A remote map request is accepted from the automatic and restart states, not from the manual
    // one. The value 999 is picked up by the first pass of the loop.
    if ((state == kTiltBackground || state == kTiltRestart || state == kTiltFine) &&
        DDE_GetInt(domap, "domap=") && domap != 0)
      AutoAdjustActive = 999;
  }
  // A step that does not advance would never leave the grid.
  map.step = std::max(std::fabs(map.step), 0.0001);
  // The arrow keys jog the stages between readings: the tilt stage while
  // the adjustment is by hand, the Z stage and the translator whenever the
  // automatic adjustment is off. The hooks belong to this thread; keys that
  // arrive on another one are handed over.
  KBMove_Class* const tiltJog = CurrentTiltJog();
  KBMove_Class* const zJog = CurrentZStageJog();
  KBMove_Class* const trJog = CurrentTranslatorJog();
  if (!cancelled) {
    if (tiltJog != nullptr) tiltJog->InitTilt(0, nullptr, window);
    if (zJog != nullptr) zJog->InitZStage(0, nullptr, window);
    if (trJog != nullptr) trJog->InitTranslator(0, nullptr, window);
  }
  int previousAuto = AutoAdjustActive.load();

  double curX = 0, curY = 0;
  int currentAuto = previousAuto;
  while (!done && HardCancelFlag.load() == 0 && p.errorStop == 0 && notinitall() == 0) {
    // Counts as a result from the first pass on, and goes back to 0 if the ending reverts the
    // stage.
    result = 1;
    // The background move is made here, before the reading, so the intensity taken in this pass
    // belongs to the background position. The move at the end of the pass leaves this state out
    // for the same reason.
    if (stage != nullptr && state == kTiltBackground) {
      if (homed == 0 && stage->Home(0) == 0) HardCancelFlag = 1;
      homed = 1;
      // Without a configured background position the background is read
      // where the home left the stage, at the end of its travel.
      if (set.backgroundPos[0] > -999 && set.backgroundPos[1] > -999)
        stage->MoveXY(set.backgroundPos[0], set.backgroundPos[1], 0);
    }
    curX = stage != nullptr ? stage->GetPosRotated(1) : 0.0;
    curY = stage != nullptr ? stage->GetPosRotated(2) : 0.0;
    double targetX = curX, targetY = curY;
    if (xyCompensate) {
      // The tilt moves the beam's spot along the sample by the tilt change
      // times the lever L (the sample's estimated thickness and K1): the
      // translator follows.
      const double* K = set.xyComp;
      // The offsets are taken from the position at the start, not from the last pass, so rounding
      // does not build up and a tilt back to the start brings the translator back too.
      const double d1 = curX - startTiltX, d2 = curY - startTiltY;
      const double thick = zStage != nullptr ? zStage->thickness : 0.0;
      const double L = thick * 0.1 + K[0];
      const double rad = 3.14159265358979323846 / 180.0;
      // With the default factors, thickness 0 and a tilt change of 1 degree on the first axis, L
      // is 0.11 and dX is 0.11 * 0.01745, about 0.0019.
      const double dX = (d1 * K[1] + d2 * K[2]) * L * rad;
      const double dY = (d1 * K[3] + d2 * K[4]) * L * rad;
      translator->uMoveTo(startU1 + dX, startU2 + dY, 0);
    }
    if (zCompensate) {
      // The tilt turns the surface about the translator's position: the Z
      // stage follows by the tilt change times the lever (M1, M2 the pivot).
      const double* M = set.zComp;
      Translator_Class* tr = ActiveTranslator();
      const double t1 = tr != nullptr ? tr->aGetPos(1) : 0.0;
      const double t2 = tr != nullptr ? tr->aGetPos(2) : 0.0;
      const double d1 = curX - startTiltX, d2 = curY - startTiltY;
      const double rad = 3.14159265358979323846 / 180.0;
      // The lever is the distance from the pivot, so a sample position at the pivot needs no
      // height change. With the default factors, a first-axis change of 0.1 and t1 = 5, dZ1 is 0.1
      // * 5 * 0.01745 * 10, about 0.087.
      const double dZ1 = (d2 * M[3] + d1 * M[2]) * (t1 - M[0]) * rad * 10;
      const double dZ2 = (d2 * M[5] + d1 * M[4]) * (t2 - M[1]) * rad * 10;
      zStage->Move(startZ + dZ1 + dZ2, zStage->CurPos(2), 0);
      zStage->NewAlignPos(0, 0);
    }
    // This procedure type takes the revolutions chosen by the previous pass and reports failure by
    // returning 0, which leaves the loop.
    if (auto* drux = dynamic_cast<DruxAlignProcedure_Class*>(&p)) {
      drux->revs1 = revs;
      // The switch is sampled before the reading is taken, so currentAuto tells under which
      // setting the reading was made even if the flag changes meanwhile.
      currentAuto = AutoAdjustActive.load();
      if (drux->ReadQuad() == 0 || notinitall() != 0) break;
    } else {
      currentAuto = AutoAdjustActive.load();
      p.QuadAcquire();
      // A lost link ends the search as the family's own reading does.
      if (notinitall() != 0) break;
    }
    p.DrawIntensityBars();
    // Quad arithmetic: an element pair that reads exactly 0 counts as
    // 0.0001, so a dark detector gives finite positions.
    const double* e = p.quad;
    auto nonzero = [](double v) { return v == 0.0 ? 0.0001 : v; };
    const double s02 = nonzero(e[0] + e[2]), s13 = nonzero(e[1] + e[3]);
    const double s12 = nonzero(e[1] + e[2]), s30 = nonzero(e[3] + e[0]);
    // X compares elements 1 and 3 with 0 and 2; Y compares 3 and 0 with 1 and 2. Readings 1, 2, 3,
    // 2 at scale 1 give pairs of 4 and 4, so X is 0, and of 5 and 3, so Y is -2/8 = -0.25.
    double X = p.scale * (s13 - s02) / (s02 + s13);
    double Y = p.scale * (s30 - s12) / (s12 + s30);
    // The unshaped values are kept for the corrections; the shaping below changes just what is
    // displayed, logged and mapped.
    const double linX = X, linY = Y;
    if (p.focusing != 0 && p.scale2 != 0) {
      // The ratio of the scales becomes an exponent. Scale 1 with scale2 2 gives 0.5, which turns
      // a ratio of 0.25 into 0.5 and so spreads readings near the centre; copysign keeps the side.
      const double power = p.scale / p.scale2;
      auto shape = [power](double v) { return std::copysign(std::pow(std::fabs(v), power), v); };
      X = shape((s13 - s02) / (s02 + s13));
      Y = shape((s30 - s12) / (s12 + s30));
    }
    p.crossX = X, p.crossY = Y;
    p.intensity = (e[0] + e[1] + e[2] + e[3]) * 0.25;
    p.statusLine.clear();
    p.diagLine.clear();
    p.StatusLine();
    revs = set.revs[1];
    TiltReading now{p.intensity, curX, curY};
    // An adjustment in progress makes an earlier background reading stale, so the next coarse
    // search measures it again.
    if (p.adjusting != 0) backgroundKnown = false;
    const double I = p.intensity;
    // Y is turned over here so that a positive Qy asks for a positive move of the stage's second
    // axis.
    const double Qx = 100 * linX, Qy = -100 * linY;
    std::string suffix;
    // In this branch the state machine stands still and the pass is for display, so a search that
    // is switched off keeps its state.
    if (AutoAdjustActive.load() == 0 || p.adjusting != 0) {
      if (probeMode != 0)
        suffix = "  Adjust input focusing probe tilt knobs.";
      else if (mode >= 0)
        suffix = StrPrintf("  Manual (Use Arrow Keys): %.3f,%.3f m(%.3f,%.3f) ", curX, curY,
                           stage != nullptr ? stage->CurPos(1) : 0.0,
                           stage != nullptr ? stage->CurPos(2) : 0.0);
    } else {
      suffix = StrPrintf("  Auto: %.3f,%.3f (%.3f,%.3f,%d)", curX, curY,
                         stage != nullptr ? stage->CurPos(1) : 0.0,
                         stage != nullptr ? stage->CurPos(2) : 0.0, state);
      if (AutoAdjustActive.load() == 999) {
        AutoAdjustActive = 1;
        // A second request during a map restarts the grid but keeps the state saved by the first,
        // since saving a map state would make the map return to itself.
        if (state != kTiltMapWait && state != kTiltMapping) map.savedState = state;
        state = kTiltMapStart;
      }
      switch (state) {
        case kTiltMapWait:
          // Waits until two readings in a row share the same optics state, then starts the map
          // afresh; opticsRef holds the state of the previous pass.
          if (p.opticsState != p.opticsRef) break;
          [[fallthrough]];
        case kTiltMapStart:
          TiltMapStart(map, &targetX, &targetY);
          state = kTiltMapping;
          break;
        case kTiltMapping: {
          suffix += "  (Mapping)";
          // Points taken under different optics settings do not belong in one map, so a change
          // gives up the grid and goes to the waiting state.
          if (p.opticsState != p.opticsRef) {
            state = kTiltMapWait;
            break;
          }
          const double values[9] = {I,          I * Qx * 0.01, I * Qy * 0.01, X,         -Y,
                                    s02 * 0.01, s13 * 0.01,    s12 * 0.01,    s30 * 0.01};
          TiltMapRecord(map, values);
          map.x += map.step;
          // The small allowance keeps the last column when repeated adding leaves x slightly above
          // the limit. From -0.1 to 0.1 in steps of 0.1 a row has three points, and the fourth x
          // wraps round to the next row.
          if (map.x > map.max[0] + 1e-9) {
            map.x = map.min[0];
            map.y += map.step;
          }
          if (map.y > map.max[1] + 1e-9) {
            state = map.savedState;
            done = true;
            if (stage != nullptr) stage->MoveXY(stage->alignX, stage->alignY, 0);
            break;
          }
          targetX = map.x, targetY = map.y;
          break;
        }
        case kTiltBackground:
          // A reading taken while the adjustment was switched on may not
          // have stood at the background position.
          if (currentAuto != previousAuto) break;
          backgroundLevel = I;
          backgroundKnown = true;
          state = kTiltFine;
          targetX = stage != nullptr ? stage->alignX : 0.0;
          targetY = stage != nullptr ? stage->alignY : 0.0;
          break;
        // Reached when the operator switches the adjustment on again: a background that is still
        // valid goes straight to the corrections, otherwise it is measured first.
        case kTiltRestart: state = backgroundKnown ? kTiltFine : kTiltBackground; break;
        case kTiltCoarse:
        case kTiltCoarseEntry:
          suffix += "  (Coarse Search)";
          revs = set.revs[0];
          if (currentAuto != previousAuto) {
            // Switched on by hand: the spiral starts again from its centre.
            targetX = targetY = 0.0;
            break;
          }
          if (I > best.I) best = now;
          // The test for leaving the spiral is stricter than the one for staying in the fine
          // state, so a weak signal does not bounce between the two. With background 0.02 and the
          // default tolerances, the spiral needs more than 0.18, the fine state more than 0.072.
          if (I > 3 * set.sigTol + 1.5 * backgroundLevel && I > 2 * set.sigMin) {
            state = kTiltFine;
          } else if (stage != nullptr && TiltInside(*stage, curX, curY)) {
            // The first pass goes to the current spiral point without counting. A search that lost
            // the light after leaving the spiral thus resumes at the point it had reached, and a
            // new one visits the centre before the first step.
            if (state == kTiltCoarseEntry)
              state = kTiltCoarse;
            else
              ++spiral;
            TiltSpiralPoint(spiral, set.coarse, &targetX, &targetY);
          } else {
            if (best.I > set.sigMin) lastGood = best;
            AutoAdjustActive = 0;
            state = kTiltRestart;
            done = true;
            TiltError(p, "Insufficient intensity for Auto Alignment.");
            spiral = 0;
          }
          break;
        case kTiltFine: {
          // The first reading after switching on takes one off the count, so an alignment that had
          // already converged has to prove itself once more.
          if (currentAuto != previousAuto) converged = std::max(converged - 1, 0);
          if (I > 1.1 * backgroundLevel + set.sigTol && I > set.sigMin) {
            lastGood = now;
            // The gain sets the step and the 0.0015 factor its ceiling: X = 0.2 gives Qx = 20, a
            // step of 0.015 at gain 0.75 and a ceiling of 0.03.
            double dx = Qx * set.gain * 0.001, dy = Qy * set.gain * 0.001;
            double lx = Qx * 0.0015, ly = Qy * 0.0015;
            if (p.focusing != 0) {
              dx *= p.focusFactor, dy *= p.focusFactor, lx *= p.focusFactor, ly *= p.focusFactor;
            }
            const double E = set.fine * p.edgeFactor1;
            if (p.edgeFactor2 > 0 && E > 0) {
              // Steps beyond E are enlarged by a power law that meets the plain step at E. With E
              // = 0.002 and edgeFactor2 = 1, a step of 0.015 becomes 0.002 * 7.5 squared = 0.1125,
              // which the clamps below bring back to 0.03.
              auto boost = [&](double u) {
                return std::fabs(u) > E
                           ? std::copysign(E * std::pow(std::fabs(u) / E, p.edgeFactor2 + 1), u)
                           : u;
              };
              dx = boost(dx), dy = boost(dy);
            }
            dx = std::clamp(dx, -std::fabs(lx), std::fabs(lx));
            dy = std::clamp(dy, -std::fabs(ly), std::fabs(ly));
            // The second limit is fixed rather than proportional: no single correction goes
            // further than one spiral step on either axis.
            dx = std::clamp(dx, -set.coarse, set.coarse);
            dy = std::clamp(dy, -set.coarse, set.coarse);
            // The stage's X follows the detector's X, its Y the detector's
            // turned Y: the corrections move the spot toward the centre.
            if (std::fabs(dx) < set.fine && std::fabs(dy) < set.fine) {
              spiral = 0;
              ++converged;
              if (converged >= p.testNum || (fast != 0 && converged >= set.fastConverged)) {
                if (stage != nullptr) {
                  // The last small correction is still carried out, and the alignment is then read
                  // back from the stage, so the stored position is the one reached and not the one
                  // asked for.
                  stage->MoveXY(curX + dx, curY + dy, 0);
                  stage->alignX = stage->GetPosRotated(1);
                  stage->alignY = stage->GetPosRotated(2);
                  curX = stage->alignX, curY = stage->alignY;
                }
                dx = dy = 0;
                done = true;
                // A fast run may finish with fewer confirmations; raising the count keeps the
                // ending from treating it as a search that had not converged.
                if (fast != 0) converged = p.testNum;
              }
            } else {
              // A correction that is too large takes one off the count instead of clearing it, so
              // a single noisy reading does not throw away all progress.
              converged = std::max(converged - 1, 0);
            }
            targetX = curX + dx, targetY = curY + dy;
          } else {
            // Bit 2 of the fast value allows a search. With fast=1 a weak signal ends the run
            // here, while fast=2 or 3 goes on to the spiral.
            if (fast != 0 && (fast & 2) == 0) {
              if (best.I > set.sigMin) lastGood = best;
              AutoAdjustActive = 0;
              done = true;
              TiltError(p, "Insufficient intensity for Fast Auto Tilt Alignment.");
              spiral = 0;
            }
            converged = 0;
            state = kTiltCoarseEntry;
            if (stage != nullptr && homed == 0) {
              if (stage->Home(0) == 0) HardCancelFlag = 1;
              homed = 1;
            }
          }
          break;
        }
        default: break;
      }
    }
    // Catches a coarse search about to begin without a background level, whose threshold depends
    // on it. Setting the target to the current position cancels this pass's move, and the next
    // pass goes to the background position.
    if ((state == kTiltCoarse || state == kTiltCoarseEntry) && !backgroundKnown &&
        set.background < 0 && !done) {
      targetX = curX, targetY = curY;
      state = kTiltBackground;
      revs = set.revs[1];
    }
    p.diagLine += suffix;
    HardwareStatusText(p.statusLine + std::string(41, ' ') + "\n" + p.diagLine +
                       std::string(41, ' '));
    if (remote) {
      DDE_Return = p.statusLine + "," + p.diagLine + StrPrintf(", Mode=%i", mode);
      if (DDE_HasWord("report")) {
        DDE_Status = DDE_Return;
        DDE_PostDynamicData();
      }
    }
    p.DrawCrosshair();
    // A remote command that wants neither display nor reports gets one reading and its reply, then
    // leaves.
    if (remote && DDE_HasWord("nodisplay") && !DDE_HasWord("report")) break;
    if (fast != 0 && (fast & 2) == 0 && !done) {
      // Counts passes, converged ones included, so the limit covers readings as well as moves.
      if (++adjustments >= fastMax) {
        AutoAdjustActive = 0;
        done = true;
        state = kTiltRestart;
        TiltError(p, StrPrintf("Fast Auto Tilt Alignment did not converge within %d adjustments.",
                               adjustments));
      }
    }
    // In these two modes a local run does not end at convergence: the adjustment switches off and
    // the display goes on until the operator ends it. Remote runs and higher modes leave the loop.
    if (done && (mode == 1 || mode == 2) && !remote) {
      done = false;
      AutoAdjustActive = 0;
    }
    if (tiltJog != nullptr || zJog != nullptr || trJog != nullptr) {
      KBMoveTakeHandedKeys();
      // An arrow key the tilt jog took stops the automatic adjustment: the
      // operator has taken the stage over.
      if (tiltJog != nullptr && AutoAdjustActive.load() != 0 &&
          (tiltJog->pending1 != 0 || tiltJog->pending2 != 0))
        AutoAdjustActive = 0;
      const bool automatic = AutoAdjustActive.load() != 0;
      if (tiltJog != nullptr) tiltJog->Tick(0, automatic || mode < 0 ? 1 : 0);
      if (zJog != nullptr) zJog->Tick(0, automatic ? 1 : 0);
      if (trJog != nullptr) trJog->Tick(0, automatic ? 1 : 0);
      // The mode key switches the automatic adjustment (a map request
      // stays).
      if (tiltJog != nullptr && tiltJog->joystickRequest != 0) {
        tiltJog->joystickRequest = 0;
        if (mode >= 1 && AutoAdjustActive.load() != 999)
          AutoAdjustActive = AutoAdjustActive.load() != 0 ? 0 : 1;
      }
    }
    // Replaces a target the search may have chosen earlier in this pass. Without it, switching the
    // adjustment off would still be followed by one automatic move against the operator's jog.
    if (AutoAdjustActive.load() == 0 && mode >= 0 && stage != nullptr) {
      targetX = stage->GetPosRotated(1), targetY = stage->GetPosRotated(2);
    }
    if (stage != nullptr && state != kTiltBackground && !done &&
        (targetX != curX || targetY != curY)) {
      // A refused move alone does not end the loop; it ends when the initialization is lost as
      // well.
      if (stage->MoveXY(targetX, targetY, 0) == 0 && notinitall() != 0) break;
    }
    p.opticsRef = p.opticsState;
    // Stores the value sampled before the reading, not the flag as it is now, so a switch made by
    // a key during this pass shows up as a change in the next.
    previousAuto = currentAuto;
    // The angle step a key posted is not applied: no attachment setting
    // says how this base takes it. A stale request must not outlive the
    // reading it was meant for.
    TiltStepRequest = 0;
    WaitWithMessages(20);
  }

  // The end: on every way out the stage's alignment position is kept and
  // the procedure's optics are put back.
  for (KBMove_Class* jog : {tiltJog, zJog, trJog})
    if (jog != nullptr) jog->UnHook();
  const bool lostInit = notinitall() != 0;
  if (stage != nullptr && !lostInit) {
    // Leaving with the adjustment still on means the search was cut short, so the stage goes to
    // the last place with enough light. A finished run stays where it is.
    if (AutoAdjustActive.load() != 0 && !done) stage->MoveXY(lastGood.x, lastGood.y, 0);
    if (mode >= 2)
      LogMessage(StrPrintf("Auto Sample-Tilt: stage=%.3f,%.3f, quad-det=%.3f,%.3f, quad-sig=%.3f",
                           stage->GetPosRotated(1), stage->GetPosRotated(2), 100 * p.crossX,
                           -100 * p.crossY, p.intensity)
                     .c_str());
  }
  TiltAlignRunning = 0;
  AlignKeysActive = 0;
  if (stage != nullptr && !lostInit) {
    // Manual and restart states end as they stand; a search that had not
    // found its place goes back to where the last alignment left the stage.
    bool revert = state >= kTiltBackground && state <= kTiltCoarseEntry;
    if (state == kTiltFine && converged < p.testNum) {
      if (AutoAdjustActive.load() != 0)
        revert = true;
      else
        ShowInfoBox(
            "Auto Align interrupted.  Alignment may be inaccurate if manual adjustments were not "
            "completed.");
    }
    if (revert) {
      ShowInfoBox("Reverting to last alignment position.");
      stage->MoveXY(revertX, revertY, 0);
      result = 0;
      // The translator and the Z stage followed the tilt during the search, so they must go back
      // with it or the beam would stand off the old spot.
      if (xyCompensate) translator->uMoveTo(startU1, startU2, 0);
      if (zCompensate) {
        zStage->Move(startZ, zStage->CurPos(2), 0);
        zStage->NewAlignPos(0, 0);
      }
    }
    // Done for kept and reverted positions alike, and saved after the stage has made its last
    // move.
    stage->NewAlignPos(0);
    SaveCal();
  }
  AutoAdjustActive = 0;
  p.DisplayEnd();
  if (lostInit) {
    // Where the stage stands is no longer known: every move waits for a home.
    if (stage != nullptr) stage->positionState = kTiltPosInvalid;
    TiltError(p, "Error: Tilt align lost hardware initialization.");
  }
  p.AcquireEnd();
  if (angle != nullptr) *angle = base != nullptr ? base->AngleGet() : startAngle;
  // Puts the error in front of the last reading's reply. rfind from position 0 tests the beginning
  // only, so a reply that already starts with the error is not given it twice.
  if (remote && !p.errorText.empty() && DDE_Return.rfind(p.errorText, 0) != 0)
    DDE_Return = p.errorText + "  " + DDE_Return;
  return result;
}
