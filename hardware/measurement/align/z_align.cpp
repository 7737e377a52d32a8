/*
 * Finds the stage height with the strongest alignment signal, by an automatic search or while the
 * operator adjusts by hand. ZStageAlign reads the settings and then loops: it measures at the
 * current height, passes the signal to ZSearch and moves to the target left there. ZSearch is a
 * state machine that shares its progress with the loop through AutoAlignState: a coarse sweep or a
 * fast climb from the stored position brackets the peak, and three-point climbs or interval cuts
 * narrow it. Finish and ZError end the loop through the done and errorStop flags. The settings
 * must be final before the ZSearch is built, because it keeps a reference to them.
 */
#include "hardware/measurement/align/z_align.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
#include "hardware/mono/mono.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/psg/psg_point_result.h"
#include "remote/dde_args.h"

namespace {

// Climb states.
constexpr int kZMapStart = -2, kZMapping = -1;
// States 1 to 3 must stay consecutive: the three-point climb uses state - 1 as its array index and
// steps through them with an increment, so state 2 has no name of its own.
constexpr int kZCoarse = 0, kZClimb1 = 1, kZClimb3 = 3, kZLowerEdge = 4, kZUpperEdge = 5,
              kZWidth = 6, kZCentre = 7, kZBracket = 20, kZFastStart = 30, kZFastFirst = 31,
              kZFastRising = 32, kZFastFlat = 33, kZFastFalling = 34, kZFastCoarse = 36;

// The outputs must hold their defaults on entry: a missing key returns early, and sscanf leaves
// untouched the numbers it cannot parse.
void ZScan(const std::vector<std::string>& sections, const char* key, const char* format, double* a,
           double* b = nullptr) {
  const std::string t = HardwareCnfGetMergedS(sections, key, "");
  if (t.empty()) return;
  if (b != nullptr)
    std::sscanf(t.c_str(), format, a, b);
  else
    std::sscanf(t.c_str(), format, a);
}

// Accepts text with or without the "Error: " prefix. The box shows it without, errorText keeps it
// with, so "Problem configuring" is stored as "Error: Problem configuring". Setting errorStop is
// what ends the measuring loop.
void ZError(AutoAlignState& a, const std::string& text) {
  ShowErrorBoxLoggedS(text.rfind("Error: ", 0) == 0 ? text.substr(7) : text);
  a.errorStop = 1;
  a.errorText = text.rfind("Error:", 0) == 0 ? text : "Error: " + text;
}

// The search over one object and the stage, reading by reading.
class ZSearch {
 public:
  // Keeps references to the state, stage and settings, so they must outlive the search. The limits
  // taken here serve MapOptions, and Step refreshes them for the readings that follow.
  ZSearch(AutoAlignState& a, ZStage_Class& z, const ZSearchSettings& s, double start)
      : a_(a), z_(z), s_(s), start_(start) {
    lo_ = z.AllowedMin();
    hi_ = z.AllowedMax();
  }

  // The bracket step: the climb state's target, or a three-point climb
  // from the best when the bracket does not hold a peak.
  void BracketStep(bool checkDone) {
    // climbTarget is normally kZBracket, but a remote command or a lost bracket can set another
    // state. The target below the best position is then the one that stays in force.
    a_.climbState = a_.climbTarget;
    a_.step = std::max(a_.step * s_.shrink, s_.fine);
    a_.target = std::max(a_.bestPos - a_.step, z_.min1);
    if (a_.climbTarget != kZBracket) return;
    // A usable bracket has a middle no lower than either end and at least one fine step of room on
    // both sides. Otherwise interval cuts could settle on a slope, so the three-point climb takes
    // over.
    if (a_.middleSig < a_.highSig || a_.middleSig < a_.lowSig || a_.high - a_.low < s_.fine ||
        a_.middle - a_.low < s_.fine || a_.high - a_.middle < s_.fine) {
      a_.climbState = kZClimb1;
      return;
    }
    // The next reading cuts the longer side at the golden-section fraction. With low 1, middle 2
    // and high 4, the far end is 4 and the target is 2 + 2 * 0.382 = 2.764.
    const double far =
        std::fabs(a_.middle - a_.low) < std::fabs(a_.high - a_.middle) ? a_.high : a_.low;
    a_.target = a_.middle + (far - a_.middle) * 0.382;
    if (checkDone && std::fabs(a_.high - a_.middle) < s_.fine + a_.smallestMove &&
        std::fabs(a_.middle - a_.low) < s_.fine + a_.smallestMove)
      Finish(a_.middle);
  }

  // Moves the stage itself, because the loop makes no further move once done is set. It overwrites
  // position, target and bestPos together, so a message that quotes the old values must be built
  // before this call.
  void Finish(double at) {
    a_.position = a_.target = a_.bestPos = at;
    z_.Move(at, z_.CurPos(2), 0);
    a_.done = 1;
  }

  // Sets only the error, not a height, so the callers run Finish first. A bestSignal of -1 in the
  // message means that no reading exceeded the minimum.
  void NoIntensity() {
    ZError(a_, StrPrintf("Error: Insufficient intensity for Auto Alignment of Sample "
                         "Z-Stage.  (%.3g<%.3g, ss=%d) ",
                         a_.bestSignal, a_.minSignal, a_.climbState));
  }

  // Light found: the fast search may follow it over the whole travel (with
  // probes, over their depth below the top).
  void WidenFastRange() {
    a_.fastLow = a_.probesInstalled != 0 ? std::max(z_.min1, hi_ - z_.focusSpan) : z_.min1;
    a_.fastHigh = std::min(z_.max1, hi_);
  }

  // The first reading after the automatic search was switched on by hand:
  // the search starts afresh around what it knew, since the stage may have
  // been jogged anywhere meanwhile. False for the states that step as usual.
  bool FreshStart() {
    // The current reading is not evaluated in the states handled here; they only choose a new
    // target. Returning false makes the caller run Step with that same reading.
    const double C = s_.coarse;
    switch (a_.climbState) {
      case kZCoarse:
      case kZFastCoarse:
        // Backs up two coarse steps from the last swept height, so the sweep passes again over
        // ground it may have left half examined.
        a_.cursor -= 2 * C;
        a_.target = std::max(a_.cursor, z_.min1);
        return true;
      case 1:
      case 2:
      case 3: a_.climbState = kZClimb1; break;
      case kZLowerEdge:
      case kZUpperEdge:
      case kZBracket: break;
      // Centring depends on the signal of its previous step, which no longer fits after a jog, so
      // it goes back to narrowing the peak.
      case kZCentre: a_.climbState = a_.climbTarget; break;
      case kZFastStart:
      case kZFastFirst:
      case kZFastRising:
      case kZFastFlat:
      case kZFastFalling:
        a_.climbState = kZFastStart;
        a_.step = s_.fine;
        a_.target = a_.lastGood;
        return true;
      default: return false;
    }
    // Starting one coarse step below the best makes a three-point climb read bestPos - C, bestPos
    // and bestPos + C. The target may lie beyond the travel here; the loop clamps it before
    // moving.
    a_.step = C;
    a_.target = a_.bestPos - C;
    return true;
  }

