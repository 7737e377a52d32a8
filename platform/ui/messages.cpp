// Message queues, one per thread, created on first use. Sent messages from
// other threads wait in the target's queue and are handled first by any
// get, peek or wait of the target thread; their senders wait, handling what
// is sent to them meanwhile, so two threads sending to each other do not
// deadlock. Paint and timer messages are made when nothing else is pending.
#include "platform/ui/messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/message_pump.h"
#include "platform/sync.h"
#include "platform/ui/input.h"
#include "platform/ui/window_internal.h"

namespace platform {

namespace {

struct ThreadQueue;

// One request sent to another thread, held by both sides. If fn is set it is run and the message
// fields are ignored. result and done are guarded by the mutex of the sender's queue, the one the
// sender waits on, not the target's.
struct SentItem {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  std::function<LRESULT()> fn;  // a layer operation to run on the target thread
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

// m guards posted, sent and the quit fields, which other threads may touch. pump_serial and
// in_pump are used without a lock because only the owning thread reads or writes them.
struct ThreadQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentItem>> sent;
  bool quit = false;
  int quit_code = 0;
  std::uint64_t key = 0;
  std::thread::id thread;
  unsigned pump_serial = 0;  // the running PumpWindowMessages, for once-per-pump paint and timers
  bool in_pump = false;
};

// due is in milliseconds on the NowMs clock, thread is the one that receives the timer, and
// fire_serial is the pump in which it last fired. Timers are never queued; their messages are made
// when a peek finds them due.
struct Timer {
  HWND hwnd = nullptr;
  std::uintptr_t id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  std::uint64_t due = 0;
  std::thread::id thread;
  unsigned fire_serial = 0;
};

std::mutex g_queues_m;  // guards the maps, the timers and the filter
std::map<std::thread::id, std::shared_ptr<ThreadQueue>> g_queues;
std::map<std::uint64_t, std::shared_ptr<ThreadQueue>> g_queues_by_key;
std::uint64_t g_next_key = 1;
std::vector<Timer> g_timers;
std::uintptr_t g_next_timer_id = 0x7F00;
MessageFilterFn g_filter;

// Creates the queue on the first request from any thread, so a message can be posted to a thread
// that has not looked for one yet. Keys count from 1, leaving 0 unused.
std::shared_ptr<ThreadQueue> QueueOf(std::thread::id thread) {
  std::lock_guard<std::mutex> lock(g_queues_m);
  auto& q = g_queues[thread];
  if (!q) {
    q = std::make_shared<ThreadQueue>();
    q->key = g_next_key++;
    q->thread = thread;
    g_queues_by_key[q->key] = q;
  }
  return q;
}

std::shared_ptr<ThreadQueue> MyQueue() { return QueueOf(std::this_thread::get_id()); }

// Wakes the queue's waiters: the thread's own wait and, for the UI thread, a
// view's event loop waiting in its place.
void Notify(const std::shared_ptr<ThreadQueue>& q) {
  q->cv.notify_all();
  if (q->thread == UiThreadId()) WakeUi();
}

std::thread::id ThreadOfWindow(HWND hwnd, bool* alive) {
  std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
  WindowObject* w = detail::Live(hwnd);
  *alive = w != nullptr;
  return w ? w->thread : std::thread::id();
}

// Handles every message other threads sent to this one.
void HandleSent(const std::shared_ptr<ThreadQueue>& q) {
  for (;;) {
    std::shared_ptr<SentItem> item;
    {
      // The item leaves the queue before it runs, and the lock is released: the window procedure
      // may itself post, send or peek, which can take this lock, and a nested call must not run
      // the same item twice.
      std::lock_guard<std::mutex> lock(q->m);
      if (q->sent.empty()) return;
      item = q->sent.front();
      q->sent.pop_front();
    }
    LRESULT r = item->fn ? item->fn() : detail::CallProc(item->hwnd, item->msg, item->wp, item->lp);
    {
      std::lock_guard<std::mutex> lock(item->sender->m);
      item->result = r;
      item->done = true;
    }
    item->sender->cv.notify_all();
  }
}

// Sends to another thread and waits for the answer.
LRESULT SendAcross(std::thread::id target, std::shared_ptr<SentItem> item) {
  auto me = MyQueue();
  item->sender = me;
  auto tq = QueueOf(target);
  {
    std::lock_guard<std::mutex> lock(tq->m);
    tq->sent.push_back(item);
  }
  Notify(tq);
  // The wait has no overall time limit: it ends once the target handles the item, in a get, a peek
  // or a cross-thread send of its own. A request that arrives just after HandleSent is not tested
  // for before sleeping, so the 2 ms limit bounds its delay and also lets PumpPending run again.
  for (;;) {
    HandleSent(me);
    PumpPending();
    std::unique_lock<std::mutex> lock(me->m);
    if (item->done) return item->result;
    me->cv.wait_for(lock, std::chrono::milliseconds(2));
    if (item->done) return item->result;
  }
}

bool Matches(HWND filter, HWND hwnd) {
  if (!filter) return true;
  return hwnd == filter || IsChild(filter, hwnd);
}

// A due timer of this thread as a WM_TIMER message (re-armed), if any.
bool NextTimer(const std::shared_ptr<ThreadQueue>& q, HWND filter, bool remove, MSG* out) {
  std::uint64_t now = detail::NowMs();
  std::lock_guard<std::mutex> lock(g_queues_m);
  for (Timer& t : g_timers) {
    if (t.thread != q->thread || t.due > now) continue;
    // Within a pump each timer fires once. Without this a timer with an elapse of 0 would be due
    // at every peek and PumpWith would not end.
    if (q->in_pump && t.fire_serial == q->pump_serial) continue;
    if (!Matches(filter, t.hwnd)) continue;
    *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc)};
    if (remove) {
      // Counted from now, not from the old due time, so missed periods do not pile up: with elapse
      // 100 and due 1000, a peek at 1350 gives one message and the next is due at 1450.
      t.due = now + t.elapse;
      t.fire_serial = q->pump_serial;
    }
    return true;
  }
  return false;
}

