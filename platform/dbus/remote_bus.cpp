/*
 * Serves the remote commands over sd-bus, with two threads sharing one State. The watcher polls
 * the connection and posts ProcessBus to the service thread, where sd-bus calls the handlers in
 * the tables below and these call the RemoteBusHandler. A Request is answered through a
 * PendingReply, at once or later; an Execute is answered on the spot, and its result is published
 * afterwards. Start builds the State and starts the watcher last; Stop ends the watcher first and
 * then takes the connection down.
 */
#include "platform/dbus/remote_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/encoding.h"
#include "platform/message_pump.h"

namespace platform::dbus {

struct RemoteBus::State {
  // The sd-bus callbacks get a bare State pointer; this lets them make a weak reference that may
  // outlast the service.
  std::weak_ptr<State> self;
  sd_bus* bus = nullptr;  // touched only on the service thread
  sd_bus_slot* slots[3] = {nullptr, nullptr, nullptr};
  RemoteBusHandler* handler = nullptr;
  std::thread::id service_thread;
  std::string async_text;    // UTF-8: the Data property of AsyncResponse
  std::string dynamic_text;  // UTF-8: the Data property of DynamicData

  // The watcher waits for input on the bus and posts its processing.
  std::thread watcher;
  int bus_fd = -1;
  // An eventfd that Stop writes to, so that the watcher leaves poll without waiting for its
  // timeout.
  int wake_fd = -1;
  std::mutex mu;
  std::condition_variable cv;
  // Set when processing is posted and cleared when it has finished, so at most one posting is
  // outstanding.
  bool process_posted = false;  // guarded by mu
  std::atomic<bool> stopping{false};
};

namespace {

using State = RemoteBus::State;

// Processes everything the bus holds for us. Runs on the service thread and
// never inside itself: a request that takes long answers later.
void ProcessBus(const std::shared_ptr<State>& st) {
  if (st->bus != nullptr) {
    // Each call handles at most one message; zero means nothing is left and a negative value is an
    // error, and both end the loop.
    while (sd_bus_process(st->bus, nullptr) > 0) {
    }
    sd_bus_flush(st->bus);
  }
  std::lock_guard<std::mutex> lock(st->mu);
  st->process_posted = false;
  st->cv.notify_all();
}

void WatchBus(std::shared_ptr<State> st) {
  // The posted closure holds only this weak reference, so one still queued after Stop finds no
  // State and does nothing.
  std::weak_ptr<State> weak = st;
  while (!st->stopping.load()) {
    pollfd fds[2] = {{st->bus_fd, POLLIN, 0}, {st->wake_fd, POLLIN, 0}};
    int r = ::poll(fds, 2, 500);
    if (st->stopping.load()) break;
    // Covers a timeout, an interrupted poll and a wake-up without bus input; the loop then checks
    // the stop flag again.
    if (r <= 0 || fds[0].revents == 0) continue;
    // A connection the bus daemon dropped stays "ready" for ever; the
    // service ends instead of posting in a loop.
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;
    std::unique_lock<std::mutex> lock(st->mu);
    if (!st->process_posted) {
      // Set under the lock before posting. ProcessBus needs the same lock to clear the flag, so
      // its clearing cannot come first and be overwritten.
      st->process_posted = true;
      PostToThread(st->service_thread, [weak] {
        if (auto s = weak.lock()) ProcessBus(s);
      });
    }
    // Wait until the posted processing has read the input, so that a
    // readable connection is not posted again and again meanwhile.
    st->cv.wait_for(lock, std::chrono::milliseconds(500),
                    [&] { return !st->process_posted || st->stopping.load(); });
  }
}

// A Request whose reply may come later: keeps the call and sends the reply
// through the bus while the service still runs.
class PendingReply final {
 public:
  // Takes its own reference to the call, since the message must live on after the callback that
  // received it returns.
  PendingReply(std::weak_ptr<State> state, sd_bus_message* call)
      : state_(std::move(state)), call_(sd_bus_message_ref(call)) {}
  ~PendingReply() { sd_bus_message_unref(call_); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void Send(const std::string& reply) {
    if (sent_) return;
    sent_ = true;
    auto st = state_.lock();
    // After Stop there is no connection to answer on, so a late reply is dropped.
    if (!st || st->bus == nullptr) return;
    const std::string utf8 = Cp1252ToUtf8(reply);
    sd_bus_reply_method_return(call_, "s", utf8.c_str());
    // A late reply is sent outside ProcessBus, so it has to push out its own output.
    sd_bus_flush(st->bus);
  }

 private:
  std::weak_ptr<State> state_;
  sd_bus_message* call_;
  bool sent_ = false;
};

int ControlRequest(sd_bus_message* m, void* userdata, sd_bus_error*) {
  State* st = static_cast<State*>(userdata);
  const char* text = nullptr;
  int r = sd_bus_message_read(m, "s", &text);
  // A negative return makes sd-bus answer the caller with an error.
  if (r < 0) return r;
  auto pending = std::make_shared<PendingReply>(st->self, m);
  // The function object may be copied; all copies share one PendingReply, so only the first reply
  // goes out.
  st->handler->OnRequest(Utf8ToCp1252(text), [pending](const std::string& reply) {
    pending->Send(reply);
  });
  // Tells sd-bus that the call is handled, although the reply may still be to come.
  return 1;
}

int ControlExecute(sd_bus_message* m, void* userdata, sd_bus_error*) {
  State* st = static_cast<State*>(userdata);
  const char* text = nullptr;
  int r = sd_bus_message_read(m, "s", &text);
  if (r < 0) return r;
  const std::string refusal = st->handler->OnExecute(Utf8ToCp1252(text));
  if (!refusal.empty()) {
    // The refusal goes in as an argument, so a percent sign in it is not taken as a format.
    return sd_bus_reply_method_errorf(m, kRefusedError, "%s", Cp1252ToUtf8(refusal).c_str());
  }
  return sd_bus_reply_method_return(m, "");
}

int AsyncRequest(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "s", kAsyncLinkOk);
}

int DynamicRequest(sd_bus_message* m, void* userdata, sd_bus_error*) {
  State* st = static_cast<State*>(userdata);
  return sd_bus_reply_method_return(m, "s", st->dynamic_text.c_str());
}

int GetAsyncData(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<State*>(userdata)->async_text.c_str());
}

int GetDynamicData(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                   void* userdata, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<State*>(userdata)->dynamic_text.c_str());
}