  // The fast coarse climb reached the top of its range.
  void FastCoarseAtEnd(double sig) {
    // Bit 2 of fast decides whether a failed fast search carries on as an ordinary one. With no
    // light and the bit set, the sweep restarts over the wider range; with the bit clear, the
    // search ends with an error whether or not light was found.
    const bool found = a_.bestSignal >= a_.minSignal;
    const bool keepOn = (a_.fast & 2) != 0;
    if (!found && keepOn) {
      WidenFastRange();
      // Clearing fast also switches off the reading limit in FastGivesUp and lets the later
      // bracket end in a fine climb.
      a_.fast = 0;
      a_.climbState = kZCoarse;
      a_.target = a_.fastLow;
    } else if (!found) {
      Finish(start_);
      NoIntensity();
    } else if (!keepOn) {
      // The text is built before Finish, which would replace the target that shows where the edge
      // was met.
      const std::string text = StrPrintf(
          "Error: Fast Auto Alignment of Sample Z-Stage at edge of search range at %.3fmm.  "
          "Moving to max-intensity or last-alignment position at %.3fmm. "
          "(state=0,%d,%.3fmm,%.5f)",
          a_.target, a_.lastGood, kZFastCoarse, a_.fastHigh, a_.smallestMove);
      a_.lastGood = a_.bestPos;
      Finish(a_.bestPos);
      ZError(a_, text);
    } else {
      EnterClimb(sig);
    }
  }

  // States 31 to 34: the fast climb with growing steps, rising, flat or
  // falling against the bracket's middle.
  void FastClimb(double pos, double sig) {
    // Signals are compared with the bracket's middle, not with the previous reading. With
    // middleSig 0.50 and a tolerance of 0.03, above 0.53 is rising, above 0.47 up to 0.53 is
    // level, and 0.47 or less is falling. The level flag is also true while rising, so the rising
    // test must come first.
    const double U = s_.sigTolFast, G = s_.fastGrow;
    const int state = a_.climbState;
    if (sig > a_.bestSignal && sig > a_.minSignal) {
      a_.bestSignal = sig;
      a_.bestPos = a_.cursor = a_.lastGood = pos;
    }
    const bool rising = sig > a_.middleSig + U;
    const bool level = sig > a_.middleSig - U;
    // The growing step is capped at the coarse step, so a long slope is crossed quickly without
    // striding past a peak by more than that.
    auto grow = [&] { a_.step = std::min(a_.step * G, s_.coarse); };
    auto middleHere = [&] { a_.middle = pos, a_.middleSig = sig; };
    switch (state) {
      case kZFastFirst:
        if (rising) {
          a_.climbState = kZFastRising;
          middleHere();
          a_.high = pos, a_.highSig = sig;
          a_.lastGood = pos;
          a_.target = pos + a_.step;
        } else {
          // No rise on the first step up. A level signal goes on upward with a larger step. A
          // falling one turns below the start, which low still holds because kZFastStart put all
          // three bracket points there.
          a_.high = pos, a_.highSig = sig;
          if (level) {
            grow();
            a_.climbState = kZFastFlat;
            a_.target = pos + a_.step;
          } else {
            a_.climbState = kZFastFalling;
            a_.target = a_.low - a_.step;
          }
        }
        break;
      case kZFastRising:
        if (rising) {
          // While the signal rises the bracket moves along with it: the old middle becomes the
          // lower end and this reading is both middle and high until a later one closes the upper
          // side.
          a_.low = a_.middle, a_.lowSig = a_.middleSig;
          middleHere();
          a_.high = pos, a_.highSig = sig;
          a_.lastGood = pos;
        } else {
          // A level reading moves only the upper end, so the middle stays at the last clear rise.
          // A real fall closes the bracket and hands over to the interval cuts.
          a_.high = pos, a_.highSig = sig;
          if (!level) {
            BracketStep(true);
            return;
          }
        }
        grow();
        a_.target = pos + a_.step;
        break;
      case kZFastFlat:
        if (rising) {
          a_.climbState = kZFastRising;
          a_.low = a_.middle, a_.lowSig = a_.middleSig;
          middleHere();
          a_.high = pos, a_.highSig = sig;
          a_.lastGood = pos;
          a_.target = pos + a_.step;
        } else if (level) {
          a_.high = pos, a_.highSig = sig;
          grow();
          a_.target = pos + a_.step;
        } else {
          // The plateau ended in a drop, so the search turns back below its start. The start
          // becomes the middle and this reading the upper end.
          a_.climbState = kZFastFalling;
          a_.middle = a_.low, a_.middleSig = a_.lowSig;
          a_.high = pos, a_.highSig = sig;
          a_.target = a_.low - a_.step;
        }
        break;
      default:  // falling: the peak lies below the start
        if (rising) {
          // Mirror image of the rising state: going down, the old middle becomes the upper end and
          // low follows the readings.
          a_.high = a_.middle, a_.highSig = a_.middleSig;
          middleHere();
          a_.low = pos, a_.lowSig = sig;
          a_.lastGood = pos;
        } else {
          a_.low = pos, a_.lowSig = sig;
          if (!level) {
            BracketStep(true);
            return;
          }
        }
        grow();
        a_.target = pos - a_.step;
        break;
    }
    a_.target = std::clamp(a_.target, a_.fastLow, a_.fastHigh);
    if (state == kZFastFirst || a_.done != 0) return;
    const double sm = a_.smallestMove;
    // The climb is stuck when the clamped target is where the stage already stands and that place
    // is an end of the range. Without this test the loop would measure the same height again and
    // again.
    if (std::fabs(a_.target - pos) >= sm ||
        (std::fabs(a_.target - a_.fastLow) >= sm && std::fabs(a_.target - a_.fastHigh) >= sm))
      return;
    const int now = a_.climbState;
    const double end = now == kZFastFalling ? a_.fastLow : a_.fastHigh;
    const std::string head = StrPrintf(
        "Error: Fast Auto Alignment of Sample Z-Stage at edge of range at %.3fmm.  Moving to "
        "max-intensity or last-alignment position at %.3fmm. ",
        a_.target, a_.lastGood);
    const std::string text = now == kZFastFlat
                                 ? head + StrPrintf("(state=33,%d)", now)
                                 : head + StrPrintf("(state=%d,%d,%.3fmm,%.5f)",
                                                    now == kZFastRising ? 32 : 34, now, end, sm);
    // Goes to the last good height rather than staying at the edge; the message above was built
    // first because this overwrites the target.
    Finish(a_.lastGood);
    ZError(a_, text);
  }

  // The step shrinks only if the current reading is below the best, meaning the peak has been
  // passed. If the best is the reading just taken, the full step is kept. The first of the three
  // points lies one step below the best.
  void EnterClimb(double sig) {
    a_.climbState = kZClimb1;
    if (a_.bestSignal > sig) a_.step = std::max(a_.step * s_.shrink, s_.fine);
    a_.target = std::max(a_.bestPos - a_.step, z_.min1);
  }