bool NextPaint(const std::shared_ptr<ThreadQueue>& q, HWND filter, MSG* out) {
  for (HWND h : detail::WindowsNeedingPaint(q->thread)) {
    if (!Matches(filter, h) || !IsWindowVisible(h)) continue;
    {
      std::lock_guard<std::recursive_mutex> lock(detail::TreeLock());
      WindowObject* w = detail::Live(h);
      if (!w) continue;
      if (q->in_pump && w->paint_serial == q->pump_serial) continue;
      w->paint_serial = q->pump_serial;
    }
    *out = MSG{h, WM_PAINT, 0, 0};
    return true;
  }
  return false;
}

}  // namespace

namespace detail {

std::uint64_t NowMs() { return FileTimeNowUtc() / 10000; }

LRESULT RunOnWindowThread(HWND hwnd, const std::function<LRESULT()>& fn) {
  bool alive = false;
  std::thread::id t = ThreadOfWindow(hwnd, &alive);
  if (!alive) return 0;
  if (t == std::this_thread::get_id()) return fn();
  auto item = std::make_shared<SentItem>();
  item->fn = fn;
  return SendAcross(t, item);
}

void KillWindowTimers(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_queues_m);
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 g_timers.end());
}

}  // namespace detail

std::uint64_t CurrentThreadKey() { return MyQueue()->key; }

bool PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    bool alive = false;
    std::thread::id t = ThreadOfWindow(hwnd, &alive);
    if (!alive) return false;
    q = QueueOf(t);
  } else {
    q = MyQueue();
  }
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->posted.push_back(MSG{hwnd, msg, wp, lp});
  }
  Notify(q);
  return true;
}

bool PostThreadMessage(std::uint64_t thread_key, UINT msg, WPARAM wp, LPARAM lp) {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lock(g_queues_m);
    auto it = g_queues_by_key.find(thread_key);
    if (it == g_queues_by_key.end()) return false;
    q = it->second;
  }
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->posted.push_back(MSG{nullptr, msg, wp, lp});
  }
  Notify(q);
  return true;
}

// On the window's own thread the procedure is called directly, ahead of anything posted. A 0 can
// be the procedure's answer or mean that the window is dead.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  bool alive = false;
  std::thread::id t = ThreadOfWindow(hwnd, &alive);
  if (!alive) return 0;
  if (t == std::this_thread::get_id()) return detail::CallProc(hwnd, msg, wp, lp);
  auto item = std::make_shared<SentItem>();
  item->hwnd = hwnd;
  item->msg = msg;
  item->wp = wp;
  item->lp = lp;
  return SendAcross(t, item);
}

// Quit is a flag and not a posted message, so PeekMessage can deliver the posted messages first,
// even those posted after the quit.
void PostQuitMessage(int exit_code) {
  auto q = MyQueue();
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->quit = true;
    q->quit_code = exit_code;
  }
  Notify(q);
}

// Order of service: sent items, PumpPending, posted messages, quit, paint, timers. A filter holds
// back the messages of other windows and also quit. Without PM_REMOVE a posted message or quit
// stays for the next peek.
bool PeekMessage(MSG* msg, HWND filter, UINT remove) {
  auto q = MyQueue();
  HandleSent(q);
  PumpPending();
  MSG m;
  {
    std::lock_guard<std::mutex> lock(q->m);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!Matches(filter, it->hwnd)) continue;
      m = *it;
      if (remove & PM_REMOVE) q->posted.erase(it);
      if (msg) *msg = m;
      return true;
    }
    if (q->quit && !filter) {
      if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quit_code), 0};
      if (remove & PM_REMOVE) q->quit = false;
      return true;
    }
  }
  if (NextPaint(q, filter, &m) || NextTimer(q, filter, (remove & PM_REMOVE) != 0, &m)) {
    if (msg) *msg = m;
    return true;
  }
  return false;
}

