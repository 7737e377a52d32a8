// The failure state of one fit problem's calculation: while it is set,
// every merit and fit loop of the problem ends at once. 0 while its points
// compute; else the code of the first failure: a failed point's (1 a failed
// calculation or a value that is not finite, 2 a patterning error, 101 to
// 103 a missing model, layer list or layer, a formula's own codes), 1 an
// external abort or a merit that is not finite, 2 the user's cancel in the
// middle of an iteration or a point capacity that cannot grow. It is sticky:
// a later success never clears it; the run clears it at its start and end,
// the application where it clears the problem's state.
//
// Each problem has a code of its own, so that a point failing in one
// problem neither stops nor marks another's fit. The application may bind
// a problem's code to a flag of its own instead (the program's problem: the
// process-wide floating-point error flag of core/float_error.h, which the
// program's cancel sets and its other readers check), with what it does at a failure (its box) and
// at a run's end (its floating-point report).
//
// The code is atomic: the merit's pool workers read it and a cancel may
// come from another thread (the program's, through the flag it binds). The
// reason is written by the thread that runs the problem's merit, with the
// failure, and read after it.
#pragma once

#include <atomic>

struct CalcStatus;

class FitFailure {
 public:
  // What the application does when a failure is recorded (a box for a
  // reason the calculation has always shown) and at a run's end (with the
  // code still set; the state is cleared after it).
  using Publisher = void (*)(const CalcStatus& status);
  using Reporter = void (*)();

  FitFailure() = default;
  // A problem is moved only while nothing computes it: a new one starts
  // clear and unbound, an assigned one keeps its binding and starts clear.
  FitFailure(FitFailure&&) noexcept {}
  FitFailure& operator=(FitFailure&&) noexcept {
    // A bound code is the application's flag: the binding's to clear.
    own_.store(0, std::memory_order_relaxed);
    reasonCode_ = 0;
    shown_ = false;
    reason_[0] = '\0';
    return *this;
  }

  int Code() const { return code_->load(std::memory_order_relaxed); }
  bool Failed() const { return Code() != 0; }
  // The failure recorded, when none is yet: its code (0 counts as 1) and
  // reason, told to the publisher.
  void Fail(const CalcStatus& status);
  // The same without a reason of its own.
  void Fail(int code);
  // A cancel is taken by the run: true, and the state cleared, when the
  // code is 2.
  bool TakeCancel();
  // Code, reason and whether the reason is one the calculation shows; the
  // reason is empty for a failure recorded without one (a cancel, an
  // abort).
  CalcStatus Status() const;
  // No failure.
  void Clear();
  // The run's start: cleared, with the floating-point unit's pending state
  // (exception flags, rounding mode back to the default).
  void StartRun();
  // The run's end: the reporter told (the code still set), then cleared as
  // at the start.
  void EndRun();
  // Binds the code to `code` (null: the problem's own again) with the
  // application's publisher and reporter (either may be null). Only while
  // nothing computes the problem.
  void Bind(std::atomic<int>* code, Publisher publish, Reporter report);

 private:
  std::atomic<int> own_{0};
  std::atomic<int>* code_ = &own_;
  Publisher publish_ = nullptr;
  Reporter report_ = nullptr;
  // The code the reason belongs to (0 none), and the reason.
  int reasonCode_ = 0;
  bool shown_ = false;
  char reason_[256] = {};
};