  // The Z map: its grid from the command, the whole travel at the coarse
  // step by default.
  void MapOptions(bool remote, int revs) {
    // These defaults also serve a map asked for locally, where no command supplies a grid.
    mapMin_ = lo_, mapMax_ = hi_, mapStep_ = s_.coarse, mapRevs_ = revs;
    if (!remote) return;
    // The second spelling is tried only when the first one is not found in the command.
    if (!DDE_GetDouble(mapMin_, "mapmin=")) DDE_GetDouble(mapMin_, "mapmin1=");
    if (!DDE_GetDouble(mapMax_, "mapmax=")) DDE_GetDouble(mapMax_, "mapmax1=");
    DDE_GetDouble(mapStep_, "mapstep=");
    DDE_GetInt(mapRevs_, "maprevs=");
    // The step must be greater than zero, or MapPoint would compute the same height as its next
    // point and the map would never end.
    mapStep_ = std::max(mapStep_, a_.smallestMove);
    mapRevs_ = std::clamp(mapRevs_, 1, 100);
  }
  bool Mapping() const { return a_.climbState == kZMapStart || a_.climbState == kZMapping; }
  int MapRevolutions() const { return mapRevs_; }
  // May be called outside a map as well; MapStart clears the flag, so an earlier change does not
  // make a new map repeat itself.
  void OpticsChanged() { mapRedo_ = true; }

  // A map requested through ZAutoAdjustActive (999) starts in this reading.
  void StartMapIfAsked() {
    // The request value is replaced by 1 so that it is taken once. The climb state is saved only
    // when no map is running, otherwise a repeated request would save a mapping state and the
    // search state would be lost.
    if (ZAutoAdjustActive.load() != 999) return;
    ZAutoAdjustActive = 1;
    if (!Mapping()) savedState_ = a_.climbState;
    a_.climbState = kZMapStart;
  }