bool GetMessage(MSG* msg, HWND filter) {
  auto q = MyQueue();
  // A loop of its own inside a pump (a modal dialog with a view) paints and
  // fires timers as often as they come due.
  bool was_in_pump = q->in_pump;
  q->in_pump = false;
  struct Restore {
    ThreadQueue* q;
    bool v;
    ~Restore() { q->in_pump = v; }
  } restore{q.get(), was_in_pump};
  for (;;) {
    if (PeekMessage(msg, filter, PM_REMOVE)) return msg->message != WM_QUIT;
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (!q->posted.empty() || !q->sent.empty() || q->quit) continue;
    }
    // With a view, the UI thread waits in the view's event loop until a
    // post, a send or the next timer wakes it.
    if (WaitForUiWork(-1)) continue;
    // Timers do not notify cv, so the 2 ms limit is what finds them during this wait. The queue is
    // tested again under the lock that the wait releases, so a post in between cannot be missed.
    std::unique_lock<std::mutex> lock(q->m);
    if (!q->posted.empty() || !q->sent.empty() || q->quit) continue;
    q->cv.wait_for(lock, std::chrono::milliseconds(2));
  }
}

// Looks at the calling thread's timers: -1 for none, 0 if one is due, else the milliseconds left,
// capped at 0x7FFFFFFF. With now at 1200 and timers due at 1500 and 1900 the result is 300.
int MsUntilNextTimer() {
  const std::thread::id me = std::this_thread::get_id();
  const std::uint64_t now = detail::NowMs();
  std::lock_guard<std::mutex> lock(g_queues_m);
  std::uint64_t best = UINT64_MAX;
  for (const Timer& t : g_timers) {
    if (t.thread == me && t.due < best) best = t.due;
  }
  if (best == UINT64_MAX) return -1;
  if (best <= now) return 0;
  const std::uint64_t left = best - now;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

namespace {
// The key state a view queued (PostKeyState): never a window's message.
constexpr UINT kKeyStateMessage = WM_USER - 1;
}  // namespace

// Packs the state into wParam for DispatchMessage to unpack: key 0x41 pressed with shift is 0x41 +
// 0x100 + 0x200 = 0x341. Going through the queue makes the state change in step with the messages
// posted around it.
bool PostKeyState(HWND hwnd, int vkey, bool down, bool shift, bool ctrl, bool alt) {
  const WPARAM bits = static_cast<WPARAM>(vkey & 0xFF) | (down ? 0x100u : 0u) |
                      (shift ? 0x200u : 0u) | (ctrl ? 0x400u : 0u) | (alt ? 0x800u : 0u);
  return PostMessage(hwnd, kKeyStateMessage, bits, 0);
}

namespace {
thread_local std::vector<std::pair<int, KeyFilterFn>> t_key_filters;
thread_local int t_key_filter_next = 0;
}  // namespace

int AddThreadKeyFilter(KeyFilterFn fn) {
  t_key_filters.emplace_back(++t_key_filter_next, std::move(fn));
  return t_key_filter_next;
}

void RemoveThreadKeyFilter(int id) {
  std::erase_if(t_key_filters, [id](const auto& f) { return f.first == id; });
}

int ThreadKeyFilterCount() { return static_cast<int>(t_key_filters.size()); }

LRESULT DispatchMessage(const MSG& msg) {
  if (msg.message == WM_KEYDOWN && !t_key_filters.empty()) {
    // A copy: a filter may add or remove filters.
    const auto filters = t_key_filters;
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
      if (it->second(msg)) return 0;
  }
  if (msg.message == kKeyStateMessage) {
    const WPARAM bits = msg.wParam;
    SetKeyDown(VK_SHIFT, (bits & 0x200u) != 0);
    SetKeyDown(VK_CONTROL, (bits & 0x400u) != 0);
    SetKeyDown(VK_MENU, (bits & 0x800u) != 0);
    const int vkey = static_cast<int>(bits & 0xFFu);
    // The modifiers were set just above from their own bits, so the down bit must not overwrite
    // them; a key of 0 updates the modifiers alone.
    if (vkey != 0 && vkey != VK_SHIFT && vkey != VK_CONTROL && vkey != VK_MENU)
      SetKeyDown(vkey, (bits & 0x100u) != 0);
    return 0;
  }
  if (msg.message == WM_TIMER && msg.lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg.lParam);
    proc(msg.hwnd, WM_TIMER, msg.wParam, static_cast<DWORD>(detail::NowMs()));
    return 0;
  }
  if (!msg.hwnd) return 0;
  return SendMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

int PumpWindowMessages() { return detail::PumpWith(nullptr); }

// Drains the thread's messages and returns their number plus PumpPending's result. handled may
// claim a message by returning true; otherwise it is dispatched. Each call takes a new serial,
// which the once-per-pump checks in NextTimer and NextPaint compare with, and only the outermost
// call clears in_pump.
int detail::PumpWith(const std::function<bool(MSG&)>& handled) {
  auto q = MyQueue();
  bool outer = !q->in_pump;
  q->in_pump = true;
  ++q->pump_serial;
  int n = PumpPending();
  MSG msg;
  while (PeekMessage(&msg, nullptr, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The peek removed the quit, so it is set again for the loop outside this one. The break
      // must follow, or a later peek would return it again without end.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!handled || !handled(msg)) DispatchMessage(msg);
    ++n;
  }
  if (outer) q->in_pump = false;
  return n;
}

void InstallWindowPump() {
  SetPumpFunction(&PumpWindowMessages);
  SetNextDeadlineFunction(&MsUntilNextTimer);
}

std::uintptr_t SetTimer(HWND hwnd, std::uintptr_t id, UINT elapse_ms, TIMERPROC proc) {
  std::thread::id thread = std::this_thread::get_id();
  if (hwnd) {
    bool alive = false;
    thread = ThreadOfWindow(hwnd, &alive);
    if (!alive) return 0;
  }
  std::uint64_t now = detail::NowMs();
  std::lock_guard<std::mutex> lock(g_queues_m);
  // Without a window the given id is ignored and a new one is taken, under the lock because all
  // threads share the counter. Such a timer belongs to the calling thread, a window's timer to the
  // window's thread.
  if (!hwnd) id = g_next_timer_id++;
  for (Timer& t : g_timers) {
    if (t.hwnd == hwnd && t.id == id && hwnd) {
      t.elapse = elapse_ms;
      t.proc = proc;
      t.due = now + elapse_ms;
      if (thread == UiThreadId()) WakeUi();
      return id;
    }
  }
  Timer t;
  t.hwnd = hwnd;
  t.id = id;
  t.elapse = elapse_ms;
  t.proc = proc;
  t.due = now + elapse_ms;
  t.thread = thread;
  g_timers.push_back(t);
  if (thread == UiThreadId()) WakeUi();  // a view's loop re-arms for the new deadline
  return hwnd ? (id ? id : 1) : id;
}

bool KillTimer(HWND hwnd, std::uintptr_t id) {
  std::lock_guard<std::mutex> lock(g_queues_m);
  auto before = g_timers.size();
  g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; }),
                 g_timers.end());
  return g_timers.size() != before;
}

