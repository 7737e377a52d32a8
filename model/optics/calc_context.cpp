/*
 * Prepares contexts for threads of their own and records why a point failed. A worker copies the
 * program's settings first and then has its shared caches switched off. The set of logged texts
 * serves all threads, so a mutex guards it.
 */
#include "model/optics/calc_context.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "core/log.h"

CalcContext TheCalcContext;
thread_local constinit CalcContext* calc_detail::t_current = &TheCalcContext;

void CalcContext::MakePrivate(CalcContext& cx) {
  cx.LayerCacheWork = 0;
  cx.BandwidthCacheOption = 0;
  cx.BandwidthCacheActive = 0;
  cx.BandwidthCacheValid = 0;
  cx.SaveLayerFields = 0;
  cx.LayerOwnCachesOff = 1;
  cx.ModelCalculator.pointCacheEnabled = 0;
  // The values the elements set come from the program's again.
  cx.ElementValues.held = 0;
}

void CalcContext::MakeWorkerOf(CalcContext& worker, const CalcContext& program) {
  static_cast<CalcPointState&>(worker) = program;
  static_cast<StackWalkState&>(worker) = program;
  static_cast<LayerEvalCacheState&>(worker) = program;
  worker.CalcCacheOff = program.CalcCacheOff;
  // Must come last: the copies above could switch the shared caches and field saving back on.
  MakePrivate(worker);
}

namespace {
std::mutex g_onceLock;
std::set<std::string> g_loggedOnce;
}  // namespace

void FailPoint(CalcContext& cx, int code, const char* reason, bool shown) {
  if (cx.PointStatus != 0) return;
  // A status of 0 means no failure, so code 0 is stored as 1.
  cx.PointStatus = code != 0 ? code : 1;
  cx.PointReasonShown = shown ? 1 : 0;
  std::snprintf(cx.PointReason, sizeof cx.PointReason, "%s", reason != nullptr ? reason : "");
}

void FailNotFinite(CalcContext& cx) {
  FailPoint(cx, 1, "The calculation gave a value that is not finite.");
  // FailPoint returns early after a previous failure, so the code is forced here while the earlier
  // reason stays.
  cx.PointStatus = 1;
}

CalcStatus FailedPointStatus(const CalcContext& cx) {
  CalcStatus s;
  s.code = cx.PointStatus;
  s.reason = cx.PointStatus != 0 ? cx.PointReason : "";
  s.shown = cx.PointStatus != 0 && cx.PointReasonShown != 0;
  return s;
}

void LogCalcOnce(const char* text) {
  {
    std::lock_guard<std::mutex> lock(g_onceLock);
    // Insertion fails for a text already logged; the lock ends with this block, so it is not held
    // while logging.
    if (!g_loggedOnce.insert(text).second) return;
  }
  LogMessage(text);
}

void CalcContext_ResetForTests() {
  CalcContext& cx = CalcCx();
  static_cast<CalcPointState&>(cx) = CalcPointState{};
  static_cast<StackWalkState&>(cx) = StackWalkState{};
  static_cast<CalcPointStatusState&>(cx) = CalcPointStatusState{};
  cx.ElementValues.held = 0;
  cx.ElementValues.entryDepth = 0;
  std::lock_guard<std::mutex> lock(g_onceLock);
  g_loggedOnce.clear();
}
