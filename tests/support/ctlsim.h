// The controller simulator as a test fixture: starts the built zolta-ctlsim
// on a free loopback port (or a pseudo-terminal), waits with a generous
// deadline for its ready line, points the test's program folder at it
// ([Hardware] remote, and SerialDevice1 for a pseudo-terminal) and ends it
// by its process id (SIGTERM, SIGKILL after a deadline) when it goes. While
// it lives the program's settle waits are shortened (platform::SettleScale).
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zt {

class CtlSim {
 public:
  // The program's settle waits while a simulator lives (restored to 1 when it
  // goes): 67.2 ms becomes about 3 ms, which still yields and pumps messages.
  static constexpr double kSettleScale = 0.05;

  // folder: the test's program folder (with '/'); extra: more arguments
  // (--firmware 6258, --box 3, ...).
  explicit CtlSim(const std::string& folder, std::vector<std::string> extra = {}, bool pty = false);
  ~CtlSim();
  CtlSim(const CtlSim&) = delete;
  CtlSim& operator=(const CtlSim&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int link_port() const { return link_port_; }
  const std::string& pty_path() const { return pty_path_; }
  const std::string& log_path() const { return log_path_; }
  // What hardware.cnf's [Hardware] remote was given.
  const std::string& remote() const { return remote_; }

  // One control-port command; its reply line ("" when the port is gone).
  std::string Control(const std::string& line);
  // The log as written so far.
  std::string Log() const;
  // The log's lines that begin with prefix ("> 6107", "< 0054", ...).
  std::vector<std::string> LogLines(const std::string& prefix) const;
  // Waits (deadline in seconds) until pred holds for the log.
  bool WaitForLog(const std::function<bool(const std::string&)>& pred, int seconds = 60) const;
  // Ends it at once (SIGKILL) and reaps it.
  void Kill();
  // Starts it again on the same ports.
  bool Restart();

 private:
  bool Start();
  void Stop();

  std::string folder_;
  std::vector<std::string> extra_;
  bool pty_ = false;
  pid_t pid_ = -1;
  int link_port_ = 0;
  int control_port_ = 0;
  std::string pty_path_;
  std::string log_path_;
  std::string remote_;
};

}  // namespace zt