void SetMessageFilterHook(MessageFilterFn fn) {
  std::lock_guard<std::mutex> lock(g_queues_m);
  g_filter = std::move(fn);
}

namespace {
thread_local std::vector<std::pair<int, MessageFilterFn>> t_msg_filters;
thread_local int t_msg_filter_next = 0;
}  // namespace

int AddThreadMessageFilter(MessageFilterFn fn) {
  t_msg_filters.emplace_back(++t_msg_filter_next, std::move(fn));
  return t_msg_filter_next;
}

void RemoveThreadMessageFilter(int id) {
  std::erase_if(t_msg_filters, [id](const auto& f) { return f.first == id; });
}

bool CallMessageFilter(MSG& msg, int code) {
  if (code < 0) return false;  // plain pumps offer nothing to the filter
  if (!t_msg_filters.empty()) {
    const auto filters = t_msg_filters;  // a filter may remove itself
    for (auto it = filters.rbegin(); it != filters.rend(); ++it)
      if (it->second(code, msg)) return true;
  }
  MessageFilterFn fn;
  {
    std::lock_guard<std::mutex> lock(g_queues_m);
    // Copied under the lock and called without it, since the hook may itself set timers or replace
    // the hook, which take the same mutex.
    fn = g_filter;
  }
  return fn ? fn(code, msg) : false;
}

void ResetMessageQueues() {
  std::lock_guard<std::mutex> lock(g_queues_m);
  // Locks are taken in the order g_queues_m, then a queue's m; code that holds a queue's m must
  // not take g_queues_m. Sent items are kept, because their senders are waiting in SendAcross for
  // done to be set.
  for (auto& [id, q] : g_queues) {
    std::lock_guard<std::mutex> ql(q->m);
    q->posted.clear();
    q->quit = false;
  }
  g_timers.clear();
  g_filter = nullptr;
}

}  // namespace platform
