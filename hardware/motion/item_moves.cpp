/*
 * Turns a menu choice or a remote command's argument text into calls on the current angle base:
 * angle moves, homing, parking, saving and restoring setups, and sensor maps. The remote handlers
 * read their arguments from the shared DDE_Args, and DDE_mode decides whether MoveAOI takes its
 * target from its parameter or from that text. Arguments of a move are checked as a whole before
 * anything is acted on, so a bad item stops the command with an error box and no motion.
 */
#include "hardware/motion/item_moves.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/motion/gonio.h"
#include "remote/dde_args.h"

namespace {

// A string of only whitespace gives an empty result, since b stops at a. The casts matter because
// isspace is undefined for negative char values.
std::string Trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Accepts text only if strtod consumes all of it, so "5x" fails; *out is written on success only.
// errno is cleared first because strtod never resets it, and isfinite drops "inf" and "nan", which
// strtod would accept.
bool StrictNumber(const std::string& t, double* out) {
  if (t.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// RAII for the angle base's remote-move flag around a remote command.
struct RemoteMoveScope {
  explicit RemoteMoveScope(AngleBase_Class* b) : base(b) {
    if (base) base->remoteMove = 1;
  }
  // Clears the flag on every return path of the command. It writes 0 rather than the earlier
  // value, so scopes on one base must not be nested.
  ~RemoteMoveScope() {
    if (base) base->remoteMove = 0;
  }
  AngleBase_Class* base;
};

}  // namespace

// Checks a comma-separated list. A plain number is accepted only as the first item and goes to
// *number; a key ending in '=' needs a numeric value, and other keys must match exactly. Keys must
// not be empty strings, as the last character is read.
bool ItemArgsCheck(const std::string& args, std::initializer_list<const char*> keys, double* number,
                   bool* hasNumber) {
  *hasNumber = false;
  std::size_t start = 0;
  bool first = true, any = false;
  for (;;) {
    const std::size_t comma = args.find(',', start);
    const std::string item =
        Trimmed(args.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // An empty last item is skipped, so "" and "5," pass, while the gap in "5,,home" is refused.
    if (!item.empty() || comma != std::string::npos) {
      any = true;
      bool ok = false;
      if (first && StrictNumber(item, number)) {
        ok = *hasNumber = true;
      } else {
        const std::size_t eq = item.find('=');
        for (const char* k : keys) {
          const std::size_t n = std::strlen(k);
          if (k[n - 1] == '=') {
            double v = 0;
            // For "movetopark=2", eq is 10 and the first 11 characters must equal the key; the
            // value is only validated here, then dropped.
            ok = eq != std::string::npos && item.compare(0, eq + 1, k) == 0 &&
                 StrictNumber(Trimmed(item.substr(eq + 1)), &v);
          } else {
            ok = item == k;
          }
          if (ok) break;
        }
      }
      if (!ok) {
        ShowErrorBox("bad argument");
        return false;
      }
    }
    first = false;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  (void)any;
  return true;
}

// ItemArgsCheck lets a leading number through, so it is refused here afterwards.
bool ItemArgsKeysOnly(const std::string& args, std::initializer_list<const char*> keys) {
  double number = 0;
  bool hasNumber = false;
  if (!ItemArgsCheck(args, keys, &number, &hasNumber)) return false;
  if (hasNumber) {
    ShowErrorBox("bad argument");
    return false;
  }
  return true;
}

// menuValue counts only when DDE_mode is 0. Remote commands are tried in the order home,
// movetopark, plain angle, and the first match ends the call.
void MoveAOI(double menuValue) {
  AngleBase_Class* base = CurrentAngleBase();
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  // A target outside the safety range is refused here, before anything
  // reaches the controller: a clamped or wrapped target would drive the
  // arms into their limit switches.
  std::string why;
  if (DDE_mode.load() == 0) {
    if (!base->SampleAngleAllowed(menuValue, &why)) {
      ShowErrorBoxS(why + "; nothing was moved.");
      return;
    }
    HardwareAction action("", 1, 0);
    HardwareStatusText("Moving Angle of Incidence ...                 ");
    base->AngleSet(menuValue, 0, 0);
    return;
  }
  RemoteMoveScope scope(base);
  double angle = 0;
  bool hasNumber = false;
  if (!ItemArgsCheck(DDE_Args,
                     {"home", "homechange", "movetopark", "movetopark=", "backlash=", "loghome",
                      "hometest", "nohome", "posnew1=", "posnew2=", "posold1=", "posold2="},
                     &angle, &hasNumber))
    return;
  // With homechange also present, home is passed over and control goes on to AngleSet below.
  if (DDE_GetFlag("home", 0) && !DDE_HasKey("homechange")) {
    base->BaseHome();
    return;
  }
  if (DDE_HasKey("movetopark")) {
    // Validate argument for a bare movetopark without a value.
    int n = 1;
    DDE_GetInt(n, "movetopark=");
    base->Park(n);
    return;
  }
  if (!hasNumber && !DDE_HasKey("homechange")) {
    ShowErrorBox("bad argument");
    return;
  }
  if (hasNumber && !base->SampleAngleAllowed(angle, &why)) {
    ShowErrorBoxS(why + "; nothing was moved.");
    return;
  }
  base->AngleSet(angle, 0, 0);
}

void DDE_MoveAOI() { MoveAOI(0); }

namespace {

// The saved-state number of "systemstatesave" and "systemstaterestore": the
// whole argument, a whole number 0..4.
bool SystemStateIndex(int* out) {
  const std::string t = StrTrimmed(DDE_Args);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(t.c_str(), &end, 10);
  // The empty test is needed because strtol on "" also leaves end at the terminator and would pass
  // as 0.
  if (t.empty() || *end != '\0' || errno == ERANGE || v < 0 || v > 4) {
    ShowErrorBox("Incorrect Parameters!");
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

void DDE_SystemStateSave() {
  int n = 0;
  if (!SystemStateIndex(&n)) return;
  CurrentAngleBase()->SetupStore(n);
}

void DDE_SystemStateRestore() {
  int n = 0;
  if (!SystemStateIndex(&n)) return;
  CurrentAngleBase()->SetupRestore(n, 1, 1, 1, 1);
}

void DDE_SensorMap() {
  int type = 0;
  // Defaults for omitted keys: 85 to 95 in steps of 0.01, which is 1000 intervals.
  double step = 0.01, lower = 85, upper = 95;
  DDE_GetInt(type, "type=");
  DDE_GetDouble(step, "step=");
  DDE_GetDouble(lower, "lowerlimit=");
  DDE_GetDouble(upper, "upperlimit=");
  // Other types end the command without a message, before the hardware is looked at.
  if (type < 700 || type > 702) return;
  if (notinitall()) {
    ShowErrorBox("Hardware not initialized");
    return;
  }
  AngleBase_Class* base = CurrentAngleBase();
  RemoteMoveScope scope(base);
  if (base->SensorMap(type, lower, upper, step) == 0) ShowErrorBox("Wrong Goniometer Type");
}