const sd_bus_vtable kControlVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("Request", SD_BUS_ARGS("s", command), SD_BUS_RESULT("s", reply),
                            ControlRequest, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("Execute", SD_BUS_ARGS("s", commands), SD_BUS_NO_RESULT,
                            ControlExecute, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// The offset 0 in the property entry passes the State pointer to the getter unchanged. Signal and
// property both carry the text, so a client can listen or read it later.
const sd_bus_vtable kAsyncVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("Request", SD_BUS_NO_ARGS, SD_BUS_RESULT("s", reply), AsyncRequest,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Data", "s", GetAsyncData, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL_WITH_ARGS("DataChanged", SD_BUS_ARGS("s", text), 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kDynamicVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("Request", SD_BUS_NO_ARGS, SD_BUS_RESULT("s", reply), DynamicRequest,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Data", "s", GetDynamicData, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL_WITH_ARGS("DataChanged", SD_BUS_ARGS("s", text), 0),
    SD_BUS_VTABLE_END};

std::string ErrorText(const char* what, int r) {
  // sd-bus reports errors as negative errno values, while strerror wants them positive.
  return std::string(what) + ": " + std::strerror(r < 0 ? -r : r);
}

void Publish(State& st, std::string& property, const char* path, const char* interface,
             const std::string& text) {
  // Stored before the signals go out, because the property-change signal takes its value from the
  // getter. Without a connection the text is still kept.
  property = Cp1252ToUtf8(text);
  if (st.bus == nullptr) return;
  sd_bus_emit_signal(st.bus, path, interface, "DataChanged", "s", property.c_str());
  sd_bus_emit_properties_changed(st.bus, path, interface, "Data", nullptr);
  sd_bus_flush(st.bus);
}

}  // namespace

RemoteBus::RemoteBus() = default;

RemoteBus::~RemoteBus() { Stop(); }

bool RemoteBus::Start(const std::string& address, RemoteBusHandler* handler,
                      std::thread::id thread, std::string* why) {
  Stop();
  auto st = std::make_shared<State>();
  st->self = st;
  st->handler = handler;
  st->service_thread = thread;
  // Undoes a start that stopped at any step: what was not reached is still null or -1 and is
  // passed over. Since state_ is set only on success, running() stays false.
  auto fail = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    for (sd_bus_slot*& slot : st->slots) slot = sd_bus_slot_unref(slot);
    if (st->bus != nullptr) st->bus = sd_bus_flush_close_unref(st->bus);
    if (st->wake_fd >= 0) ::close(st->wake_fd);
    return false;
  };
  if (handler == nullptr) return fail("no handler");
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_user(&st->bus);
    if (r < 0) return fail(ErrorText("no session bus", r));
  } else {
    r = sd_bus_new(&st->bus);
    if (r >= 0) r = sd_bus_set_address(st->bus, address.c_str());
    // Makes the connection say Hello to the bus daemon, which sd_bus_open_user arranges by itself.
    if (r >= 0) r = sd_bus_set_bus_client(st->bus, 1);
    if (r >= 0) r = sd_bus_start(st->bus);
    if (r < 0) return fail(ErrorText("cannot connect to the bus", r));
  }
  const struct {
    const char* path;
    const char* interface;
    const sd_bus_vtable* vtable;
  } objects[3] = {{kControlPath, kControlInterface, kControlVtable},
                  {kAsyncPath, kAsyncInterface, kAsyncVtable},
                  {kDynamicPath, kDynamicInterface, kDynamicVtable}};
  for (int i = 0; i < 3; ++i) {
    r = sd_bus_add_object_vtable(st->bus, &st->slots[i], objects[i].path, objects[i].interface,
                                 objects[i].vtable, st.get());
    if (r < 0) return fail(ErrorText("cannot register the objects", r));
  }
  // Comes after the objects are registered, so whoever sees the name finds them in place. Without
  // flags it neither replaces an owner nor queues, so it fails if another process holds the name.
  r = sd_bus_request_name(st->bus, kBusName, 0);
  if (r < 0) return fail(ErrorText("cannot take the name org.zolta.Zolta", r));
  st->bus_fd = sd_bus_get_fd(st->bus);
  st->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (st->bus_fd < 0 || st->wake_fd < 0) return fail("cannot watch the bus connection");
  // Nothing may fail after this point: the cleanup above does not join the thread, and destroying
  // a joinable std::thread ends the program.
  st->watcher = std::thread(WatchBus, st);
  state_ = st;
  return true;
}

void RemoteBus::Stop() {
  if (!state_) return;
  // From here running() is false and the publish calls do nothing.
  std::shared_ptr<State> st = std::move(state_);
  // Set before the wake-up, so that the woken watcher sees it.
  st->stopping = true;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(st->wake_fd, &one, sizeof one);
  st->cv.notify_all();
  // The join comes before the descriptors are closed, so the watcher never polls a closed or
  // reused one.
  if (st->watcher.joinable()) st->watcher.join();
  ::close(st->wake_fd);
  for (sd_bus_slot*& slot : st->slots) slot = sd_bus_slot_unref(slot);
  st->bus = sd_bus_flush_close_unref(st->bus);
}

bool RemoteBus::running() const { return state_ != nullptr; }

void RemoteBus::PublishAsyncResponse(const std::string& text) {
  if (state_) Publish(*state_, state_->async_text, kAsyncPath, kAsyncInterface, text);
}

void RemoteBus::PublishDynamicData(const std::string& text) {
  if (state_) Publish(*state_, state_->dynamic_text, kDynamicPath, kDynamicInterface, text);
}

}  // namespace platform::dbus
