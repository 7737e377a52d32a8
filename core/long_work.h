// Long work that runs inside the command or key that started it and has no
// window of its own to show its progress in (a data generation, an
// averaging). While it lives:
// - the work counts as long work of the command lock, so a command that
//   arrives on the TCP/IP port is answered busy at once instead of waiting
//   in silence (the starter's hold is kept; nothing else changes hands);
// - the status line (platform/ui/work_status.h) says what runs, how far it
//   is and that Escape stops it;
// - on the UI thread (a menu command or key), the windows go on painting:
//   the messages are handled at every status refresh;
// - Escape (the abort flag of the main window) ends it at the next point, as
//   does a stop of the program; what was done before stays.
#pragma once
#include <chrono>
#include <string>

class LongWork final {
 public:
  // what: the line's start, "Generating data"; unit: what is counted,
  // "points". Clears the abort flag: an Escape pressed before the work
  // began does not stop it.
  LongWork(std::string what, std::string unit);
  ~LongWork();
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // Called before each unit of work with the count done so far and the
  // count in all (0: not known). False once the work must end (Escape, a
  // program stop); the caller then ends with what it has.
  bool Step(long long done, long long total);
  // Escape ended it (not a program stop).
  bool StoppedByUser() const { return by_user_; }

 private:
  void Show(long long done, long long total);

  std::string what_, unit_;
  bool held_ = false;  // this object made the hold of long work
  bool by_user_ = false;
  std::chrono::steady_clock::time_point next_;
  // The clock is looked at every stride_-th unit (see Step).
  std::chrono::steady_clock::time_point lastLook_;
  int stride_ = 1, sinceLook_ = 0;
};

// A test's hook, called on the work's thread at every step with the count
// done, after the status line shows it (nullptr: none). A view test holds
// the work at a point this way while it looks at the window.
using LongWorkStepHook = void (*)(long long done);
void SetLongWorkStepHook(LongWorkStepHook hook);
