/*
 * Keeps the first failure of a run: a compare-exchange from 0 lets one caller record its reason
 * and tell the publisher, and later ones return without effect.
 */
#include "fit/engine/fit_failure.h"

#include <cfenv>
#include <cstdio>

#include "model/optics/calc_context.h"

void FitFailure::Fail(const CalcStatus& status) {
  const int code = status.code != 0 ? status.code : 1;
  int expected = 0;
  if (!code_->compare_exchange_strong(expected, code, std::memory_order_relaxed)) return;
  reasonCode_ = code;
  shown_ = status.shown;
  std::snprintf(reason_, sizeof reason_, "%s", status.reason != nullptr ? status.reason : "");
  if (publish_ != nullptr) publish_(CalcStatus{code, reason_, shown_});
}

void FitFailure::Fail(int code) { Fail(CalcStatus{code, "", false}); }

bool FitFailure::TakeCancel() {
  int expected = 2;
  return code_->compare_exchange_strong(expected, 0, std::memory_order_relaxed);
}

CalcStatus FitFailure::Status() const {
  const int code = Code();
  if (code == 0) return CalcStatus{};
  // A bound flag can be set without Fail; if it holds 2 while reasonCode_ is 0, the result is code
  // 2 with an empty reason.
  const bool own = code == reasonCode_;
  return CalcStatus{code, own ? reason_ : "", own && shown_};
}

void FitFailure::Clear() {
  code_->store(0, std::memory_order_relaxed);
  reasonCode_ = 0;
  shown_ = false;
  reason_[0] = '\0';
}

void FitFailure::StartRun() {
  Clear();
  std::fesetenv(FE_DFL_ENV);
}

void FitFailure::EndRun() {
  // The reporter goes first because StartRun zeroes the code and resets the floating-point flags.
  if (report_ != nullptr) report_();
  StartRun();
}

void FitFailure::Bind(std::atomic<int>* code, Publisher publish, Reporter report) {
  code_ = code != nullptr ? code : &own_;
  publish_ = publish;
  report_ = report;
}