  // Takes one reading made at a_.position, updates the bracket and the best values, and leaves the
  // next state and target. Apart from endings that call Finish or MoveToAlign, the move itself is
  // made by ZStageAlign, so this must run once per automatic reading and before that move.
  void Step(double sig) {
    // The ends as the stage allows them now: probes fitted or a new
    // thickness narrow the range, and a climb against a stale end would
    // never reach it.
    lo_ = z_.AllowedMin();
    hi_ = z_.AllowedMax();
    const double pos = a_.position;
    switch (a_.climbState) {
      case kZMapStart: MapStart(); break;
      case kZMapping: MapPoint(pos, sig); break;
      case kZCoarse:
      case kZFastCoarse: {
        const bool fastCoarse = a_.climbState == kZFastCoarse;
        // Light lifts the limit around the stored position, so the sweep can follow the peak past
        // the end of the first range.
        if (fastCoarse && sig > a_.minSignal) WidenFastRange();
        if (sig > a_.bestSignal && sig > a_.minSignal) {
          a_.bestSignal = sig;
          a_.bestPos = a_.lastGood = pos;
          // The old middle becomes the lower end only if it had light. At the start the middle is
          // the bottom of the travel with zero signal, which is no useful bracket point.
          if (a_.middleSig > a_.minSignal) a_.low = a_.middle, a_.lowSig = a_.middleSig;
          a_.middle = pos, a_.middleSig = sig;
        }
        // Until light is found the lower end trails the sweep, so the bracket starts at the last
        // dark height below the peak.
        if (a_.bestSignal < a_.minSignal) a_.low = pos, a_.lowSig = sig;
        a_.cursor = pos;
        // The peak counts as passed at a drop of more than a tenth: with a best of 0.80, a reading
        // of 0.70 is below 0.72 and closes the bracket, while 0.75 lets the sweep go on.
        if (a_.bestSignal > a_.minSignal && sig < 0.9 * a_.bestSignal) {
          a_.high = pos, a_.highSig = sig;
          BracketStep(false);
        } else if (!fastCoarse && pos >= hi_ - a_.smallestMove) {
          // At the top with no light the stage returns to the stored position. With light the
          // signal never dropped enough to close a bracket, so the peak is near the top and the
          // three-point climb looks for it there.
          if (a_.bestSignal < a_.minSignal) {
            Finish(z_.alignPos[0]);
            a_.lastGood = z_.alignPos[0];
            NoIntensity();
          } else {
            EnterClimb(sig);
          }
        } else if (fastCoarse && pos >= a_.fastHigh - a_.smallestMove) {
          FastCoarseAtEnd(sig);
        } else {
          // The last step is shortened to land on the end itself, so the end gets a reading and
          // the end tests above can be met.
          a_.target = std::min(pos + s_.coarse, fastCoarse ? a_.fastHigh : hi_);
        }
        break;
      }
      case kZFastStart: {
        if (sig > a_.bestSignal && sig > a_.minSignal) {
          a_.bestSignal = sig;
          a_.bestPos = a_.cursor = pos;
        }
        // The bracket starts as a single point. The fast states rely on low and middle both
        // holding the start until the direction of the peak is known.
        a_.low = a_.middle = a_.high = pos;
        a_.lowSig = a_.middleSig = a_.highSig = sig;
        if (sig > a_.minSignal) {
          a_.climbState = kZFastFirst;
          // The first step is clamped to the limited range around the stored position; the widened
          // range applies from the next one on.
          a_.target = std::clamp(pos + a_.step, a_.fastLow, a_.fastHigh);
          WidenFastRange();
        } else {
          // The stored height is dark, so the limited range is swept upward from its lower end
          // with coarse steps.
          a_.climbState = kZFastCoarse;
          a_.step = s_.coarse;
          a_.target = a_.fastLow;
        }
        break;
      }
      case kZFastFirst:
      case kZFastRising:
      case kZFastFlat:
      case kZFastFalling: FastClimb(pos, sig); break;
      case 1:
      case 2:
      case 3: {
        // The three readings lie at the target, one step above it and two steps above it; they are
        // judged together after the third.
        const int k = a_.climbState - 1;
        a_.climbPos[k] = pos, a_.climbSig[k] = sig;
        if (a_.climbState < kZClimb3) {
          ++a_.climbState;
          a_.target = pos + a_.step;
          break;
        }
        a_.climbState = kZClimb1;
        const double s1 = a_.climbSig[0], s2 = a_.climbSig[1], s3 = a_.climbSig[2];
        const double T = s_.sigTol;
        // All three points are dark, so the remembered best is worthless. The coarse sweep resumes
        // two coarse steps below the last height it kept in cursor, and bestSignal is reset so
        // that any light can become the new best.
        if (s1 < a_.minSignal && s2 < a_.minSignal && s3 < a_.minSignal) {
          a_.cursor -= 2 * s_.coarse;
          a_.bestSignal = -1;
          a_.bestPos = a_.lastGood = z_.alignPos[0];
          a_.step = s_.coarse;
          a_.climbState = kZCoarse;
          a_.target = a_.cursor;
          break;
        }
        bool keep = true;
        // The peak is enclosed, or the top is flat within the tolerance. Signals 0.50, 0.49 and
        // 0.48 with a tolerance of 0.02 pass this test although they fall steadily; the best of
        // them, here the first, becomes the new centre. Ties go to the middle point.
        if (s2 >= s1 - T && s2 >= s3 - T) {
          const int bestK = s1 > s2 && s1 > s3 ? 0 : s3 > s1 && s3 > s2 ? 2 : 1;
          a_.bestPos = a_.climbPos[bestK], a_.bestSignal = a_.climbSig[bestK];
          if (a_.step > s_.fine) {
            a_.step = std::max(a_.step * s_.shrink, s_.fine);
            a_.target = a_.bestPos - a_.step;
          } else {
            // At the fine step the position is as good as the climb can make it. What follows
            // depends on the settings: measuring the plateau's width, centring by a known width,
            // or ending here.
            a_.target = a_.bestPos;
            keep = false;
            if (a_.findWidth != 0) {
              a_.climbState = kZLowerEdge;
              a_.lastGood = a_.target;
            } else if (a_.searchWidth > 0) {
              a_.climbState = kZCentre;
              // Five halvings bring 32 fine2 steps down to one, the size at which centring accepts
              // an edge. prevSignal starts at the best signal so that the first reading counts as
              // coming from inside the plateau.
              a_.step = 32 * s_.fine2;
              a_.lastGood = a_.bestPos;
              a_.prevSignal = a_.bestSignal;
            } else {
              Finish(a_.bestPos);
            }
          }
        } else if (s1 > s2 && s1 > s3) {
          // The signal falls upward, so the peak lies below. The step grows and the lowest point
          // becomes the centre of the next three.
          a_.bestPos = a_.climbPos[0], a_.bestSignal = s1;
          a_.step = std::min(a_.step * s_.grow, s_.coarse);
          a_.target = a_.bestPos - a_.step;
        } else {
          a_.bestPos = a_.climbPos[2], a_.bestSignal = s3;
          // No higher point can be read here, so the peak cannot be enclosed by stepping on. The
          // step shrinks and the three points are laid so that the last falls on the end: with a
          // top of 10 and a step of 0.2 they are 9.6, 9.8 and 10.
          if (a_.bestPos >= hi_ - a_.smallestMove) {
            if (a_.step <= s_.fine) {
              Finish(a_.bestPos);
              a_.lastGood = a_.bestPos;
              keep = false;
              ZError(a_,
                     "Error: Have sufficient intensity for Z-Stage Auto Alignment, but unable "
                     "to bracket maximum at positive end of travel.");
            } else {
              a_.step = std::max(a_.step * s_.shrink, s_.fine);
              a_.target = hi_ - 2 * a_.step;
            }
          } else {
            a_.step = std::min(a_.step * s_.grow, s_.coarse);
            a_.target = a_.bestPos - a_.step;
          }
        }
        if (keep && a_.done == 0) {
          // Leaves room for the two upward steps of the next three points. It is skipped when an
          // ending above has already set its own target.
          a_.target = std::clamp(a_.target, z_.min1, z_.max1 - 2 * a_.step);
          a_.lastGood = a_.bestPos;
        }
        break;
      }
      case kZBracket: {
        // The product is zero or negative when the reading lies between the two heights, whichever
        // of them is greater. A reading exactly at the middle belongs to neither side and counts
        // as a lost bracket.
        const bool lowSide = (pos - a_.low) * (pos - a_.middle) <= 0 && pos != a_.middle;
        const bool highSide = (pos - a_.middle) * (pos - a_.high) <= 0 && pos != a_.middle;
        if (lowSide) {
          // A higher reading becomes the middle and the old middle the far end; a lower one
          // becomes the near end. Continuing with 1, 2, 4 and a stronger signal at 2.764, the
          // bracket becomes 2, 2.764, 4 and the next target about 3.236. The middle thus stays the
          // strongest point.
          if (sig > a_.middleSig) {
            a_.high = a_.middle, a_.highSig = a_.middleSig;
            a_.middle = pos, a_.middleSig = sig;
            a_.bestPos = pos, a_.bestSignal = sig;
          } else {
            a_.low = pos, a_.lowSig = sig;
          }
        } else if (highSide) {
          if (sig > a_.middleSig) {
            a_.low = a_.middle, a_.lowSig = a_.middleSig;
            a_.middle = pos, a_.middleSig = sig;
            a_.bestPos = pos, a_.bestSignal = sig;
          } else {
            a_.high = pos, a_.highSig = sig;
          }
        } else {
          LogMessage("Warning: Z-Stage AutoAlign lost bracket on peak");
          a_.bestSignal = -1;
          a_.climbState = kZCoarse;
          a_.target = lo_;
          // After one lost bracket the next one leads to the three-point climb, so the search does
          // not return to the interval cuts that just failed.
          a_.climbTarget = kZClimb1;
          break;
        }
        const double far =
            std::fabs(a_.middle - a_.low) < std::fabs(a_.high - a_.middle) ? a_.high : a_.low;
        a_.target = a_.middle + (far - a_.middle) * 0.382;
        // Both sides are down to about one fine step. The ordinary search confirms the middle with
        // three fine readings, while the fast search accepts it at once.
        if (std::fabs(a_.high - a_.middle) < s_.fine + a_.smallestMove &&
            std::fabs(a_.middle - a_.low) < s_.fine + a_.smallestMove) {
          a_.step = s_.fine;
          a_.climbState = kZClimb1;
          a_.target = a_.middle - s_.fine;
          if (a_.fast != 0) Finish(a_.middle);
        }
        break;
      }
      case kZLowerEdge:
      case kZUpperEdge: {
        // Walks outward from the best position in fine2 steps until the signal falls below the
        // cutoff fraction of the best. With a best of 0.80 and a cutoff of 0.5 the edge is the
        // first reading under 0.40. A stronger reading on the way raises the best and with it the
        // cutoff level.
        const bool lower = a_.climbState == kZLowerEdge;
        a_.step = s_.fine2;
        if (sig > a_.bestSignal && sig > a_.minSignal) a_.bestSignal = sig;
        a_.cursor = pos;
        const bool atEnd = lower ? pos <= lo_ + a_.smallestMove : pos >= hi_ - a_.smallestMove;
        const bool dropped = a_.bestSignal > a_.minSignal && sig < a_.widthCutoff * a_.bestSignal;
        if (atEnd && !dropped) {
          a_.done = 1;
          ZError(a_, lower ? "Error: Unable to locate state=4 dropoff in Auto Alignment of "
                             "Sample Z-Stage."
                           : "Error: Unable to locate state=5 dropoff in Auto Alignment of "
                             "Sample Z-Stage.");
        } else if (dropped || atEnd) {
          (lower ? a_.dropLow : a_.dropHigh) = pos;
          // After the lower edge the walk starts again from the best position toward the upper
          // one.
          a_.climbState = lower ? kZUpperEdge : kZWidth;
          a_.target = a_.bestPos;
          // Must come after dropHigh is stored and the target is set, since it computes the width
          // from both edges and its Finish replaces the target.
          if (!lower) WidthResult();
        } else {
          a_.target = lower ? std::max(pos - a_.step, lo_) : std::min(pos + a_.step, hi_);
        }
        break;
      }
      case kZCentre: {
        if (pos > hi_ - a_.smallestMove || pos < lo_ + a_.smallestMove) {
          a_.done = 1;
          ZError(a_, pos > hi_ - a_.smallestMove
                         ? "Error: Positive End of Travel found (state=7) in Auto Alignment of "
                           "Sample Z-Stage."
                         : "Error: Negative End of Travel found (state=7) in Auto Alignment of "
                           "Sample Z-Stage.");
          break;
        }
        // Homes in on the upper edge, where the signal crosses this level. Above it the stage goes
        // up. A crossing in either direction halves the step and reverses the stage, and below it
        // the stage goes down without halving.
        const double L = a_.widthCutoff * a_.bestSignal;
        if (a_.prevSignal > L && sig > L) {
          a_.target = pos + a_.step;
        } else if (a_.prevSignal > L) {
          // A crossing downward at the smallest step marks the edge. The centre lies half the
          // known width below: an edge at 5.30 with a width of 0.60 gives 5.00.
          if (a_.step <= s_.fine2) {
            Finish(pos - a_.searchWidth / 2);
          } else {
            a_.step = std::max(a_.step * 0.5, s_.fine2);
            a_.target = pos - a_.step;
          }
        } else if (sig < L) {
          a_.target = pos - a_.step;
        } else {
          a_.step = std::max(a_.step * 0.5, s_.fine2);
          a_.target = pos + a_.step;
        }
        a_.prevSignal = sig;
        break;
      }
      default: break;
    }
  }

