/*
 * Reads the stick through a shared source: the free functions fetch the current one under a mutex
 * and call it after the mutex is released. Their shared_ptr keeps the source alive through the
 * call even if another thread replaces it. The Linux device is opened by the first presence check
 * or read, and a failed open is tried again on the next.
 */
#include "platform/ui/joystick.h"

#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

#include <mutex>

namespace platform {

namespace {

// The first joystick device, opened without blocking; its events are
// drained at each read, so the reading is the stick's latest position.
class LinuxJoystick : public JoystickSource {
 public:
  ~LinuxJoystick() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Present() override { return Open(); }
  bool Read(JoystickReading* out) override {
    if (!Open()) return false;
    js_event e{};
    for (;;) {
      const ssize_t n = ::read(fd_, &e, sizeof e);
      if (n != static_cast<ssize_t>(sizeof e)) break;
      if ((e.type & JS_EVENT_AXIS) != 0 && e.number < 2) axis_[e.number] = e.value;
    }
    // Axis events carry -32768 to 32767, so the sum is 0 to 65535 and a centred stick gives 32768.
    out->x = axis_[0] + 32768;
    out->y = axis_[1] + 32768;
    return true;
  }

 private:
  bool Open() {
    if (fd_ < 0) fd_ = ::open("/dev/input/js0", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
  }
  int fd_ = -1;
  int axis_[2] = {0, 0};
};

std::mutex g_joystick_m;
std::shared_ptr<JoystickSource> g_joystick;

}  // namespace

void SetJoystickSource(std::shared_ptr<JoystickSource> source) {
  std::lock_guard<std::mutex> g(g_joystick_m);
  g_joystick = std::move(source);
}

std::shared_ptr<JoystickSource> CurrentJoystickSource() {
  std::lock_guard<std::mutex> g(g_joystick_m);
  if (!g_joystick) g_joystick = std::make_shared<LinuxJoystick>();
  return g_joystick;
}

bool JoystickPresent() { return CurrentJoystickSource()->Present(); }

bool JoystickRead(JoystickReading* out) { return CurrentJoystickSource()->Read(out); }

}  // namespace platform
