/*
 * Helpers that let tests drive the program from outside and control its time. Shell tools run
 * through RunTool, on which the private D-Bus daemon and the busctl calls are built; successful
 * busctl answers are decoded from JSON to code page 1252. TcpExchange sends command bytes to a
 * loopback port and collects the replies. HandClock moves only when it is advanced, and its mutex,
 * condition variable and sleep count let a test hold other threads and wait for them.
 */
#include "tests/shell/remote_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/hard_cancel.h"
#include "core/remote_state.h"
#include "platform/encoding.h"
#include "platform/net/tcp_socket.h"
#include "platform/sync.h"
#include "shell/process_dde.h"

namespace zt {
namespace {

std::string TempFolder() {
  const char* base = std::getenv("ZOLTA_TEST_TMP");
  std::string root = base != nullptr ? base : "/tmp";
  std::string pattern = root + "/remote-XXXXXX";
  std::system(("mkdir -p " + ShellQuote(root)).c_str());
  // mkdtemp replaces the six X characters in place, so the pattern itself becomes the name of the
  // new folder.
  if (mkdtemp(pattern.data()) == nullptr) return "/tmp";
  return pattern;
}

// Decodes the first JSON string value after "data": busctl --json=short
// prints {"type":"s","data":["text"]} or {"type":"s","data":"text"}.
std::string JsonData(const std::string& json) {
  std::size_t at = json.find("\"data\":");
  if (at == std::string::npos) return json;
  // Skips the seven characters of "data": with its quotes and colon; the next quote opens the
  // value in the array form and in the plain form alike.
  at = json.find('"', at + 7);
  if (at == std::string::npos) return json;
  std::string utf8;
  for (std::size_t i = at + 1; i < json.size() && json[i] != '"'; ++i) {
    char c = json[i];
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    char e = json[++i];
    switch (e) {
      case 'n': utf8 += '\n'; break;
      case 'r': utf8 += '\r'; break;
      case 't': utf8 += '\t'; break;
      case 'b': utf8 += '\b'; break;
      case 'f': utf8 += '\f'; break;
      case 'u': {
        unsigned cp = std::stoul(json.substr(i + 1, 4), nullptr, 16);
        i += 4;
        // A character above U+FFFF arrives as two escapes. Here i is on the last hex digit of the
        // first, so the second starts at i + 1. D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && json.compare(i + 1, 2, "\\u") == 0) {
          unsigned low = std::stoul(json.substr(i + 3, 4), nullptr, 16);
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        // Encodes the code point as one to four UTF-8 bytes. U+00E9 takes the second branch: 0xC0
        // | 3 is C3, and 0x80 | 0x29 is A9.
        if (cp < 0x80) {
          utf8 += static_cast<char>(cp);
        } else if (cp < 0x800) {
          utf8 += static_cast<char>(0xC0 | (cp >> 6));
          utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          utf8 += static_cast<char>(0xE0 | (cp >> 12));
          utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          utf8 += static_cast<char>(0xF0 | (cp >> 18));
          utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          utf8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
        break;
      }
      default: utf8 += e; break;  // \" \\ \/
    }
  }
  return platform::Utf8ToCp1252(utf8);
}

// A failed call keeps its raw output, which is then an error text and not a JSON answer.
ToolResult Decoded(ToolResult r) {
  if (r.status == 0) r.out = JsonData(r.out);
  return r;
}

}  // namespace

void ResetRemoteCommands() {
  remote::ResetRemoteState();
  remote::ResetHardCancel();
  HardCancelFlag = 0;  // as while a hardware procedure runs
  ResetInterpreter();
  platform::SetUiThread(std::this_thread::get_id());
}

// A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
// added and the text reopened: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

bool HaveTool(const char* name) {
  return std::system(("command -v " + ShellQuote(name) + " >/dev/null 2>&1").c_str()) == 0;
}

bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// popen gives one direction only, so the input goes through a temporary file and the output is
// read from the pipe. The status is the exit code, or -1 when the command did not exit normally.
ToolResult RunTool(const std::string& command, const std::string& input) {
  ToolResult result;
  std::string line = command;
  std::string input_file;
  if (!input.empty()) {
    input_file = TempFolder() + "/stdin";
    std::ofstream(input_file, std::ios::binary) << input;
    line += " < " + ShellQuote(input_file);
  }
  FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return result;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) result.out.append(buf, n);
  const int status = ::pclose(p);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Handles window messages on the calling thread between checks, for conditions that depend on
// them. The condition is tested before the deadline, so one that already holds succeeds even with
// a timeout of 0.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Like PumpUntil but without handling messages, so a condition that needs this thread's messages
// would time out.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

PrivateBus::PrivateBus() {
  if (!HaveTool("dbus-daemon")) {
    why_ = "dbus-daemon is not installed";
    return;
  }
  folder_ = TempFolder();
  const std::string config = folder_ + "/bus.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << folder_
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
         "</policy></busconfig>\n";
  // The daemon prints its address on the first line and its process id on the second. Without
  // --fork RunTool would wait until the daemon ended.
  ToolResult r = RunTool("dbus-daemon --config-file=" + ShellQuote(config) +
                         " --print-address=1 --print-pid=1 --fork");
  std::size_t nl = r.out.find('\n');
  if (r.status != 0 || nl == std::string::npos) {
    why_ = "dbus-daemon did not start: " + r.out;
    return;
  }
  address_ = r.out.substr(0, nl);
  pid_ = std::atoi(r.out.c_str() + nl + 1);
}

PrivateBus::~PrivateBus() {
  // An id of 0 means that no daemon was started; kill with 0 would signal the whole process group
  // of the test.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  if (!folder_.empty()) std::system(("rm -rf " + ShellQuote(folder_)).c_str());
}

// Each reply ends with the byte 0x1A, so reading stops once that many have arrived. On a timeout
// or a closed connection the bytes received so far are returned.
std::string TcpExchange(int port, const std::string& bytes, int replies) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  timeval timeout{60, 0};  // a generous bound: a lost reply fails, never hangs
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    std::size_t sent = 0;
    // send may take only part of the bytes, so the rest is offered again.
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    char buf[65536];
    while (std::count(got.begin(), got.end(), '\x1a') < replies) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

// Finds a port whose successor is free too. Port 0 lets the system choose; the first socket stays
// open while port + 1 is tried, and 65535 is passed over because it has no successor. Returns 0
// after 100 failed attempts.
int FreeCommandPort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string error;
    const platform::net::Socket command = platform::net::Listen("", 0, 1, &error);
    const int port = platform::net::LocalPort(command);
    if (port <= 0 || port >= 65535) continue;
    if (platform::net::Listen("", port + 1, 1, &error).valid()) return port;
  }
  return 0;
}