  // The map's data set: emptied and described, the grid from its minimum.
  void MapStart() {
    // The reading that triggers this is not recorded, because it was taken wherever the stage
    // stood. The first map point is the next reading, at mapMin_.
    DataSet& set = ExpData[CurrentDataSlot];
    if (set.points == nullptr) DataSet_Allocate(&set, CurrentDataSlot, 0);
    DataSet_Delete(&set);
    set.mode = kModeXYScan;
    const std::string title = StrPrintf(
        "[Auto-Z ZStage-Map, EllipsometerType=1, 300=sig, 40#=channel#, %s]", a_.slitText.c_str());
    std::snprintf(set.methodLine, sizeof set.methodLine, "%s", title.c_str());
    std::snprintf(set.comment, sizeof set.comment, "%s", title.c_str());
    DataChanged = 1;
    // The limits are applied here rather than in MapOptions because the allowed range can change
    // before the map starts or is repeated.
    mapMin_ = std::clamp(mapMin_, lo_, hi_);
    mapMax_ = std::clamp(mapMax_, lo_, hi_);
    mapRedo_ = false;
    a_.target = mapMin_;
    a_.climbState = kZMapping;
  }

  // One grid point: the signal as a point of wavelength code 3000 at this
  // height. The generator's last point and sample type are the user's: the
  // record borrows them and puts them back.
  void MapPoint(double pos, double sig) {
    // After an optics change the earlier points no longer match the new ones. The rest of the grid
    // is stepped through without recording, and at its end MapStart empties the set and the map
    // runs again.
    if (!mapRedo_) {
      PSG_Class* psg = CurrentPsg();
      const PsgPointResultRec kept = PsgPointResult;
      const int keptType = psg != nullptr ? psg->SampleType : 0;
      if (psg != nullptr) psg->SampleType = 0;
      PsgPointResultRec& r = PsgPointResult;
      r = PsgPointResultRec{};
      r.psi = r.delta = sig;
      r.measured = 1;
      ScanRecordPoint(3000, 0, pos, 0, 1, 0, 0);
      PsgPointResult = kept;
      if (psg != nullptr) psg->SampleType = keptType;
      ExpDataSortAndGraph(CurrentDataSlot, 6019);
    }
    const double next = pos + mapStep_;
    // The small margin keeps the last point when rounding lifts the sum just over the limit, as
    // 0.1 + 0.2 does against 0.3.
    if (next <= mapMax_ + 1e-9) {
      a_.target = next;
    } else if (mapRedo_) {
      a_.climbState = kZMapStart;
    } else {
      // A finished map also ends the search, with the stage back at its alignment position.
      // Position and target are both set there so that neither still names the last grid point.
      a_.climbState = savedState_;
      a_.done = 1;
      z_.MoveToAlign();
      a_.position = a_.target = z_.CurPos(1);
    }
  }

  // The fast variant's give-up rule: at its most readings the stage goes to
  // the best position found so far.
  bool FastGivesUp() {
    // Applies to a fast search without bit 2: a value of 1 gives up after fastMax readings, the
    // default of 3 does not. It is called after Step, so a search that has just finished is left
    // alone.
    if (a_.fast == 0 || (a_.fast & 2) != 0 || a_.adjustments < s_.fastMax || a_.done != 0)
      return false;
    const std::string text = StrPrintf(
        "Error: Fast Auto Alignment of Sample Z-Stage did not converge within %d adjustments.  "
        "Moving to max intensity position at %.3fmm. (state=%d, curz=%.3f)",
        a_.adjustments, a_.lastGood, a_.climbState, a_.position);
    Finish(a_.lastGood);
    ZError(a_, text);
    return true;
  }

  // The plateau's width from its two edges; the stage goes to its middle
  // and the width is kept for the next centring.
  void WidthResult() {
    // Edges at 4.70 and 5.30 give a width of 0.60 and a final height of 5.00. The width is stored
    // together with the cutoff it was measured at, in the pair format that ZSearchSettingsRead
    // scans.
    const double width = a_.dropHigh - a_.dropLow;
    LogMessage(StrPrintf("ZStage: oldwidth=%.3f, newwidth=%.3f", a_.searchWidth, width).c_str());
    a_.searchWidth = width;
    Finish(a_.dropHigh - width / 2);
    HardwareCnfPut(z_.section.empty() ? "ZStage" : z_.section.c_str(), "searchwidth",
                   StrPrintf("%.3f %.3f", width, a_.widthCutoff).c_str());
  }

