// The PC joystick of the translator's move dialog: the Linux joystick
// interface (/dev/input/js0, linux/joystick.h) behind an injectable source,
// so that tests and demonstrations hand in deflections of their own. A
// reading is the stick's position on two axes, 0 to 65535 each, 32768 at
// rest (the range the dialog's windows are laid out in).
#pragma once
#include <memory>

namespace platform {

struct JoystickReading {
  int x = 32768, y = 32768;
};

class JoystickSource {
 public:
  virtual ~JoystickSource() = default;
  // A device is there.
  virtual bool Present() = 0;
  // The latest position; false when no device answers.
  virtual bool Read(JoystickReading* out) = 0;
};

// The source the program reads (the Linux device unless one was set);
// nullptr puts the Linux device back.
void SetJoystickSource(std::shared_ptr<JoystickSource> source);
std::shared_ptr<JoystickSource> CurrentJoystickSource();
bool JoystickPresent();
bool JoystickRead(JoystickReading* out);

}  // namespace platform