// The closing semicolon keeps port 500 from matching a line that names 5001.
bool ListensOn(const std::string& ready_line, int port) {
  return ready_line.find(" ready: ") != std::string::npos &&
         ready_line.find(", command port 127.0.0.1:" + std::to_string(port) + ";") !=
             std::string::npos;
}

ToolResult BusctlCall(const std::string& address, const std::string& path,
                      const std::string& interface, const std::string& method,
                      const std::string* argument) {
  std::string line = "busctl --address=" + ShellQuote(address) +
                     " --json=short call org.zolta.Zolta " + path + " " + interface + " " + method;
  // A null pointer calls the method without an argument, while an empty string is still sent as
  // one.
  if (argument != nullptr) line += " s " + ShellQuote(platform::Cp1252ToUtf8(*argument));
  return Decoded(RunTool(line + " 2>&1"));
}

ToolResult BusctlProperty(const std::string& address, const std::string& path,
                          const std::string& interface, const std::string& property) {
  return Decoded(RunTool("busctl --address=" + ShellQuote(address) +
                         " --json=short get-property org.zolta.Zolta " + path + " " + interface +
                         " " + property + " 2>&1"));
}

// Other threads block here while the clock is held. The owner is exempt because it has to go on to
// release them.
std::uint64_t HandClock::FileTimeNow() {
  if (std::this_thread::get_id() != owner_) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !hold_; });
  }
  return now_.load();
}

// The requested time is ignored and the clock does not move. The call is counted for
// WaitForSleeper, and the short real sleep keeps a waiting loop from spinning.
void HandClock::SleepMs(std::uint32_t) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++sleeps_;
  }
  cv_.notify_all();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HandClock::AdvanceMs(std::uint64_t ms) {
  // The clock counts units of 100 ns, so 250 ms adds 2,500,000. Time moves before the release, so
  // that held readers wake to the new value.
  now_ += ms * 10000;
  Release();
}

void HandClock::HoldOtherReaders() {
  std::lock_guard<std::mutex> lock(mu_);
  hold_ = true;
}

void HandClock::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    hold_ = false;
  }
  cv_.notify_all();
}

bool HandClock::WaitForSleeper(int timeout_ms) {
  // Held threads must run on to reach their sleep. Release locks the same mutex, so it has to come
  // before the lock below.
  Release();
  std::unique_lock<std::mutex> lock(mu_);
  // Only a sleep that begins after this point counts; earlier ones are already in the number.
  const std::uint64_t before = sleeps_;
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return sleeps_ > before; });
}

// Runs fn while a second thread moves the clock an hour about every millisecond, so that long
// waits inside fn end quickly.
void HandClock::RunWhileMoving(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread mover([&] {
    while (!done.load()) {
      AdvanceMs(3600000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  fn();
  done = true;
  // The thread uses the local flag and fn's clock by reference, so it must end before this
  // returns.
  mover.join();
}

}  // namespace zt
