#include "shell/dde_server.h"

#include <strings.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/hard_cancel.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "platform/dbus/remote_bus.h"
#include "platform/message_pump.h"
#include "shell/process_dde.h"
#include "shell/tcp_link.h"

std::string SaveDDE_Return2;

namespace {

platform::dbus::RemoteBus g_bus;  // used on the service thread only
std::thread::id g_service_thread;

std::mutex g_queue_mu;
std::deque<std::string> g_executes;  // guarded by g_queue_mu

bool ExecutesWaiting() {
  std::lock_guard<std::mutex> lock(g_queue_mu);
  return !g_executes.empty();
}

// Runs the queued executes while the interpreter is free. On the service
// thread, from its queue: the zero-delay timer of a DDE execute.
void RunExecutes() {
  while (ExecutesWaiting()) {
    std::string reply;
    {
      CommandLock lock = CommandLock::Try();
      if (!lock) return;  // the idle hook brings us back
      std::string text;
      {
        std::lock_guard<std::mutex> queue(g_queue_mu);
        if (g_executes.empty()) return;
        text = std::move(g_executes.front());
        g_executes.pop_front();
      }
      reply = lock.Run(text);
    }
    g_bus.PublishAsyncResponse(reply);
  }
}

void OnInterpreterIdle() {
  if (ExecutesWaiting()) platform::PostToThread(g_service_thread, RunExecutes);
}

class DdeBusHandler final : public platform::dbus::RemoteBusHandler {
 public:
  void OnRequest(const std::string& command, platform::dbus::ReplyFn reply) override {
    if (command.size() > kDdeRequestLimit) {
      reply("Error: Command longer than 1999 characters, not run");
      return;
    }
    if (strncasecmp(command.c_str(), "hardcancel", 10) == 0) {
      // Only the flags: the running buffer keeps its command and reply.
      ++HardCancelCount;
      HardCancelFlag = 1;
      reply("OK");
      return;
    }
    auto lock = std::make_shared<CommandLock>(CommandLock::Try());
    if (!*lock) {
      reply(kDdeBusyReply);
      return;
    }
    // The interpreter is ours; run outside the bus processing so that the
    // bus is served again while the commands wait and pump. Should the
    // posted run never happen (the service stops first), the lock still
    // goes back with the last copy of the task.
    platform::PostToThread(g_service_thread, [command, reply, lock] {
      std::string joined = lock->Run(command);
      lock->Release();
      reply(joined);
    });
  }

  std::string OnExecute(const std::string& commands) override {
    if (commands.size() > kDdeExecuteLimit) return "Error: Command longer than 20000 bytes, not run";
    {
      std::lock_guard<std::mutex> lock(g_queue_mu);
      if (g_executes.size() >= kDdeExecuteQueueLimit) {
        return "Error: Too many commands waiting, not queued";
      }
      g_executes.push_back(commands);
    }
    platform::PostToThread(g_service_thread, RunExecutes);
    return "";
  }
};

DdeBusHandler g_handler;
// Set once the service was first started: before that there is no UI
// thread of the service to hand the line to.
std::atomic<bool> g_service_started{false};

}  // namespace

// The TCP/IP status client first, else the bus.
int DdePublishDynamicData() {
  const std::string text = DDE_Status;
  if (TCPSendStatus(text) == 0) return 0;
  if (!g_service_started.load()) return 1;
  int result = 1;
  platform::InvokeSync([&] {
    SaveDDE_Return2 = text;
    if (g_bus.running()) {
      g_bus.PublishDynamicData(text);
      result = 0;
    }
  });
  return result;
}

bool ZOLTADdeInitOn(const std::string& address) {
  ZOLTADdeUnInit();
  g_service_thread = std::this_thread::get_id();
  g_service_started = true;
  SetInterpreterIdleHook(OnInterpreterIdle);
  std::string why;
  if (!g_bus.Start(address, &g_handler, g_service_thread, &why)) {
    LogMessageS("D-Bus remote-command service not started: " + why);
    return false;
  }
  DDE_Status = "Dynamic DDE link OK";
  return true;
}

bool ZOLTADdeInit() { return ZOLTADdeInitOn(""); }

void ZOLTADdeUnInit() {
  g_bus.Stop();
  std::lock_guard<std::mutex> lock(g_queue_mu);
  g_executes.clear();
}

bool DdeServiceRunning() { return g_bus.running(); }
