// The remote-command service on D-Bus, in place of the three DDE topics:
// one well-known name with three objects, each with its own interface.
//
//   bus name   org.zolta.Zolta
//   /org/zolta/Zolta/Control        org.zolta.Zolta.Control
//       Request(s command) -> s reply     runs the commands, answers the reply
//       Execute(s commands)               queues the commands, returns at once
//   /org/zolta/Zolta/AsyncResponse  org.zolta.Zolta.AsyncResponse
//       Request() -> s                    "Async Response link OK"
//       property Data (s)                 reply of the latest Execute
//       signal DataChanged(s text)        sent when an Execute has run
//   /org/zolta/Zolta/DynamicData    org.zolta.Zolta.DynamicData
//       Request() -> s                    the latest status line
//       property Data (s), signal DataChanged(s text)
//
// Texts on the bus are UTF-8; the program's side speaks code page 1252, and
// the conversion happens here. All bus work runs on one thread (the UI
// thread): a watcher thread only waits on the bus connection and posts the
// processing to that thread's message queue, so requests are also served
// inside nested pumps (a command that waits while it pumps).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::dbus {

inline constexpr const char* kBusName = "org.zolta.Zolta";
inline constexpr const char* kControlPath = "/org/zolta/Zolta/Control";
inline constexpr const char* kControlInterface = "org.zolta.Zolta.Control";
inline constexpr const char* kAsyncPath = "/org/zolta/Zolta/AsyncResponse";
inline constexpr const char* kAsyncInterface = "org.zolta.Zolta.AsyncResponse";
inline constexpr const char* kDynamicPath = "/org/zolta/Zolta/DynamicData";
inline constexpr const char* kDynamicInterface = "org.zolta.Zolta.DynamicData";
// The D-Bus error name of a refused Execute.
inline constexpr const char* kRefusedError = "org.zolta.Zolta.Error.Refused";
inline constexpr const char* kAsyncLinkOk = "Async Response link OK";

// Answers one control Request (code page 1252 text). Call it once, on the
// service's thread; it may be kept and called later.
using ReplyFn = std::function<void(const std::string& reply)>;

// What the service asks of the program; called on the service's thread.
class RemoteBusHandler {
 public:
  virtual ~RemoteBusHandler() = default;
  virtual void OnRequest(const std::string& command, ReplyFn reply) = 0;
  // Takes an Execute; returns "" when accepted, else the refusal text.
  virtual std::string OnExecute(const std::string& commands) = 0;
};

class RemoteBus final {
 public:
  RemoteBus();
  ~RemoteBus();
  RemoteBus(const RemoteBus&) = delete;
  RemoteBus& operator=(const RemoteBus&) = delete;

  // Connects (address "" = the user's session bus), takes the bus name and
  // serves on the given thread, whose pump must run. False with the reason.
  bool Start(const std::string& address, RemoteBusHandler* handler, std::thread::id thread,
             std::string* why);
  // Leaves the bus (on the service's thread).
  void Stop();
  bool running() const;

  // Set the Data property of the asynchronous-response (dynamic-data)
  // object and send its DataChanged signal. On the service's thread.
  void PublishAsyncResponse(const std::string& text);
  void PublishDynamicData(const std::string& text);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::dbus