 private:
  AutoAlignState& a_;
  ZStage_Class& z_;
  const ZSearchSettings& s_;
  double start_ = 0;  // the stored alignment position at the start
  double mapMin_ = 0, mapMax_ = 0, mapStep_ = 0;
  // savedState_ holds the search state that a map interrupted and is put back when the map ends.
  int mapRevs_ = 1, savedState_ = kZCoarse;
  bool mapRedo_ = false;  // the optics changed during the map: it runs again
  double lo_ = 0, hi_ = 0;
};

// The status of a reading without the automatic search.
std::string ZManualStatus(int kind, int mode, const std::string& manualText) {
  // A negative mode means the stage is not the operator's to move, so the text names the part to
  // adjust for this kind instead of the jog keys.
  if (mode >= 0) return "Manual: " + manualText;
  switch (kind) {
    case 1: return "Adjust Output-Side Focusing Probe to Maximize Signal ";
    case 2: return "Adjust Xe-Lamp Positioners to Maximize Signal ";
    case 3: return "Adjust D2-Lamp Positioners to Maximize Signal ";
    default: return "Adjust Z-Stage to Maximize Signal ";
  }
}

}  // namespace

// Reads the general section merged with the stage's own one. Values are read and clamped in an
// order that matters: coarse must be final before the width test and the fast ranges, and sigTol
// before the default fast tolerance.
ZSearchSettings ZSearchSettingsRead(const char* section, double stepsPerMm) {
  ZSearchSettings s;
  const std::vector<std::string> sec = {"ZStage", section};
  // Whole-number settings pass through a double because ZScan fills doubles, and are truncated
  // afterwards.
  double v = s.mode;
  ZScan(sec, "mode", "%lf", &v);
  s.mode = static_cast<int>(v);
  // Each step key holds a pair without probes and a pair with them; the
  // probe pair defaults to the first.
  const auto four = [&](const char* key, double* a, double* b, double* pa, double* pb) {
    // The count of parsed numbers decides, not the -1 fillers. "0.02 0.01" gives both pairs the
    // same values, and a third number alone replaces just the first probe value. With no key at
    // all, the probe pair takes the defaults of the first pair.
    const std::string t = HardwareCnfGetMergedS(sec, key, "");
    double x[4] = {*a, *b, -1, -1};
    const int n = t.empty() ? 0 : std::sscanf(t.c_str(), "%lf %lf %lf %lf", x, x + 1, x + 2, x + 3);
    *a = x[0], *b = x[1];
    *pa = n >= 3 ? x[2] : *a;
    *pb = n >= 4 ? x[3] : *b;
  };
  // Just the first number of each pair matters for this key, so the second ones go into throwaway
  // variables.
  double c2 = s.coarse, cp2 = 0;
  four("searchcoarse", &s.coarse, &c2, &s.coarseProbe, &cp2);
  s.coarse = std::clamp(s.coarse, 0.2, 3.0);
  s.coarseProbe = std::clamp(s.coarseProbe, 0.025, 0.3);
  four("searchfine", &s.fine, &s.fine2, &s.fineProbe, &s.fine2Probe);
  s.fine = std::clamp(s.fine, 0.001, 0.2);
  s.fine2 = std::clamp(s.fine2, 0.001, 0.2);
  // Probe steps finer than one motor step would not move the stage: 400 steps per mm give a lower
  // limit of 0.0025 mm. Capping that limit at 0.05 keeps it from exceeding the upper one, which
  // std::clamp requires.
  const double motorStep = stepsPerMm > 0 ? 1.0 / stepsPerMm : 0.001;
  s.fineProbe = std::clamp(s.fineProbe, std::min(motorStep, 0.05), 0.05);
  s.fine2Probe = std::clamp(s.fine2Probe, std::min(motorStep, 0.05), 0.05);
  ZScan(sec, "searchsigmin", "%lf", &s.sigMin);
  s.sigMin = std::clamp(s.sigMin, 0.01, 1.0);
  ZScan(sec, "searchsigtol", "%lf", &s.sigTol);
  s.sigTol = std::clamp(s.sigTol, 0.01, 1.0);
  ZScan(sec, "searchfactors", "%lf %lf", &s.shrink, &s.grow);
  s.shrink = std::clamp(s.shrink, 0.5, 0.95);
  s.grow = std::clamp(s.grow, 1.05, 0.95 / s.shrink);
  double r0 = s.revs[0], r1 = s.revs[1];
  ZScan(sec, "searchrevs", "%lf %lf", &r0, &r1);
  s.revs[0] = std::clamp(static_cast<int>(r0), 1, 10);
  // The lower limit is the count already clamped above, so the fine readings never use fewer
  // revolutions than the coarse ones.
  s.revs[1] = std::clamp(static_cast<int>(r1), s.revs[0], 30);
  ZScan(sec, "searchwidth", "%lf %lf", &s.width, &s.cutoff);
  // A width outside this range becomes 0, which switches off centring in the three-point climb.
  if (s.width < 0.1 || s.width > 2 * s.coarse) s.width = 0;
  s.cutoff = std::clamp(s.cutoff, 0.4, 0.9);
  v = s.homeMode;
  ZScan(sec, "searchhomemode", "%lf", &v);
  s.homeMode = static_cast<int>(v);
  // The key is scanned a second time for its optional second number. Without it the fast tolerance
  // is three times the clamped one, for example 0.06 for 0.02.
  double tol = s.sigTol, tolFast = 3 * s.sigTol;
  ZScan(sec, "searchsigtol", "%lf %lf", &tol, &tolFast);
  s.sigTolFast = tolFast;
  ZScan(sec, "searchchangetol", "%lf %lf", &s.changeTol, &s.changeTolProbe);
  // These are defaults for the scan of "searchfast" below, whose fourth and fifth numbers replace
  // them if present.
  s.fastRange = 5 * s.coarse;
  s.fastRangeProbe = 4 * s.coarseProbe;
  const std::string fast = HardwareCnfGetMergedS(sec, "searchfast", "");
  double f1 = 0, f2 = s.fastMax;
  if (!fast.empty())
    std::sscanf(fast.c_str(), "%lf %lf %lf %lf %lf", &f1, &f2, &s.fastGrow, &s.fastRange,
                &s.fastRangeProbe);
  s.fastMax = static_cast<int>(f2);
  v = s.startState;
  ZScan(sec, "SearchStartState", "%lf", &v);
  s.startState = static_cast<int>(v);
  return s;
}

// Moves the probe values into the plain fields, so the search code can use one set of names with
// or without probes.
ZSearchSettings ZSearchSettingsInForce(const ZSearchSettings& s, bool probes) {
  ZSearchSettings f = s;
  if (probes) {
    f.coarse = s.coarseProbe, f.fine = s.fineProbe, f.fine2 = s.fine2Probe;
    f.changeTol = s.changeTolProbe;
    f.fastRange = s.fastRangeProbe;
  }
  return f;
}

// Runs until the search ends, the operator cancels, an error occurs or the hardware loses its
// initialization. Returns 1 if the loop was entered with a mode of 0 or more, otherwise 0; an
// error during the search does not change that, so callers find it in errorText.
int ZStageAlign(HWND window, int kind) {
  AutoAlignState* object = CurrentAutoAlign();
  ZStage_Class* z = ActiveZStage();
  if (window == nullptr || object == nullptr || z == nullptr) return 0;
  AutoAlignState& a = *object;
  const bool remote = DDE_mode.load() != 0;
  if (AlignSettings(kind).enabled < 1) {
    if (remote) DDE_Return = "Error: Z-Align Not Configured For Operation";
    return 0;
  }
  const ZSearchSettings s = ZSearchSettingsRead(z->section.c_str(), z->k1);
  a.kind = kind;
  a.window = window;
  a.errorStop = 0;
  a.errorText.clear();
  a.revolutions = s.revs[0];
  a.traceCount = 0;
  // A value of 3 makes the fast search carry on as an ordinary one if it fails. The request in
  // fastStart is used up here, and a remote "fast=" can still override the result.
  a.fast = s.startState == 30 || a.fastStart != 0 ? 3 : 0;
  a.fastStart = 0;
  ZSearchSettings set = s;
  if (remote) {
    DDE_GetInt(a.fast, "fast=");
    DDE_GetInt(set.fastMax, "fastcntmax=");
    DDE_GetDouble(set.sigTolFast, "fastsigtol=");
    DDE_GetDouble(set.fastRange, "fastrange1a=");
    DDE_GetDouble(set.fastRangeProbe, "fastrange1b=");
  }
  a.adjustments = 0;
  const double start = z->alignPos[0];
  a.lastGood = start;
  // A value of 1 means no homing is needed now. The fast search also skips it, since it works
  // outward from the stored position.
  int homed = s.homeMode == 2 || (s.homeMode == 1 && z->homed != 0) || a.fast != 0 ? 1 : 0;
  if (remote && DDE_HasWord("nohome")) homed = 1;
  if (remote) DDE_GetInt(homed, "nohome=");
  a.done = 0;
  a.minSignal = s.sigMin;
  a.bestSignal = -1;
  a.bestPos = start;
  a.climbState = kZCoarse;
  a.findWidth = 0;
  if (remote && !DDE_GetInt(a.findWidth, "findwidth=")) DDE_GetInt(a.findWidth, "findzwidth=");
  a.searchWidth = s.width;
  if (remote && !DDE_GetDouble(a.searchWidth, "searchwidth="))
    DDE_GetDouble(a.searchWidth, "searchzwidth=");
  a.widthCutoff = s.cutoff;
  if (remote) DDE_GetDouble(a.widthCutoff, "searchwidthcutoff=");
  // The margin added to one step lets the end and bracket tests hold despite rounding of the
  // positions.
  a.smallestMove = 1.0 / z->k1 + 0.0001;
  a.climbTarget = kZBracket;
  if (remote) DDE_GetInt(a.climbTarget, "climbstate=");
  // The probe and lamp adjustments are by hand, and the Z stage is not the
  // operator's to move during them.
  if (kind >= 1 && kind <= 3) z->searchMode = -1;
  const int mode = z->searchMode;
  int result = 0;

  if (HardCancelFlag.load() == 0) {
    z->Move(z->CurPos(1), z->CurPos(2), 0);
    a.cursor = z->AllowedMin();
  }
  // The automatic search needs a mode of at least 2 and works for kind 0 alone; the other kinds
  // are adjusted by hand.
  bool automatic = mode >= 2 && kind == 0;
  ZAutoAdjustActive = automatic ? 1 : 0;
  if (!automatic) {
    z->MoveToAlign();
  } else if (homed == 0 && HardCancelFlag.load() == 0) {
    // A failed homing raises the cancel flag instead of returning, so the loop is skipped but the
    // cleanup at the end still runs.
    if (z->Home() == 0) HardCancelFlag = 1;
  }
  a.PrepareInstructions(kind);
  HardwareTitleSet(a.title.c_str());
  a.DisplayBegin();
  HardwareStatusText(a.status);
  if (HardCancelFlag.load() == 0 && a.MeasurePrepare() != 0) {
    ZError(a, "Problem configuring hardware for z-alignment procedure.");
    HardCancelFlag = 1;
  }
  // With focusing probes the search keeps to the probes' own steps and
  // starts its depth below the top; without them a stage that asks for an
  // estimated height starts below the top by its search range.
  AngleBase_Class* base = CurrentAngleBase();
  a.probesInstalled = base != nullptr && base->FocusingProbesPresent(0, 0) != 0 ? 1 : 0;
  // Done after the remote overrides, so a probe range given by command reaches the field the
  // search uses.
  set = ZSearchSettingsInForce(set, a.probesInstalled != 0);
  z->ChooseRangeMode(1);
  if (a.probesInstalled != 0)
    a.cursor = std::clamp(z->AllowedMax() - z->focusSpan, z->min1, z->max1);
  else if (z->askEstimatedHeight != 0)
    a.cursor = std::clamp(z->AllowedMax() - z->cameraSpan, z->min1, z->max1);
  a.step = set.coarse;
  // Read after the probe values were chosen, so this key overrides the range whether probes are
  // fitted or not.
  if (remote) DDE_GetDouble(set.fastRange, "fastrange=");
  if (a.fast != 0) {
    // From the stored position, within a limited range around it.
    a.step = set.fine;
    a.cursor = start;
    // A stored height of 5 with a range of 2.5 searches from 2.5 to 7.5, cut to the stage's
    // limits.
    a.fastLow = std::max(start - set.fastRange, z->min1);
    a.fastHigh = std::min(start + set.fastRange, z->AllowedMax());
    a.climbState = kZFastStart;
  }
  ZAlignRunning = 1;
  // The arrow keys jog the stage between readings while the search is not
  // automatic. The hook belongs to this thread: the hardware window hands
  // it keys that arrive on another one.
  KBMove_Class* const jog = CurrentZStageJog();
  if (jog != nullptr) jog->InitZStage(0, nullptr, window);
  const std::string manualText = HardwareCnfGetMergedS({"ZStage", z->section}, "ManualZAlignStr",
                                                       "Align Z-Stage Using --> and <-- Keys: ");
  // Holds whether the search was already active before the coming reading. A zero at the next
  // reading tells that it has just been switched on by hand.
  a.autoCopy = ZAutoAdjustActive.load();
  a.low = z->AllowedMin(), a.high = z->AllowedMax();
  a.lowSig = a.highSig = a.middleSig = 0;
  a.middle = a.low;
  // From here on the search reads these settings through its reference, so later changes to set
  // would take effect in the middle of a climb.
  ZSearch search(a, *z, set, start);
  search.MapOptions(remote, s.revs[0]);
  if (automatic && remote) {
    // The request is picked up after the first reading, by StartMapIfAsked.
    int domap = 0;
    if (DDE_GetInt(domap, "domap=") && domap != 0) ZAutoAdjustActive = 999;
  }
  if (automatic && HardCancelFlag.load() == 0)
    z->Move(std::clamp(a.cursor, z->AllowedMin(), z->AllowedMax()), z->CurPos(2), 0);

  while (a.done == 0 && HardCancelFlag.load() == 0 && a.errorStop == 0 && notinitall() == 0) {
    if (mode >= 0) result = 1;
    a.position = a.target = z->CurPos(1);
    int revs = s.revs[0];
    // Spends more revolutions as the steps get finer. With steps from 0.01 to 1.0 and counts of 2
    // and 10, a step of 1.0 gives 2.0008, cut to 2, and a step of 0.01 gives 10. The added 0.0001
    // keeps the divisor from being zero when both steps are equal. By hand, the enabled setting
    // doubles as the count.
    if (automatic)
      revs = static_cast<int>(s.revs[1] + (s.revs[0] - s.revs[1]) * (a.step - set.fine) /
                                              (set.coarse + 0.0001 - set.fine));
    else
      revs = AlignSettings(kind).enabled;
    if (search.Mapping()) revs = search.MapRevolutions();
    a.MeasureIntensity(std::max(revs, 1));
    // Leaves before the signal is used, because a measurement that lost the hardware says nothing
    // about this height.
    if (notinitall() != 0) break;
    a.signal = static_cast<float>(LastAlignSignal.load());
    a.IntensityKeep();
    // Signals taken with different optics cannot be compared, so the plotted trace starts over and
    // a running map is repeated.
    if (a.opticsNow != a.opticsRef) {
      a.traceCount = 0;
      search.OpticsChanged();
    }
    a.opticsRef = a.opticsNow;
    if (automatic) {
      ++a.adjustments;
      search.StartMapIfAsked();
      // FreshStart runs only for the first reading after the search was switched on; if it handles
      // the state, that reading is not passed to Step.
      if (a.autoCopy != 0 || !search.FreshStart()) search.Step(a.signal);
      search.FastGivesUp();
    }
    // Must be copied before the toggle further down. A search switched on there then still finds 0
    // here at its next reading and starts afresh.
    a.autoCopy = ZAutoAdjustActive.load();
    // A full trace drops its oldest value, so the plot shows the latest kTraceLength readings.
    if (a.traceCount == AutoAlignState::kTraceLength) {
      std::copy(a.trace + 1, a.trace + AutoAlignState::kTraceLength, a.trace);
      --a.traceCount;
    }
    a.trace[a.traceCount++] = a.signal;
    a.status = !automatic         ? ZManualStatus(kind, mode, manualText)
               : search.Mapping() ? "Mapping Z-Stage "
                                  : "Auto Aligning Z-Stage ";
    std::string line;
    a.StatusText(&line);
    if (mode >= 0) line += StrPrintf(", ZStage=%.3fmm", a.position);
    const bool lamp = kind == 2 || kind == 3;
    if (!lamp)
      HardwareStatusText(line + std::string(31, ' ') + "\n" + a.status + std::string(31, ' '));
    if (remote) {
      DDE_Return = StrPrintf("%s%s, Intensity=%.3f, Mode=%i", line.c_str(), a.statusSuffix.c_str(),
                             a.trace[a.traceCount - 1], mode);
      if (DDE_HasWord("report")) {
        DDE_Status = DDE_Return;
        DDE_PostDynamicData();
      }
    }
    if (lamp)
      a.DrawPlotAndText(a.status + "\n" + line + a.statusSuffix);
    else
      a.DrawPlot();
    // Modes 1 and 2 go on by hand once the search has finished, until Esc.
    if (automatic && a.done != 0 && (mode == 1 || mode == 2) && a.errorStop == 0) {
      a.done = 0;
      automatic = false;
      ZAutoAdjustActive = 0;
      a.target = a.bestPos;
    }
    // The target is limited again because the search states may ask for a height outside the range
    // allowed at this moment.
    if (automatic && a.done == 0)
      z->Move(std::clamp(a.target, z->AllowedMin(), z->AllowedMax()), z->CurPos(2), 0);
    WaitWithMessages(5);
    // The jog is suspended while the search moves the stage, and without a
    // mode of 0 or more the stage is not the operator's to move; the toggle
    // key is taken either way.
    if (jog != nullptr && mode >= 0) {
      if (!automatic) {
        jog->Tick(0, 0);
      } else {
        // Keys handed over from another thread are taken here even while the jog is suspended, so
        // that the toggle key can still switch the search off.
        KBMoveTakeHandedKeys();
        jog->Tick(0, 1);
      }
      if (jog->joystickRequest != 0) {
        jog->joystickRequest = 0;
        // A mode of 0 cannot switch to the search. A waiting map request also blocks the toggle,
        // which would overwrite the 999 that carries it.
        if (mode > 0 && ZAutoAdjustActive.load() != 999) {
          automatic = !automatic;
          ZAutoAdjustActive = automatic ? 1 : 0;
        }
      }
    }
  }
  if (jog != nullptr) jog->UnHook();

  const bool lostInit = notinitall() != 0;
  if (lostInit) {
    // Where the stage stands is no longer known: every move waits for a home.
    z->positionState = kZPosInvalid;
    ZError(a, "Error: Z-Stage align lost hardware initialization.");
  } else {
    // The search was interrupted before it finished, so the stage goes to the best height known
    // instead of staying at a trial one.
    if (result == 1 && ZAutoAdjustActive.load() != 0 && a.done == 0 && a.errorStop == 0)
      z->Move(std::clamp(a.bestPos, z->AllowedMin(), z->AllowedMax()), z->CurPos(2), 0);
    z->NewAlignPos(0, 0);
    if (mode > 1)
      LogMessage(
          StrPrintf("Z-Stage Alignment: ZStage= %.3f mm%s", z->CurPos(1), a.statusSuffix.c_str())
              .c_str());
    if (kind == 2 || kind == 3) {
      std::string line;
      a.StatusText(&line);
      // Without a monochromator the log shows a wavelength of 0.
      const double wvl = CurMono != nullptr ? CurMono->MonoWvlGet() : 0.0;
      LogMessage(
          StrPrintf("%s, wvl=%.1f\xC3\x85, %s", a.status.c_str(), wvl, line.c_str()).c_str());
    }
    // A large change means the tilt found before it may no longer hold.
    if (std::fabs(z->alignPos[0] - start) > set.changeTol) {
      const std::string changed = StrPrintf(
          "Current Z-Stage alignment position is substantially different from previous value "
          "(%.3f vs. %.3f mm).",
          z->alignPos[0], start);
      const std::string again = "Consider aligning the sample tilt and z-translation again.";
      LogMessage(changed.c_str());
      LogMessage(again.c_str());
      ShowInfoBox((changed + "\n\n" + again + "\n\n").c_str());
    }
  }
  ZAlignRunning = 0;
  ZAutoAdjustActive = 0;
  // After a lost initialization the position is invalid, so nothing is saved from this run.
  if (!lostInit) SaveCal();
  a.DisplayEnd();
  // The error goes in front of the last reading's text, unless the reply already begins with it,
  // so that the remote side sees the failure first.
  if (remote && !a.errorText.empty() && DDE_Return.rfind(a.errorText, 0) != 0)
    DDE_Return = a.errorText + "  " + DDE_Return;
  HardwareStatusText("Restoring system settings...");
  a.AcquireStop();
  return result;
}
