// The on-screen view in process, on Qt's offscreen platform: the program
// starts as it does on a desktop, and the tests use the widgets as a user
// would (menus, typing, the keyboard, the close box), then read the window
// layer's state and the program's replies. The golden images are checked
// within a tolerance; the draw-call logs stay the primary assertion of what
// is drawn.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QListWidget>
#include <QDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/platform/qt/golden.h"
#include "fit/regression/program_fit.h"
#include "tests/shell/main_window_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/capacity_hooks.h"
#include "core/time_utils.h"
#include "core/hard_cancel.h"
#include "core/long_work.h"
#include "core/hardware_state.h"
#include "core/message_boxes.h"
#include "core/ports.h"
#include "core/remote_state.h"
#include "core/settings_target.h"
#include "core/shell_state.h"
#include "core/sys_init_flags.h"
#include "platform/clipboard.h"
#include "platform/draw/display_list.h"
#include "platform/draw/gdi.h"
#include "platform/draw/picture.h"
#include "platform/encoding.h"
#include "platform/help.h"
#include "platform/file_dialog.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/profile.h"
#include "platform/qt/view.h"
#include "platform/qt/view_widgets.h"
#include "platform/sync.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/view_state.h"
#include "platform/ui/window.h"
#include "platform/ui/window_dc.h"
#include "platform/ui/work_status.h"
#include "graphs/graph_copy.h"
#include "platform/draw/file_renderer.h"
#include "platform/qt/render_files.h"
#include "graphs/graph_select.h"
#include "graphs/static/document_window.h"
#include "graphs/static/label.h"
#include "graphs/static/startup_objects.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/link_state.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/hardware_top.h"
#include "shell/command_dispatch.h"
#include "shell/hardware_link.h"
#include "shell/main_window.h"
#include "shell/menus.h"
#include "shell/process_dde.h"
#include "shell/recent_files.h"
#include "shell/settings.h"
#include "shell/shell_dialogs.h"
#include "shell/shell_ports.h"
#include "shell/shell_services.h"
#include "shell/startup.h"
#include "shell/subsystems.h"
#include "data/data_set.h"
#include "fit/regression/fit_defaults.h"
#include "layers/dispersion/genosc_layer.h"
#include "model/optics/model.h"
#include "model/optics/calc_hooks.h"
#include "shell/window_table.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

using namespace platform;

// Handles both loops until done() or the time-out; true when done. Each
// wait ends at the next event, or after at most 50 ms to look again.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    PumpMessages();
    qtview::SyncView();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    WaitForUiWork(50);
  }
}

// The steps a user takes, each once its condition holds. A toolkit timer
// runs them, so they also run inside the program's modal loops (a dialog or
// a message box waits there for its answer). A script that has not ended
// within the time-out fails and ends what is still open.
class UserScript {
 public:
  UserScript& Then(std::function<bool()> when, std::function<void()> act) {
    steps_.push_back({std::move(when), std::move(act)});
    return *this;
  }
  // Runs the loops until every step ran and done() holds.
  bool Run(const std::function<bool()>& done, int timeout_ms = 30000) {
    end_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
    timer.start();
    return PumpUntil([&] { return next_ == steps_.size() && done(); }, timeout_ms + 5000) &&
           !timed_out_;
  }

 private:
  void Tick() {
    if (busy_) return;
    busy_ = true;
    qtview::SyncView();
    if (next_ < steps_.size() && steps_[next_].when()) {
      auto act = steps_[next_].act;
      ++next_;
      act();
    } else if (next_ < steps_.size() && std::chrono::steady_clock::now() > end_ && !timed_out_) {
      timed_out_ = true;
      ADD_FAILURE() << "step " << next_ << " of the user script never came";
      next_ = steps_.size();
      if (QWidget* box = qtview::OpenBox()) box->close();
      for (HWND h : view::TopLevelWindows()) {
        view::WindowInfo info;
        if (view::ReadWindow(h, &info) && info.is_dialog && info.modal) EndDialog(h, IDCANCEL);
      }
    }
    busy_ = false;
  }
  struct Step {
    std::function<bool()> when;
    std::function<void()> act;
  };
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool busy_ = false;
  bool timed_out_ = false;
  std::chrono::steady_clock::time_point end_;
};

bool BoxOpen() { return qtview::OpenBox() != nullptr && qtview::OpenBox()->isVisible(); }

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::ResetShellForStart();
    ResetInterpreter();
    shell_state::ResetShellState();
    remote::ResetRemoteState();
    HardCancelFlag = 0;
    // Another suite's print may have left its line in the work status.
    SetWorkStatus("");
    SetUiThread(CurrentThreadId());
    std::string why;
    ASSERT_TRUE(qtview::StartView(&why)) << why;
  }
  void TearDown() override {
    HWND main = Main();
    if (IsWindow(main)) {
      DDE_mode = 1;
      SendMessage(main, WM_CLOSE, 0, 0);
      DDE_mode = 0;
    }
    PumpMessages();
    ResetMessageQueues();
    qtview::StopView();
    // The work status outlives the view (a fit's ending says so there): the
    // next test's frame starts without it.
    SetWorkStatus("");
    for (int k = 0; k < kWinCount; ++k)
      UnregisterClass(WindowTable[static_cast<std::size_t>(k)].class_name);
    ResetInterpreter();
    remote::ResetRemoteState();
    ports::ResetAll();
  }
  void Start() {
    ASSERT_EQ(InitInstance(nullptr, nullptr, "", SW_SHOWNORMAL), 0);
    qtview::SyncView();
  }
  static HWND Main() { return WindowTable[kWinMain].hwnd; }
  static HWND Kind(int kind) { return WindowTable[static_cast<std::size_t>(kind)].hwnd; }
  std::string Cnf(const char* section, const char* key) {
    ProfileFlushCache();
    return ProfileGet(section, key, "<missing>", home_.file("zolta.cnf"));
  }
  // The modal dialog the layer runs now (nullptr when none).
  static HWND OpenDialog() {
    for (HWND h : view::TopLevelWindows()) {
      view::WindowInfo info;
      if (view::ReadWindow(h, &info) && info.is_dialog && info.visible) return h;
    }
    return nullptr;
  }

  zt::TestHome home_;
};

// The pop-ups of a frame's bar in order, the right-justified ones (in the
// bar's corner) last.
std::vector<QAction*> BarActions(QMenuBar* bar) {
  std::vector<QAction*> all;
  for (QAction* a : bar->actions()) all.push_back(a);
  if (auto* right = qobject_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner)))
    for (QAction* a : right->actions()) all.push_back(a);
  return all;
}

QMenu* BarMenu(QMenuBar* bar, const QString& text) {
  for (QAction* a : BarActions(bar)) {
    if (a->text() == text) return a->menu();
  }
  return nullptr;
}

TEST_F(ViewTest, TheMainFrameShowsTitleMenuBarAndChildWindowsOfTheLayer) {
  Start();
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_TRUE(frame->isMaximized());  // the saved layout maximises it
  EXPECT_EQ(frame->windowTitle(), "D.R.U.X. for Windows");

  // The bar of the active window (the model's) with its pop-ups in order.
  // The right-justified "&Window" sits in the bar's corner.
  std::vector<QString> left, right;
  bool justified = false;
  for (const MenuItemInfo& item : GetMenuItems(GetMenu(Main()))) {
    justified = justified || (item.flags & MF_RIGHTJUSTIFY);
    if (item.flags & MF_POPUP)
      (justified ? right : left).push_back(QString::fromStdString(item.text));
  }
  EXPECT_EQ(right.front(), "&Window");
  std::vector<QString> shown_left, shown_right;
  for (QAction* a : qtview::MenuBarOf(Main())->actions()) shown_left.push_back(a->text());
  auto* corner =
      qobject_cast<QMenuBar*>(qtview::MenuBarOf(Main())->cornerWidget(Qt::TopRightCorner));
  ASSERT_NE(corner, nullptr);
  for (QAction* a : corner->actions()) shown_right.push_back(a->text());
  EXPECT_EQ(shown_left, left);
  EXPECT_EQ(shown_right, right);
  QMenu* window_menu = BarMenu(qtview::MenuBarOf(Main()), "&Window");
  ASSERT_NE(window_menu, nullptr);
  EXPECT_EQ(window_menu->actions().front()->text(), "&Model");
  EXPECT_TRUE(window_menu->actions().front()->isChecked());  // the active kind

  // The five visible children, titled as the layer's, the model on top.
  auto* mdi = frame->findChild<QMdiArea*>();
  ASSERT_NE(mdi, nullptr);
  int visible = 0;
  for (QMdiSubWindow* s : mdi->subWindowList()) visible += s->isVisible() ? 1 : 0;
  EXPECT_EQ(visible, 5);
  EXPECT_EQ(qtview::WidgetOf(Kind(kWinGraph))->windowTitle(), "Graph");
  EXPECT_EQ(mdi->activeSubWindow(), qtview::WidgetOf(Kind(kWinModel)));
  EXPECT_FALSE(qtview::WidgetOf(Kind(kWinHardware))->isVisible());
}

// A menu opened and an item picked with the keyboard: the command reaches
// the main window as the layer's command message, and what it changes is
// shown (the graph window becomes the active child).
TEST_F(ViewTest, AMenuItemPickedWithTheKeyboardRunsItsCommand) {
  Start();
  // "&Window" is right-justified: in the bar's corner bar.
  auto* bar = qobject_cast<QMenuBar*>(qtview::MenuBarOf(Main())->cornerWidget(Qt::TopRightCorner));
  ASSERT_NE(bar, nullptr);
  QMenu* window_menu = BarMenu(bar, "&Window");
  ASSERT_NE(window_menu, nullptr);
  bar->setActiveAction(window_menu->menuAction());
  ASSERT_TRUE(PumpUntil([&] { return window_menu->isVisible(); }));
  QTest::keyClick(window_menu, Qt::Key_R);  // "G&raph"
  ASSERT_TRUE(PumpUntil([] { return ActiveWindowKind == kWinGraph; }));
  EXPECT_EQ(GetMenuState(GetMenu(Main()), 7001, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  auto* mdi = frame->findChild<QMdiArea*>();
  EXPECT_TRUE(
      PumpUntil([&] { return mdi->activeSubWindow() == qtview::WidgetOf(Kind(kWinGraph)); }));
}

// A right click on the frame's own area opens the Window and Global pop-up
// at the click; an item picked with the keyboard runs its command.
TEST_F(ViewTest, TheFramesPopUpMenuRunsTheItemPicked) {
  Start();
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  auto* mdi = frame->findChild<QMdiArea*>();
  ASSERT_NE(mdi, nullptr);
  QTest::mouseClick(mdi->viewport(), Qt::RightButton, {},
                    QPoint(mdi->viewport()->width() - 5, mdi->viewport()->height() - 5));
  UserScript user;
  user.Then(BoxOpen,
            [] {
              auto* popup = qobject_cast<QMenu*>(qtview::OpenBox());
              ASSERT_NE(popup, nullptr);
              std::vector<QString> items;
              for (QAction* a : popup->actions()) items.push_back(a->text());
              EXPECT_EQ(items, (std::vector<QString>{"&Window", "G&lobal", "E&xit"}));
              QTest::keyClick(popup, Qt::Key_W);  // opens "&Window"
            })
      .Then(
          [] {
            return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != qtview::OpenBox();
          },
          [] { QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_R); });  // "G&raph"
  ASSERT_TRUE(user.Run([] { return ActiveWindowKind == kWinGraph; }));
}

// The remote "input" shows its dialog; the user types into the edit and
// presses Enter: the layer's edit holds the text, OK is pressed through the
// dialog manager, and the command's reply reads the answer.
TEST_F(ViewTest, TheInputDialogIsTypedIntoAndConfirmedWithTheKeyboard) {
  Start();
  ports::RegisterWindows(&ShellWindowsOwner());  // as start-up registers it
  auto reply = std::async(std::launch::async, [] {
    CommandLock lock = CommandLock::Wait();
    return lock.Run("input(thick=Enter a thickness)");
  });
  HWND dialog = nullptr, edit = nullptr;
  QLineEdit* line = nullptr;
  UserScript user;
  user.Then(
          [&] {
            dialog = OpenDialog();
            return dialog != nullptr && qtview::WidgetOf(dialog) != nullptr &&
                   qtview::WidgetOf(dialog)->isVisible();
          },
          [&] {
            EXPECT_EQ(qtview::WidgetOf(dialog)->windowTitle(), "Input");
            edit = GetDlgItem(dialog, 3002);
            EXPECT_EQ(GetFocus(), edit);  // the dialog manager gave the edit the focus
            line = qobject_cast<QLineEdit*>(qtview::WidgetOf(edit));
            ASSERT_NE(line, nullptr);
            QTest::keyClicks(line, "12.7");
            QTest::keyClick(line, Qt::Key_Backspace);
            QTest::keyClicks(line, "5");
          })
      .Then([&] { return GetWindowTextS(edit) == "12.5"; },
            [&] {
              EXPECT_EQ(line->text(), "12.5");  // shown from the layer's state
              QTest::keyClick(line, Qt::Key_Return);
            });
  ASSERT_TRUE(user.Run(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(reply.get(), "thick = 12.5");
  EXPECT_TRUE(PumpUntil([&] { return qtview::WidgetOf(dialog) == nullptr; }));
}

// Dialog templates are laid out from their dialog units through the dialog
// font's average character size, and the view shows each control where the
// layer has it.
TEST_F(ViewTest, DialogsAreLaidOutFromTheFontsAverageCharacterSize) {
  Start();
  const QFontMetrics fm(QApplication::font());
  const int avg =
      (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  EXPECT_EQ(DialogUnitsToPixelsX(4), avg);
  EXPECT_EQ(DialogUnitsToPixelsY(8), fm.height());
  HWND dialog = CreateDialogParam("MAIN_INPUT_DLG", Main(), nullptr, 0);
  ASSERT_NE(dialog, nullptr);
  ShowWindow(dialog, SW_SHOW);
  qtview::SyncView();
  QWidget* shown = qtview::WidgetOf(dialog);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->size(), QSize(DialogUnitsToPixelsX(240), DialogUnitsToPixelsY(70)));
  RECT r;
  GetWindowRect(GetDlgItem(dialog, IDOK), &r);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  EXPECT_EQ(qtview::WidgetOf(GetDlgItem(dialog, IDOK))->geometry(),
            QRect(r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top));
  EXPECT_EQ(QRect(r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top),
            QRect(DialogUnitsToPixelsX(66), DialogUnitsToPixelsY(48), DialogUnitsToPixelsX(50),
                  DialogUnitsToPixelsY(14)));
  DestroyWindow(dialog);
  qtview::SyncView();
  EXPECT_EQ(qtview::WidgetOf(dialog), nullptr);
}

// The window's close box asks the program; the question is a modal message
// box the keyboard answers; "Yes" saves the settings and ends
// the program through the layer's quit message.
TEST_F(ViewTest, ClosingTheMainWindowAsksAndSavesTheSettings) {
  Start();
  HWND main = Main();
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(main));
  ASSERT_NE(frame, nullptr);

  // "No" keeps the program running and writes nothing.
  frame->close();
  UserScript no;
  no.Then(BoxOpen, [] {
    auto* box = qobject_cast<QMessageBox*>(qtview::OpenBox());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Exit the ZOLTA program?");
    EXPECT_TRUE(box->isModal());
    QTest::keyClick(box, Qt::Key_Escape);  // the toolkit's escape button of a Yes/No box is "No"
  });
  ASSERT_TRUE(no.Run([] { return qtview::OpenBox() == nullptr; }));
  EXPECT_TRUE(IsWindow(main));
  EXPECT_EQ(Cnf("Windows", "Focus"), "<missing>");

  // "Yes", the default button, with Enter.
  frame->close();
  UserScript yes;
  yes.Then(BoxOpen, [] { QTest::keyClick(qtview::OpenBox(), Qt::Key_Return); });
  ASSERT_TRUE(yes.Run([&] { return !IsWindow(main); }));
  EXPECT_EQ(Cnf("Windows", "Focus"), "1");
  EXPECT_NE(Cnf("Windows", "MAIN"), "<missing>");
  MSG msg;
  EXPECT_FALSE(GetMessage(&msg, nullptr));  // the program decides to quit
  EXPECT_TRUE(PumpUntil([&] { return qtview::WidgetOf(main) == nullptr; }));
}

// Mouse clicks on controls go back as the user's actions, and state the
// program sets is shown without being sent back as a notification.
std::vector<std::pair<int, int>> g_notified;  // (control id, notification)
INT_PTR CountingProc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND) g_notified.emplace_back(LOWORD(wp), HIWORD(wp));
  return msg == WM_INITDIALOG ? 1 : 0;
}

TEST_F(ViewTest, ControlsSendTheUsersClicksBackAndShowWhatTheProgramSets) {
  Start();
  g_notified.clear();
  HWND dialog = CreateDialogParam("DEMO1_DLG", Main(), &CountingProc, 0);
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, 1001);
  for (const char* entry : {"alpha", "beta", "gamma"})
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  ShowWindow(dialog, SW_SHOW);
  qtview::SyncView();

  QWidget* check = qtview::WidgetOf(GetDlgItem(dialog, 1006));
  ASSERT_NE(check, nullptr);
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
  ASSERT_TRUE(PumpUntil([&] { return IsDlgButtonChecked(dialog, 1006) == BST_CHECKED; }));
  auto* qlist = qobject_cast<QListWidget*>(qtview::WidgetOf(list));
  ASSERT_NE(qlist, nullptr);
  ASSERT_EQ(qlist->count(), 3);
  QTest::mouseClick(qlist->viewport(), Qt::LeftButton, {},
                    qlist->visualItemRect(qlist->item(1)).center());
  ASSERT_TRUE(PumpUntil([&] { return SendMessage(list, LB_GETCURSEL, 0, 0) == 1; }));
  const std::vector<std::pair<int, int>> user = {{1006, BN_CLICKED}};
  EXPECT_EQ(std::count(g_notified.begin(), g_notified.end(), user[0]), 1);

  // The program unchecks it: shown, and no click comes back.
  CheckDlgButton(dialog, 1006, BST_UNCHECKED);
  ASSERT_TRUE(PumpUntil([&] { return !qobject_cast<QCheckBox*>(check)->isChecked(); }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(std::count(g_notified.begin(), g_notified.end(), user[0]), 1);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 1006), BST_UNCHECKED);
  DestroyWindow(dialog);
}

// A user's click on a push button: pressed, held while the loops run several
// passes (as a hold of about 150 ms gives on a desktop), released. Every pass
// brings the widgets up to date with the layer; the hold survives them and
// the button acts once. Each step of the script is one counted pass.
constexpr int kHoldPasses = 8;

void HoldClick(UserScript* user, std::function<QWidget*()> button, std::function<bool()> acted) {
  auto passes = std::make_shared<int>(0);
  user->Then(
          [button] {
            QWidget* b = button();
            return b != nullptr && b->isVisible();
          },
          [button, passes] {
            *passes = 0;
            QTest::mousePress(button(), Qt::LeftButton, {}, button()->rect().center());
          })
      .Then([passes] { return ++*passes >= kHoldPasses; },
            [button] {
              auto* b = qobject_cast<QPushButton*>(button());
              ASSERT_NE(b, nullptr);
              EXPECT_TRUE(b->isDown()) << b->text().toStdString() << " was let go during the hold";
              QTest::mouseRelease(b, Qt::LeftButton, {}, b->rect().center());
            })
      .Then(std::move(acted), [] {});
}

// The enabled push buttons of a dialog.
std::vector<HWND> PushButtons(HWND dialog) {
  std::vector<HWND> out;
  for (HWND h : view::ChildWindows(dialog)) {
    view::WindowInfo info;
    view::ControlInfo k;
    if (!view::ReadWindow(h, &info) || !view::ReadControl(h, &k) ||
        k.kind != view::ControlKind::kButton)
      continue;
    const DWORD type = info.style & BS_TYPEMASK;
    if ((type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) && info.enabled && info.visible &&
        !k.owner_draw)
      out.push_back(h);
  }
  return out;
}

TEST_F(ViewTest, PushButtonsHeldDownAcrossSeveralPassesActOnceEach) {
  Start();
  for (const char* name : {"DEMO1_DLG", "MAIN_DEFAULTS_DLG", "MAIN_MATDIRS_DLG"}) {
    SCOPED_TRACE(name);
    g_notified.clear();
    HWND dialog = CreateDialogParam(name, Main(), &CountingProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    qtview::SyncView();
    const std::vector<HWND> buttons = PushButtons(dialog);
    ASSERT_GE(buttons.size(), 2u);
    UserScript user;
    for (HWND b : buttons) {
      const std::pair<int, int> click{GetDlgCtrlID(b), BN_CLICKED};
      HoldClick(
          &user, [b] { return qtview::WidgetOf(b); },
          [click] { return std::count(g_notified.begin(), g_notified.end(), click) >= 1; });
    }
    ASSERT_TRUE(user.Run([] { return true; }));
    PumpUntil([] { return false; }, 50);
    for (HWND b : buttons) {
      const std::pair<int, int> click{GetDlgCtrlID(b), BN_CLICKED};
      EXPECT_EQ(std::count(g_notified.begin(), g_notified.end(), click), 1) << GetWindowTextS(b);
    }
    DestroyWindow(dialog);
  }

  // The modal About box: its OK ends it.
  bool ended = false;
  UserScript user;
  HoldClick(
      &user,
      [] { return OpenDialog() ? qtview::WidgetOf(GetDlgItem(OpenDialog(), IDOK)) : nullptr; },
      [&] { return ended; });
  QTimer::singleShot(0, [&] {
    ShowAboutDialog();
    ended = true;
  });
  ASSERT_TRUE(user.Run([&] { return ended; }));
  EXPECT_EQ(OpenDialog(), nullptr);
}

// A file choice is the toolkit's file dialog, modal, with the request's
// filters and folder; the answer carries the path and the filter chosen.
TEST_F(ViewTest, FileChoicesUseTheToolkitsFileDialog) {
  Start();
  const std::string chosen = home_.file("layers.mod");
  zt::WriteFileBytes(chosen, "x");
  FileDialogRequest request;
  request.open = true;
  request.filters = {{"Data files", "*.dat"}, {"Model files", "*.mod"}};
  request.filter_index = 2;
  request.initial_folder = home_.path();
  UserScript user;
  user.Then(BoxOpen, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(qtview::OpenBox());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->selectedNameFilter(), "Model files (*.mod)");
    dialog->selectFile(QString::fromStdString(chosen));
    QMetaObject::invokeMethod(dialog, "accept");  // as its Open button does
  });
  FileDialogAnswer answer;
  bool answered = false;
  QTimer::singleShot(0, [&] {
    answer = ShowFileDialog(request);
    answered = true;
  });
  ASSERT_TRUE(user.Run([&] { return answered; }));
  EXPECT_EQ(answer.result, 1);
  EXPECT_EQ(answer.path, chosen);
  EXPECT_EQ(answer.filter_index, 2);
}

// A child window's scroll bar shows the layer's range and position; the
// user's scrolling reaches the window as its scroll messages.
std::vector<WPARAM> g_vscrolls;
WNDPROC g_plain_proc = nullptr;
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_VSCROLL) g_vscrolls.push_back(w);
  return CallWindowProc(g_plain_proc, h, m, w, l);
}

TEST_F(ViewTest, ScrollBarsShowTheLayersRangeAndSendTheUsersScrolling) {
  Start();
  HWND fit = Kind(kWinFit);  // made with a vertical scroll bar
  g_vscrolls.clear();
  g_plain_proc = SetWindowProc(fit, &RecordingProc);
  SetScrollRange(fit, SB_VERT, 0, 32000, true);
  SetScrollPos(fit, SB_VERT, 8000, true);
  qtview::SyncView();
  auto* child = qobject_cast<QMdiSubWindow*>(qtview::WidgetOf(fit));
  ASSERT_NE(child, nullptr);
  QScrollBar* bar = nullptr;
  for (QScrollBar* b : child->findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Vertical && !b->isHidden()) bar = b;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 32000);
  EXPECT_EQ(bar->value(), 8000);

  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);  // as its down arrow does
  ASSERT_TRUE(PumpUntil([] { return !g_vscrolls.empty(); }));
  EXPECT_EQ(LOWORD(g_vscrolls.front()), static_cast<unsigned>(SB_LINEDOWN));
  EXPECT_EQ(GetScrollPos(fit, SB_VERT), 8000);  // the window decides; it has not moved it
  EXPECT_TRUE(PumpUntil([&] { return bar->value() == 8000; }));
  SetWindowProc(fit, g_plain_proc);
}

// While a remote command runs a box keeps the headless rule: logged and
// answered with its default button, never shown, so no client waits on it.
TEST_F(ViewTest, BoxesDuringARemoteCommandAreAnsweredWithoutBeingShown) {
  Start();
  // Were it shown, this would close it (and the test fail) instead of waiting.
  bool shown = false;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (!BoxOpen()) return;
    shown = true;
    qtview::OpenBox()->close();
  });
  guard.start(10);
  DDE_mode = 1;
  EXPECT_EQ(ErrorBoxEx("Disk full", 1, nullptr), IDOK);  // urgent: the reply and a box
  DDE_mode = 0;
  EXPECT_FALSE(shown);
  EXPECT_EQ(DDE_Return, "Error: Disk full");
  EXPECT_NE(zt::ReadFileBytes(home_.file("current.log")).find("Disk full [answered 1]"),
            std::string::npos);
}

// The program may close the window a box belongs to while the box is open
// (a remote "exit" meanwhile): the box goes with its window and the call
// answers the default button.
TEST_F(ViewTest, ABoxWhoseWindowTheProgramClosesEndsWithIt) {
  Start();
  HWND main = Main();
  UserScript user;
  user.Then(BoxOpen, [main] {
    DDE_mode = 1;  // as the remote "exit": no question
    SendMessage(main, WM_CLOSE, 0, 0);
    DDE_mode = 0;
  });
  int answer = 0;
  QTimer::singleShot(
      0, [&] { answer = MessageBox(main, "Still there?", "ZOLTA", kMbYesNo | kMbDefButton2); });
  ASSERT_TRUE(user.Run([&] { return answer != 0; }));
  EXPECT_EQ(answer, IDNO);
  EXPECT_FALSE(IsWindow(main));
  EXPECT_EQ(qtview::OpenBox(), nullptr);
}

// The program's wait cursor is shown over the view while it is set.
TEST_F(ViewTest, TheWaitCursorIsShownWhileTheProgramIsBusy) {
  Start();
  SetCursor(Cursor::kWait);
  qtview::SyncView();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  SetCursor(Cursor::kArrow);
  qtview::SyncView();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Both loops on one thread: a layer timer fires while the view waits (the
// single-shot deadline), WaitWithMessages handles the toolkit's events, and
// a post from another thread wakes the view (the event counter).
TEST_F(ViewTest, LayerTimersAndPostsFromOtherThreadsWakeTheWaitingView) {
  // The layer's timer deadline reaches the view through the window pump,
  // which start-up installs; this test starts no program, so it installs
  // the pump itself whatever ran before it.
  InstallWindowPump();
  static bool fired = false;
  fired = false;
  const std::uintptr_t id =
      SetTimer(nullptr, 0, 20, [](HWND, UINT, std::uintptr_t, DWORD) { fired = true; });
  while (!fired) {
    PumpMessages();
    if (!fired) {
      ASSERT_TRUE(WaitForUiWork(-1));
    }
  }
  KillTimer(nullptr, id);

  // WaitWithMessages handles the toolkit's events while it waits.
  bool toolkit_event = false;
  QTimer::singleShot(0, [&] { toolkit_event = true; });
  WaitWithMessages(5);
  EXPECT_TRUE(toolkit_event);

  bool posted = false;
  std::thread other([&] { PostToUi([&] { posted = true; }); });
  while (!posted) {
    PumpMessages();
    if (!posted) WaitForUiWork(-1);
  }
  other.join();
}

// What a child window draws is shown by replaying its display list.
TEST_F(ViewTest, ChildWindowsShowWhatTheLayerDrew) {
  Start();
  HWND graph = Kind(kWinGraph);
  HDC dc = GetDC(graph);
  Rectangle(dc, 10, 10, 60, 40);
  ReleaseDC(graph, dc);
  const std::vector<std::string> log = draw::DrawCallLog(WindowContents(graph));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("rectangle (10,10)-(60,40)", 0), 0u) << log[0];
  qtview::SyncView();
  auto* child = qobject_cast<QMdiSubWindow*>(qtview::WidgetOf(graph));
  ASSERT_NE(child, nullptr);
  const QImage shown = child->widget()->grab().toImage();
  EXPECT_EQ(QColor(shown.pixel(30, 10)), QColor(Qt::black));  // the top edge
  EXPECT_EQ(QColor(shown.pixel(30, 25)), QColor(Qt::white));  // the white brush inside
  EXPECT_EQ(QColor(shown.pixel(80, 25)), QColor(Qt::white));
}

// A child's client area is what the user sees of it: its caption and frame
// (and a scroll bar) are left out, so that a drawing made for the whole
// client area, as the graph's page is, shows whole, its far corner too;
// the window was told its new size.
TEST_F(ViewTest, AChildsClientAreaIsWhatItsFrameLeavesVisible) {
  Start();
  HWND graph = Kind(kWinGraph);
  ASSERT_EQ(RunCommandBuffer("window(graph, size=0,0,600,400)"), "OK");
  auto* child = qobject_cast<QMdiSubWindow*>(qtview::WidgetOf(graph));
  ASSERT_NE(child, nullptr);
  QWidget* shown_area = child->widget();
  RECT client{};
  EXPECT_TRUE(PumpUntil([&] {
    qtview::SyncView();
    GetClientRect(graph, &client);
    return client.right > 0 && client.right < 600 && client.bottom < 400;
  })) << client.right
      << "x" << client.bottom;
  EXPECT_EQ(client.right, shown_area->width());
  EXPECT_EQ(client.bottom, shown_area->height());
  HDC dc = GetDC(graph);
  Rectangle(dc, 0, 0, client.right, client.bottom);
  ReleaseDC(graph, dc);
  qtview::SyncView();
  const QImage shown = shown_area->grab().toImage();
  ASSERT_EQ(shown.width(), client.right);
  EXPECT_EQ(QColor(shown.pixel(client.right - 1, client.bottom / 2)), QColor(Qt::black));
  EXPECT_EQ(QColor(shown.pixel(client.right / 2, client.bottom - 1)), QColor(Qt::black));
}

// "expopen" of a data file repaints the data display: the experimental
// data window draws the file's point and its title names the file, on
// screen as in the window layer.
TEST_F(ViewTest, ExpopenOfADataFileRepaintsTheDataDisplay) {
  RegisterSubsystems();
  Start();
  HWND exp = Kind(kWinExp);
  ASSERT_NE(exp, nullptr);
  PumpUntil([] { return false; }, 0);  // the paints of the start
  const auto drawsThePoint = [&] {
    for (const std::string& op : draw::DrawCallLog(WindowContents(exp)))
      if (op.rfind("text", 0) == 0 && op.find("65.00") != std::string::npos) return true;
    return false;
  };
  ASSERT_FALSE(drawsThePoint());
  const std::string file = home_.file("film1.dat");
  zt::WriteFileBytes(file, "oxide on silicon\r\nnm\r\n400\t65\t1\t2");
  EXPECT_EQ(RunCommandBuffer("expopen(file=" + file + ")"), "OK");
  EXPECT_TRUE(PumpUntil(drawsThePoint)) << "the data window was not repainted";
  QWidget* shown = qtview::WidgetOf(exp);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return shown->windowTitle().startsWith("Experimental Data:film1"); }))
      << shown->windowTitle().toStdString();
  ExpData[0].numPoints = 0;
  CalcHooks_ResetForTests();
}

// A long hardware procedure on another thread (where the TCP/IP runner runs
// them): the user sees the hardware window titled by it, its status painted
// with the red "<Esc> exits" and the "&Cancel" bar; a click on "&Cancel"
// stops it at its next poll, and the title and the hardware bar come back.
TEST_F(ViewTest, TheHardwareCancelBarStopsALongProcedure) {
  RegisterHardwareWindow();
  ports::RegisterShell(&ShellServicesOwner());
  ports::RegisterHardware(&HardwareTopOwner());
  HardCancelFlag = 1;
  Start();
  std::atomic<int> steps{0};
  auto procedure = std::async(std::launch::async, [&] {
    HardwareAction action("Long Work", 1, 1);
    while (HardCancelFlag.load() == 0) {
      HardwareStatusText("step " + std::to_string(++steps));
      WaitWithMessages(2);
    }
    return steps.load();
  });
  HWND hw = Kind(kWinHardware);
  ASSERT_TRUE(PumpUntil([&] { return steps.load() > 3 && qtview::WidgetOf(hw)->isVisible(); }));
  EXPECT_EQ(qtview::WidgetOf(hw)->windowTitle(), "Hardware: Long Work");
  const std::vector<std::string> drawn = draw::DrawCallLog(WindowContents(hw));
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](const std::string& line) {
    return line.find("\"<Esc> exits\"") != std::string::npos &&
           line.find("#ff0000") != std::string::npos;
  }));
  QMenuBar* bar = qtview::MenuBarOf(Main());
  QAction* cancel = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (QAction* a : BarActions(qtview::MenuBarOf(Main())))
      if (a->text() == "&Cancel") cancel = a;
    return cancel != nullptr;
  }));
  bar = qtview::MenuBarOf(Main());
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(cancel).center());
  ASSERT_TRUE(PumpUntil(
      [&] { return procedure.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_GT(procedure.get(), 3);
  EXPECT_TRUE(PumpUntil([&] { return qtview::WidgetOf(hw)->windowTitle() == "Hardware"; }));
  EXPECT_EQ(HardwareActionDepth(), 0);
  EXPECT_TRUE(
      PumpUntil([&] { return BarMenu(qtview::MenuBarOf(Main()), "&Acquire Data") != nullptr; }));
  ResetLinkState();
  ResetHardwareStatus();
}

// The view's entry points belong to the main thread; a call from another
// thread stops the program at once rather than racing the layer.
TEST(ViewThreads, AnEntryPointCalledOffTheMainThreadStopsTheProgram) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SetUiThread(CurrentThreadId());
  EXPECT_DEATH(std::thread([] { qtview::SyncView(); }).join(),
               "SyncView called off the main thread");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- golden images

void ExpectGolden(QWidget* w, const std::string& name) {
  zt::ExpectGoldenImage(w->grab().toImage(), name);
}

TEST_F(ViewTest, GoldenMainFrameWithItsMenuAndTwoChildWindows) {
  Start();
  for (int kind : {kWinGen, kWinExp, kWinFit}) HideChildWindow(kind);
  ActivateWindow(kWinGraph);
  PumpUntil([] { return false; }, 0);  // the paints activation asks for
  HDC dc = GetDC(Kind(kWinGraph));
  Rectangle(dc, 20, 20, 120, 80);
  ReleaseDC(Kind(kWinGraph), dc);
  qtview::SyncView();
  EXPECT_EQ(draw::DrawCallLog(WindowContents(Kind(kWinGraph))).size(), 1u);
  ExpectGolden(qtview::WidgetOf(Main()), "main_frame");
}

// "window(graph, maximize)" fills the main window's children's area, what
// its menu bar leaves, and no more; Reset Window Layout tiles the five
// windows inside it without opening the hardware window over them.
TEST_F(ViewTest, AMaximisedGraphFillsTheChildAreaAndTheResetLayoutKeepsTheHardwareClosed) {
  Start();
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  ASSERT_NE(frame, nullptr);
  auto* area = frame->findChild<QMdiArea*>();
  ASSERT_NE(area, nullptr);
  PumpUntil([] { return false; }, 0);
  ASSERT_EQ(RunCommandBuffer("window(graph, maximize)"), "OK");
  auto* graph = qobject_cast<QMdiSubWindow*>(qtview::WidgetOf(Kind(kWinGraph)));
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(PumpUntil([&] {
    return graph->geometry() == QRect(QPoint(0, 0), area->viewport()->size());
  })) << "graph "
      << graph->geometry().width() << "x" << graph->geometry().height() << ", area "
      << area->viewport()->width() << "x" << area->viewport()->height();

  SendMessage(Main(), WM_COMMAND, 7006, 0);  // "Re&set Window Layout"
  qtview::SyncView();
  EXPECT_FALSE(IsWindowVisible(Kind(kWinHardware)));
  const QRect inside(QPoint(0, 0), area->viewport()->size());
  for (int kind : {kWinModel, kWinGraph, kWinGen, kWinExp, kWinFit}) {
    QWidget* child = qtview::WidgetOf(Kind(kind));
    ASSERT_NE(child, nullptr) << kind;
    EXPECT_TRUE(PumpUntil([&] { return child->isVisible() && inside.contains(child->geometry()); }))
        << kind << ": " << child->geometry().x() << "," << child->geometry().y() << " "
        << child->geometry().width() << "x" << child->geometry().height();
  }
}
// Started with "STATICGRAPH=", the program opens the static graph
// document's own window: a top-level window showing its page, its menu bar
// and its scroll bars. Work > "Push testdata to LList" picked from the bar
// draws three curves; a right click on the main title shows its menu.
TEST_F(ViewTest, TheStaticGraphWindowShowsItsPageMenuBarAndScrollBars) {
  StaticGraphObjects objects;
  ASSERT_EQ(InitInstance(nullptr, nullptr, "STATICGRAPH=1", SW_SHOWNORMAL), 0);
  StaticGraphDoc& doc = *objects.document;
  HWND w = doc.window;
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return !WindowContents(w).ops.empty(); }));
  qtview::SyncView();
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(w));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->windowTitle(), "ZoltaStaticGraph[tester]");
  EXPECT_EQ(frame->findChild<QMdiArea*>(), nullptr);  // a page, not a frame of children
  std::vector<QString> menus;
  for (QAction* a : qtview::MenuBarOf(w)->actions()) menus.push_back(a->text());
  EXPECT_EQ(menus, (std::vector<QString>{"&File", "&Edit", "&View", "&Work"}));
  int bars = 0;
  for (QScrollBar* b : frame->findChildren<QScrollBar*>())
    bars += b->isVisible() && b->maximum() == 30000 ? 1 : 0;
  EXPECT_EQ(bars, 2);
  // The page is drawn: the title's text is in the list and ink on screen.
  bool title = false;
  for (const auto& op : WindowContents(w).ops)
    title = title || (op.kind == draw::OpKind::kText && op.text->text == "Main Title");
  EXPECT_TRUE(title);
  const QImage shown = frame->centralWidget()->grab().toImage();
  int ink = 0;
  for (int y = 0; y < shown.height(); y += 2)
    for (int x = 0; x < shown.width(); x += 2)
      ink += QColor(shown.pixel(x, y)) != QColor(Qt::white) ? 1 : 0;
  EXPECT_GT(ink, 100);

  QMenu* work = BarMenu(qtview::MenuBarOf(w), "&Work");
  ASSERT_NE(work, nullptr);
  QAction* push = nullptr;
  for (QAction* a : work->actions()) push = a->text() == "Push testdata to LList" ? a : push;
  ASSERT_NE(push, nullptr);
  EXPECT_TRUE(push->isEnabled());
  push->trigger();  // the user's pick
  ASSERT_TRUE(
      PumpUntil([&] { return doc.llist.size() == 3 && !GetUpdateRect(w, nullptr, false); }));
  qtview::SyncView();
  // The tester page with its three curves, as the toolkit shows it; the
  // page's draw-call log is checked by the document's own tests.
  ExpectGolden(frame, "static_graph_tester");

  // Edit > Copy: the page goes to the desktop's clipboard as SVG and PNG.
  QMenu* edit = BarMenu(qtview::MenuBarOf(w), "&Edit");
  ASSERT_NE(edit, nullptr);
  QApplication::clipboard()->clear();
  edit->actions().front()->trigger();  // "&Copy Graph to Clipboard"
  EXPECT_TRUE(PumpUntil([] {
    const QMimeData* m = QApplication::clipboard()->mimeData();
    return m != nullptr && m->hasFormat("image/svg+xml") && m->hasFormat("image/png");
  }));

  // A right click (pressed, held, released) on the main title: its menu.
  doc.main_title.UpdateGeometry();
  HDC dc = GetDC(w);
  doc.MetaFileOLD(dc, w);
  POINT at{static_cast<int>(doc.main_title.px[8]), static_cast<int>(doc.main_title.py[8])};
  LPtoDP(dc, &at, 1);
  ReleaseDC(w, dc);
  auto* canvas = frame->centralWidget()->findChildren<QWidget*>().front();
  std::vector<QString> items;
  QPoint opened;
  UserScript user;
  user.Then(BoxOpen, [&] {
    auto* popup = qobject_cast<QMenu*>(qtview::OpenBox());
    ASSERT_NE(popup, nullptr);
    for (QAction* a : popup->actions()) items.push_back(a->text());
    opened = popup->pos();
    popup->close();
  });
  QTest::mousePress(canvas, Qt::RightButton, {}, QPoint(at.x, at.y));
  QTest::mouseRelease(canvas, Qt::RightButton, {}, QPoint(at.x, at.y), 50);
  ASSERT_TRUE(user.Run([&] { return !items.empty(); }));
  EXPECT_NE(std::find(items.begin(), items.end(), "add box"), items.end());
  // The menu opens at the mouse, not a menu bar's height above it.
  const QPoint mouse = canvas->mapToGlobal(QPoint(at.x, at.y));
  EXPECT_EQ(opened, mouse) << opened.x() << "," << opened.y() << " for " << mouse.x() << ","
                           << mouse.y();

  // "add box" picked from that menu asks for the box's text in a dialog the
  // user sees and types into; Enter is its OK. The box is then drawn with
  // the mouse, and the page shows it with its text.
  auto input_box = [] {
    for (HWND h : view::TopLevelWindows()) {
      view::WindowInfo info;
      if (view::ReadWindow(h, &info) && info.is_dialog && info.modal &&
          info.text == "Graph Input Box") {
        QWidget* shown = qtview::WidgetOf(h);
        return shown != nullptr && shown->isVisible() ? shown : nullptr;
      }
    }
    return static_cast<QWidget*>(nullptr);
  };
  const int elements = doc.elist_count;
  UserScript pick;
  pick.Then([] { return BoxOpen() && qobject_cast<QMenu*>(qtview::OpenBox()) != nullptr; },
            [] {
              auto* popup = qobject_cast<QMenu*>(qtview::OpenBox());
              for (QAction* a : popup->actions())
                if (a->text() == "add box") popup->setActiveAction(a);
              QTest::keyClick(popup, Qt::Key_Return);
            })
      .Then([&] { return input_box() != nullptr; },
            [&] {
              QTest::keyClicks(input_box(), "Boxed");
              QTest::keyClick(input_box(), Qt::Key_Return);
            });
  QTest::mousePress(canvas, Qt::RightButton, {}, QPoint(at.x, at.y));
  QTest::mouseRelease(canvas, Qt::RightButton, {}, QPoint(at.x, at.y), 50);
  ASSERT_TRUE(pick.Run([&] { return doc.pending != nullptr && input_box() == nullptr; }));
  auto* typed = dynamic_cast<StaticGraphNote*>(doc.pending.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->label, "Boxed");
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(60, 200));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(160, 240), 50);
  ASSERT_TRUE(PumpUntil([&] { return doc.pending == nullptr && doc.elist_count == elements + 1; }));
  auto* note = dynamic_cast<StaticGraphNote*>(doc.elist[static_cast<std::size_t>(elements)]);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->label, "Boxed");
  EXPECT_EQ(note->frameh, 1);
  EXPECT_TRUE(PumpUntil([&] {
    if (GetUpdateRect(w, nullptr, false)) return false;
    for (const auto& op : WindowContents(w).ops)
      if (op.kind == draw::OpKind::kText && op.text->text == "Boxed") return true;
    return false;
  }));
  DestroyWindow(w);
}

// The anisotropic layers' templates as the toolkit lays them out: the
// plain, triclinic (lattice group) and free-carrier (carrier group) layer
// dialogs and the meta-material dialog.
TEST_F(ViewTest, GoldenAnisotropicLayerDialogs) {
  Start();
  const char* const names[][2] = {{"LAYER_BIAXIALANISO_DLG", "dialog_biaxial"},
                                  {"LAYER_BIAXIALANISO_DLG4", "dialog_biaxial_lattice"},
                                  {"LAYER_BIAXIALANISO_DLG3", "dialog_biaxial_carriers"},
                                  {"LAYER_META6ASSEMBLE_DLG", "dialog_meta6x6"}};
  for (const auto& n : names) {
    HWND d = CreateDialogParam(n[0], Main(), nullptr, 0);
    ASSERT_NE(d, nullptr) << n[0];
    ShowWindow(d, SW_SHOW);
    qtview::SyncView();
    ExpectGolden(qtview::WidgetOf(d), n[1]);
    DestroyWindow(d);
  }
}

TEST_F(ViewTest, GoldenDialogsOfThreeKinds) {
  Start();
  // A dialog of many control kinds.
  HWND demo = CreateDialogParam("DEMO1_DLG", Main(), nullptr, 0);
  ASSERT_NE(demo, nullptr);
  ShowWindow(demo, SW_SHOW);
  qtview::SyncView();
  ExpectGolden(qtview::WidgetOf(demo), "dialog_controls");
  DestroyWindow(demo);

  // The input prompt.
  HWND input = CreateDialogParam("MAIN_INPUT_DLG", Main(), nullptr, 0);
  ASSERT_NE(input, nullptr);
  SetDlgItemText(input, 3001, "Enter a thickness");
  SetDlgItemText(input, 3002, "12.5");
  ShowWindow(input, SW_SHOW);
  qtview::SyncView();
  ExpectGolden(qtview::WidgetOf(input), "dialog_input");
  DestroyWindow(input);

  // A message box (a question with Yes and No), taken while it is open.
  UserScript user;
  user.Then(BoxOpen, [] {
    ExpectGolden(qtview::OpenBox(), "message_box");
    QTest::keyClick(qtview::OpenBox(), Qt::Key_Return);
  });
  int answer = 0;
  QTimer::singleShot(0, [&] {
    answer = MessageBox(Main(), "Exit the ZOLTA program?", "ZOLTA", kMbYesNo | kMbIconQuestion);
  });
  ASSERT_TRUE(user.Run([&] { return answer != 0; }));
  EXPECT_EQ(answer, IDYES);
}

}  // namespace

namespace {
QByteArray DesktopData(const char* format) {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime != nullptr ? mime->data(format) : QByteArray();
}
}  // namespace

// The program's clipboard goes to the desktop's at each change: the text of
// a remote command as UTF-8, a picture as SVG sized by its extents and as PNG.
TEST_F(ViewTest, EachChangeOfTheClipboardGoesToTheDesktop) {
  Start();
  GraphInit();  // the graph's owner is not registered here
  const std::string reply = RunCommandBuffer("graphasciiclip(4)");
  GraphShutdown();
  const std::string text = GetClipboardText();
  ASSERT_NE(text.find("\tlegend\r\n"), std::string::npos) << reply;  // the headers of no curves
  ASSERT_TRUE(PumpUntil(
      [&] { return QGuiApplication::clipboard()->text().toStdString() == Cp1252ToUtf8(text); }));
  SetClipboardText("caf\xE9");  // code page 1252
  ASSERT_TRUE(PumpUntil(
      [] { return QGuiApplication::clipboard()->text() == QString::fromUtf8("caf\xC3\xA9"); }));

  HDC dc = CreatePictureDC(2000, 1000);  // 20 by 10 mm
  ASSERT_NE(dc, nullptr);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 2000, 1000);
  draw::Picture picture;
  ASSERT_TRUE(ClosePictureDC(dc, &picture));
  ASSERT_TRUE(draw::SetClipboardPicture(picture));
  ASSERT_TRUE(PumpUntil([] { return !DesktopData("image/png").isEmpty(); }));
  const QByteArray svg = DesktopData("image/svg+xml");
  EXPECT_TRUE(svg.contains("width=\"20.00mm\" height=\"10.00mm\"")) << svg.left(300).toStdString();
  QImage png;
  ASSERT_TRUE(png.loadFromData(DesktopData("image/png"), "PNG"));
  // at 300 dots per inch, which the file says: pasted, it is 20 mm wide
  EXPECT_EQ(png.width(), 236);
  EXPECT_EQ(png.dotsPerMeterX(), 11811);
  // the picture replaced the text
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats().join(",").toStdString(),
            "image/svg+xml,image/png");
}

// Print in the graph's menu is the toolkit's print dialog. Without a printer
// it prints into a file; the user names their own, the page goes there (not
// to the file a print without a dialog writes) and the status line at the
// main window's foot says where.
TEST_F(ViewTest, PrintingTheGraphAsksWhereAndTheStatusLineSaysWhereItWent) {
  Start();
  GraphInit();  // the graph's owner is not registered here
  draw::SetFileRenderer(draw::QtFileRenderer());
  const std::string chosen = home_.file("graph for the report.pdf");
  bool named = false;
  UserScript user;
  user.Then([] { return qobject_cast<QPrintDialog*>(qtview::OpenBox()) != nullptr; },
            [&] {
              auto* dialog = qobject_cast<QPrintDialog*>(qtview::OpenBox());
              auto* name = dialog->findChild<QLineEdit*>("filename");
              ASSERT_NE(name, nullptr);
              named = name->isEnabled() && !name->text().isEmpty();  // a file proposed
              name->setText(QString::fromStdString(chosen));
              QMetaObject::invokeMethod(dialog, "accept");  // as its Print button does
            });
  bool printed = false;
  QTimer::singleShot(0, [&] {
    GraphPrint();
    printed = true;
  });
  ASSERT_TRUE(user.Run([&] { return printed; }));
  draw::SetFileRenderer(nullptr);
  GraphShutdown();
  EXPECT_TRUE(named);
  EXPECT_EQ(zt::ReadFileBytes(chosen).substr(0, 5), "%PDF-");
  EXPECT_FALSE(std::filesystem::exists(GraphPrintFallbackPath()));
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(PumpUntil([&] {
    auto* status = frame->findChild<QStatusBar*>();
    return status != nullptr && status->isVisible() &&
           status->currentMessage().toStdString().find(chosen) != std::string::npos;
  })) << GraphPrintStatusText();
}

// A click into a child window, as a user activates it: the child comes on
// top and the frame's menu bar becomes that child's, for each child in turn.
TEST_F(ViewTest, ClickingEachChildSwitchesTheMenuBarToItsMenus) {
  RegisterSubsystems();
  Start();
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  auto* mdi = frame->findChild<QMdiArea*>();
  ASSERT_NE(mdi, nullptr);
  const auto barTexts = [&] {
    std::vector<std::string> texts;
    for (QAction* a : qtview::MenuBarOf(Main())->actions())
      texts.push_back(a->text().toStdString());
    return texts;
  };
  std::vector<std::vector<std::string>> seen;
  for (int kind : {kWinGraph, kWinGen, kWinExp, kWinModel}) {
    auto* sub = qobject_cast<QMdiSubWindow*>(qtview::WidgetOf(Kind(kind)));
    ASSERT_NE(sub, nullptr) << kind;
    QWidget* inside = sub->widget() != nullptr ? sub->widget() : sub;
    const QPoint at(inside->width() / 2, inside->height() / 2);
    // Pressed, held over several passes of the loops, released.
    QTest::mousePress(inside, Qt::LeftButton, {}, at);
    int passes = 0;
    PumpUntil([&] { return ++passes >= 8; });
    QTest::mouseRelease(inside, Qt::LeftButton, {}, at);
    ASSERT_TRUE(PumpUntil([&] {
      return ActiveWindowKind == kind && mdi->activeSubWindow() == sub;
    })) << "child "
        << kind << " was not activated by the click";
    // The bar shows the menus the layer set for this child.
    // The right-justified pop-ups sit in the bar's corner.
    std::vector<std::string> expected;
    bool justified = false;
    for (const MenuItemInfo& item : GetMenuItems(GetMenu(Main()))) {
      justified = justified || (item.flags & MF_RIGHTJUSTIFY);
      if (!justified && !item.text.empty()) expected.push_back(item.text);
    }
    EXPECT_TRUE(PumpUntil([&] { return barTexts() == expected; }))
        << "child " << kind << " bar " << testing::PrintToString(barTexts()) << " menu "
        << testing::PrintToString(expected);
    seen.push_back(barTexts());
  }
  // The children's bars differ: the click did switch them.
  EXPECT_NE(seen[0], seen[3]);
}

// Generating data and fitting, sent as remote commands: the generated-data
// window, the graph and the model window show the new values without a
// click.
TEST_F(ViewTest, GendataAndAFitRepaintTheirWindowsWithoutAClick) {
  RegisterSubsystems();
  Start();
  PumpUntil([] { return false; }, 0);
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(sio2_on_si.mod)"), "OK");
  ASSERT_EQ(RunCommandBuffer("expopen(file=sio2_on_si.dat)"), "OK");
  const auto draws = [](int kind, const std::string& text) {
    for (const std::string& op : draw::DrawCallLog(WindowContents(Kind(kind))))
      if (op.rfind("text", 0) == 0 && op.find(text) != std::string::npos) return true;
    return false;
  };
  const auto graphOps = [] { return draw::DrawCallLog(WindowContents(Kind(kWinGraph))); };
  ASSERT_TRUE(PumpUntil([&] { return draws(kWinExp, "3000"); }));
  const std::vector<std::string> graphBefore = graphOps();
  ASSERT_EQ(RunCommandBuffer("gendata"), "OK");
  EXPECT_TRUE(PumpUntil([&] { return draws(kWinGen, "3000"); }))
      << "the generated data were not shown";
  EXPECT_TRUE(PumpUntil([&] { return graphOps() != graphBefore; }))
      << "the graph was not repainted";
  ASSERT_TRUE(PumpUntil([&] { return draws(kWinModel, "1000"); }));
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  EXPECT_TRUE(PumpUntil([&] { return draws(kWinModel, "1023.4"); }))
      << "the model window does not show the fitted thickness";
  ExpData[0].numPoints = 0;
  GenData[0].numPoints = 0;
  CalcHooks_ResetForTests();
}

// The fit window after a remote fit, as the toolkit shows it, with no click:
// the MSE and the fitted value with " ± " (the error bars are current). The
// window's draw calls are checked; its image backs them up.
TEST_F(ViewTest, GoldenFitWindowAfterAFit) {
  RegisterSubsystems();
  Start();
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(sio2_on_si.mod)"), "OK");
  ASSERT_EQ(RunCommandBuffer("expopen(file=sio2_on_si.dat)"), "OK");
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  HWND fit = Kind(kWinFit);
  const auto draws = [&](const std::string& text) {
    for (const std::string& op : draw::DrawCallLog(WindowContents(fit)))
      if (op.rfind("text", 0) == 0 && op.find(text) != std::string::npos) return true;
    return false;
  };
  for (int kind : {kWinGen, kWinExp, kWinGraph, kWinModel}) HideChildWindow(kind);
  ActivateWindow(kWinFit);
  ASSERT_TRUE(PumpUntil([&] { return draws("1023.4") && draws(" \xC2\xB1 "); }))
      << "the fit window does not show the fitted thickness with its error bar:\n"
      << [&] {
           std::string all;
           for (const std::string& op : draw::DrawCallLog(WindowContents(fit)))
             if (op.rfind("text", 0) == 0) all += op + "\n";
           return all;
         }();
  qtview::SyncView();
  ExpectGolden(qtview::WidgetOf(fit), "fit_window_final");
  ExpData[0].numPoints = 0;
  GenData[0].numPoints = 0;
  CalcHooks_ResetForTests();
}

// The fit-parameter dialogs as a user meets them, opened from the fit
// window's commands on a model with two fitted thicknesses: "Edit Fit
// Parameters" (its list, the entry's bounds and value), then, with "Do not fit all parameters"
// ticked there, "Select Parameters for Fit" before a normal fit, and the starting values of a
// wavelength-by-wavelength fit. Each dialog's text is checked; its image backs it up.
TEST_F(ViewTest, GoldenFitParameterDialogs) {
  RegisterSubsystems();
  Start();
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(si3n4_on_sio2_on_si.mod)"), "OK");
  ASSERT_EQ(RunCommandBuffer("expopen(file=sio2_on_si.dat)"), "OK");
  HWND fit = Kind(kWinFit);
  ActivateWindow(kWinFit);
  const auto command = [fit](int id) {
    QTimer::singleShot(0, [fit, id] { SendMessage(fit, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
  };
  const auto opened = [](const char* caption) {
    HWND d = OpenDialog();
    QWidget* w = d != nullptr ? qtview::WidgetOf(d) : nullptr;
    return w != nullptr && w->isVisible() && GetWindowTextS(d) == caption;
  };
  const auto click = [](int id) {
    QWidget* w = qtview::WidgetOf(GetDlgItem(OpenDialog(), id));
    ASSERT_NE(w, nullptr) << id;
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2), 150);
  };
  const auto listLines = [](int id) {
    std::vector<std::string> lines;
    HWND list = GetDlgItem(OpenDialog(), id);
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int k = 0; k < n; ++k) {
      char line[256] = {};
      SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(line));
      lines.emplace_back(line);
    }
    return lines;
  };
  std::vector<std::string> editLines, selectLines;
  std::string firstName, firstValue;
  int shownSelected = -1;
  UserScript user;
  user.Then([] { return true; }, [&] { command(5006); })  // "&Edit Parms"
      .Then([&] { return opened("Edit Fit Parameters"); },
            [&] {
              editLines = listLines(101);
              ExpectGolden(qtview::WidgetOf(OpenDialog()), "fit_edit_dialog");
              click(109);  // "Do not fit all &parameters"
            })
      .Then([] { return IsDlgButtonChecked(OpenDialog(), 109) == BST_CHECKED; },
            [&] { click(IDOK); })
      .Then([] { return OpenDialog() == nullptr; }, [&] { command(5001); })  // "&Normal Fit"
      .Then([&] { return opened("Select Parameters for Fit"); },
            [&] {
              selectLines = listLines(101);
              auto* list =
                  qobject_cast<QListWidget*>(qtview::WidgetOf(GetDlgItem(OpenDialog(), 101)));
              ASSERT_NE(list, nullptr);
              shownSelected = static_cast<int>(list->selectedItems().size());
              ExpectGolden(qtview::WidgetOf(OpenDialog()), "fit_select_dialog");
              click(IDCANCEL);
            })
      .Then([] { return OpenDialog() == nullptr && !InterpreterBusy(); },
            [&] { command(5002); })  // "&Pt by Pt"
      .Then([&] { return opened("Wvl by Wvl Fit: Starting Parameter Values"); },
            [&] {
              firstName = GetDlgItemTextS(OpenDialog(), 101);
              firstValue = GetDlgItemTextS(OpenDialog(), 102);
              ExpectGolden(qtview::WidgetOf(OpenDialog()), "fit_wvl_by_wvl_dialog");
              click(IDCANCEL);
            });
  ASSERT_TRUE(user.Run([] { return OpenDialog() == nullptr && !InterpreterBusy(); }, 120000));
  ASSERT_EQ(editLines.size(), 2u);
  EXPECT_EQ(editLines[0].rfind("0\t", 0), 0u) << editLines[0];
  EXPECT_EQ(selectLines.size(), 2u);
  EXPECT_EQ(shownSelected, 2);  // every free parameter, as the layer has them
  EXPECT_FALSE(firstName.empty());
  EXPECT_FALSE(firstValue.empty());
  EXPECT_EQ(ProgramFitProblem().defaults.notAllParms, 1);
  ExpData[0].numPoints = 0;
  GenData[0].numPoints = 0;
  CalcHooks_ResetForTests();
}
// Where the model window draws a layer's row (its number and name, on the
// row's base line): the widget a click there reaches, inside the child's
// frame and scroll bars, and the point in it. False when it is not drawn.
bool ModelRowAt(const std::string& label, QWidget** widget, QPoint* at) {
  HWND model = WindowTable[kWinModel].hwnd;
  POINT row{};
  const bool drawn = PumpUntil([&] {
    for (const std::string& op : draw::DrawCallLog(WindowContents(model))) {
      float x = 0, y = 0;
      if (op.rfind("text", 0) == 0 && op.find("\"" + label) != std::string::npos &&
          std::sscanf(op.c_str(), "text (%f,%f)", &x, &y) == 2) {
        row = POINT{static_cast<int>(x) + 8, static_cast<int>(y) - 5};
        return true;
      }
    }
    return false;
  });
  auto* sub = qobject_cast<QMdiSubWindow*>(qtview::WidgetOf(model));
  if (!drawn || sub == nullptr) return false;
  QWidget* inside = sub->widget() != nullptr ? sub->widget() : sub;
  QWidget* under = inside->childAt(QPoint(row.x, row.y));
  *widget = under != nullptr ? under : inside;
  *at = (*widget)->mapFrom(inside, QPoint(row.x, row.y));
  return true;
}

// "Build GenOsc layer from tabulated" as a user runs it on the substrate: a
// right click on its row, the entry chosen in its menu, No to naming the
// table's file. The new layer's dialog opens with the saved table as its
// reference (named, its e2 drawn in red); Escape cancels the dialog, and the
// model is the one it was: the same substrate, the same MSE.
TEST_F(ViewTest, BuildGenOscOnTheSubstrateLoadsItsTableAndCancelKeepsTheModel) {
  RegisterSubsystems();
  Start();
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(sio2_on_si.mod)"), "OK");
  ASSERT_EQ(RunCommandBuffer("expopen(file=sio2_on_si.dat)"), "OK");
  // the MSE and its counts (the reply's timing left out)
  const auto mseNow = [] {
    const std::string reply = RunCommandBuffer("calcmse");
    return reply.substr(0, reply.find("time="));
  };
  const std::string mse = mseNow();
  LayerBase* substrate = Models[CurrentModelIndex].layers[0];
  QWidget* rowCanvas = nullptr;
  QPoint rowAt;
  ASSERT_TRUE(ModelRowAt("0 si", &rowCanvas, &rowAt)) << "the model window does not show si";
  HWND dialog = nullptr;
  std::string reference;
  bool red = false;
  UserScript user;
  user.Then([] { return true; }, [&] { QTest::mouseClick(rowCanvas, Qt::RightButton, {}, rowAt); })
      .Then([] { return qobject_cast<QMenu*>(qtview::OpenBox()) != nullptr; },
            [&] {
              auto* menu = qobject_cast<QMenu*>(qtview::OpenBox());
              QAction* build = nullptr;
              for (QAction* a : menu->actions())
                if (a->text().startsWith("Build GenOsc layer from tabulated")) build = a;
              ASSERT_NE(build, nullptr) << "the substrate's menu does not offer it";
              menu->setActiveAction(build);
              QTest::keyClick(menu, Qt::Key_Return);
            })
      .Then([] { return qobject_cast<QMessageBox*>(qtview::OpenBox()) != nullptr; },
            [&] {
              auto* box = qobject_cast<QMessageBox*>(qtview::OpenBox());
              QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            })
      .Then(
          [&] {
            return !BoxOpen() && (dialog = OpenDialog()) != nullptr &&
                   qtview::WidgetOf(dialog) != nullptr && !WindowContents(dialog).ops.empty();
          },
          [&] {
            char name[256] = {};
            GetDlgItemText(dialog, 3019, name, sizeof name);
            reference = name;
            for (const draw::DrawOp& op : WindowContents(dialog).ops)
              red = red || (op.kind == draw::OpKind::kPolyline && op.pen.color == RGB(255, 0, 0));
            QTest::keyClick(qtview::WidgetOf(dialog), Qt::Key_Escape);
          });
  ASSERT_TRUE(user.Run([] { return OpenDialog() == nullptr && !BoxOpen(); }, 60000));
  EXPECT_EQ(reference.rfind("temp_", 0), 0u) << "the dialog's reference: " << reference;
  EXPECT_TRUE(red) << "the reference's e2 is not drawn";
  EXPECT_EQ(Models[CurrentModelIndex].layers[0], substrate);
  EXPECT_STREQ(Models[CurrentModelIndex].layers[0]->LayerName(), "si");
  EXPECT_EQ(mseNow(), mse);
}

// A click on a layer opens its dialog and holds the models while the person
// edits: a remote command sent meanwhile gets the busy reply at once, not a
// silent wait; once the dialog is closed, commands run again.
TEST_F(ViewTest, ARemoteCommandWhileALayerDialogIsOpenGetsTheBusyReply) {
  RegisterSubsystems();
  Start();
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(sio2_on_si.mod)"), "OK");
  // Where the model window draws the oxide's row.
  QWidget* canvas = nullptr;
  QPoint row;
  ASSERT_TRUE(ModelRowAt("1 sio2", &canvas, &row)) << "the model window does not show the oxide";
  std::future<std::string> reply;
  std::string busyReply, afterReply;
  UserScript user;
  user.Then([] { return true; }, [&] { QTest::mouseClick(canvas, Qt::LeftButton, {}, row); })
      .Then(
          [] {
            QWidget* shown = OpenDialog() != nullptr ? qtview::WidgetOf(OpenDialog()) : nullptr;
            return shown != nullptr && shown->isVisible();
          },
          [&] {
            // The unit texts this template has no field for stay hidden;
            // the thickness's own shows beside it.
            for (int id : {353, 354}) {
              QWidget* unit = qtview::WidgetOf(GetDlgItem(OpenDialog(), id));
              EXPECT_TRUE(unit == nullptr || !unit->isVisible()) << id;
            }
            QWidget* thickUnit = qtview::WidgetOf(GetDlgItem(OpenDialog(), 351));
            ASSERT_NE(thickUnit, nullptr);
            EXPECT_TRUE(thickUnit->isVisible());
            reply = std::async(std::launch::async, [] { return RunCommandBuffer("getversion"); });
          })
      .Then([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            [&] {
              busyReply = reply.get();
              SendMessage(OpenDialog(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            });
  ASSERT_TRUE(user.Run([] { return OpenDialog() == nullptr; }, 60000));
  EXPECT_EQ(busyReply, kDdeDialogOpenReply);
  EXPECT_EQ(RunCommandBuffer("getversion"), "3.698");
}

// The fit window's text run that begins with `start` (nullptr when it is
// not drawn).
const draw::TextRun* FitWindowRun(const std::string& start) {
  static draw::DisplayList shown;
  shown = WindowContents(WindowTable[kWinFit].hwnd);
  for (const draw::DrawOp& op : shown.ops)
    if (op.kind == draw::OpKind::kText && op.text->text.rfind(start, 0) == 0) return &op.text.get();
  return nullptr;
}

// The fitted value with its error bar is wider than the fit window at its
// first size: a horizontal scroll bar shows, and a user who pages it to
// its right end reads the whole text inside the window.
TEST_F(ViewTest, AValueWiderThanTheFitWindowIsReachedWithItsHorizontalScrollBar) {
  RegisterSubsystems();
  Start();
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(sio2_on_si.mod)"), "OK");
  ASSERT_EQ(RunCommandBuffer("expopen(file=sio2_on_si.dat)"), "OK");
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  HWND fit = Kind(kWinFit);
  ActivateWindow(kWinFit);
  ASSERT_TRUE(PumpUntil([] { return FitWindowRun("1023.40 \xC2\xB1 ") != nullptr; }));
  RECT client{};
  GetClientRect(fit, &client);
  const draw::TextRun* run = FitWindowRun("1023.40 \xC2\xB1 ");
  ASSERT_GT(run->x + run->advance, client.right) << "the value fits; the test shows nothing";
  auto* child = qobject_cast<QMdiSubWindow*>(qtview::WidgetOf(fit));
  ASSERT_NE(child, nullptr);
  QScrollBar* bar = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    for (QScrollBar* b : child->findChildren<QScrollBar*>())
      if (b->orientation() == Qt::Horizontal && b->isVisible()) bar = b;
    return bar != nullptr;
  })) << "the fit window shows no horizontal scroll bar";
  // Clicks beside the thumb, one page at a time, until the bar's end.
  const auto wholeTextShown = [&] {
    GetClientRect(fit, &client);
    const draw::TextRun* r = FitWindowRun("1023.40 \xC2\xB1 ");
    return r != nullptr && r->x >= 0 && r->x + r->advance <= client.right;
  };
  EXPECT_TRUE(PumpUntil([&] {
    if (bar->value() < bar->maximum()) bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    return bar->value() == bar->maximum() && wholeTextShown();
  })) << "the value with its error bar is still cut at the window's edge";
  // Back at the start the names show again.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_TRUE(PumpUntil([] {
    const draw::TextRun* name = FitWindowRun("Thick.1");
    return name != nullptr && name->x >= 0;
  }));
  ExpData[0].numPoints = 0;
  GenData[0].numPoints = 0;
  CalcHooks_ResetForTests();
}

// A fitted thickness edited by hand after the fit, as a user does it: a
// click on the oxide's row opens its dialog, a new thickness is typed and
// OK clicked. The fit window shows the new value; the error bar was the
// fit's, for the fitted value, so none is shown beside the edited one.
TEST_F(ViewTest, AHandEditOfAFittedValueTakesTheFitsErrorBarFromTheFitWindow) {
  RegisterSubsystems();
  Start();
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(sio2_on_si.mod)"), "OK");
  ASSERT_EQ(RunCommandBuffer("expopen(file=sio2_on_si.dat)"), "OK");
  ASSERT_EQ(RunCommandBuffer("fitnormal"), "OK");
  ASSERT_TRUE(PumpUntil([] { return FitWindowRun("1023.40 \xC2\xB1 ") != nullptr; }));
  QWidget* canvas = nullptr;
  QPoint row;
  ASSERT_TRUE(ModelRowAt("1 sio2", &canvas, &row)) << "the model window does not show the oxide";
  int tabs = 0;
  UserScript user;
  user.Then([] { return true; }, [&] { QTest::mouseClick(canvas, Qt::LeftButton, {}, row); })
      .Then(
          [] {
            HWND d = OpenDialog();
            QWidget* edit = d != nullptr ? qtview::WidgetOf(GetDlgItem(d, 201)) : nullptr;
            return edit != nullptr && edit->isVisible();
          },
          [&] { tabs = 0; })
      .Then(
          [&] {
            // Tab, as a person moves to the thickness, until it has the focus.
            if (GetFocus() == GetDlgItem(OpenDialog(), 201)) return true;
            if (++tabs < 40) QTest::keyClick(qtview::WidgetOf(OpenDialog()), Qt::Key_Tab);
            return false;
          },
          [] {
            // Ctrl+A as a person types it, the whole text to be replaced.
            QWidget* line = qtview::WidgetOf(GetDlgItem(OpenDialog(), 201));
            QTest::keyPress(line, Qt::Key_Control);
            QTest::keyPress(line, Qt::Key_A, Qt::ControlModifier);
            QTest::keyRelease(line, Qt::Key_A, Qt::ControlModifier);
            QTest::keyRelease(line, Qt::Key_Control);
          })
      .Then(
          [] {
            HWND edit = GetDlgItem(OpenDialog(), 201);
            DWORD start = 1, end = 0;
            SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                        reinterpret_cast<LPARAM>(&end));
            return start == 0 && end == GetWindowTextS(edit).size() && end > 0;
          },
          [] { QTest::keyClicks(qtview::WidgetOf(GetDlgItem(OpenDialog(), 201)), "1000"); })
      .Then([] { return GetWindowTextS(GetDlgItem(OpenDialog(), 201)) == "1000"; },
            [] {
              QWidget* ok = qtview::WidgetOf(GetDlgItem(OpenDialog(), IDOK));
              ASSERT_NE(ok, nullptr);
              QTest::mouseClick(ok, Qt::LeftButton);
            });
  ASSERT_TRUE(user.Run([] { return OpenDialog() == nullptr; }, 60000));
  // The paint that shows the edited value decides on its bar too.
  ASSERT_TRUE(PumpUntil([] { return FitWindowRun("1000.00") != nullptr; }))
      << "the fit window does not show the edited thickness";
  EXPECT_EQ(FitWindowRun("1000.00")->text, "1000.00");
  EXPECT_EQ(FitWindowRun("1023.40"), nullptr);
  ExpData[0].numPoints = 0;
  GenData[0].numPoints = 0;
  CalcHooks_ResetForTests();
}

namespace {

// The test's hold of a long work at one point: the hook runs the loops (the
// user's steps included) until released.
std::atomic<long long> g_holdAt{-1};
std::atomic<bool> g_held{false};
std::atomic<bool> g_released{false};
void HoldAtPoint(long long done) {
  if (done != g_holdAt.load()) return;
  g_held = true;
  PumpUntil([] { return g_released.load(); }, 120000);
  g_held = false;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) : QObject(w) { w->installEventFilter(this); }
  std::atomic<int> paints{0};

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

// A generation from the menu, held at a point by a hook: the window goes on
// painting, its status line says how far the work is and how to stop it, a
// command sent over the port meanwhile gets the busy reply at once, and
// Escape ends the generation at that point with the points done kept.
TEST_F(ViewTest, AGenerationFromTheMenuShowsItsProgressAndEscapeStopsIt) {
  RegisterSubsystems();
  Start();
  const std::string examples = zt::SourceDir() + "/examples";
  ASSERT_EQ(RunCommandBuffer("currentdir(" + examples + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(sio2_on_si.mod)"), "OK");
  ASSERT_EQ(
      RunCommandBuffer("rangeset(wvlstart=3000,wvlend=8000,wvlby=1,angstart=70,angend=70,angby=1)"),
      "OK");
  ActivateWindow(kWinGen);
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  ASSERT_NE(frame, nullptr);
  g_holdAt = 1000;
  g_held = false;
  g_released = false;
  SetLongWorkStepHook(&HoldAtPoint);
  std::unique_ptr<PaintCounter> painted;
  int paintsAtHold = 0;
  std::string shownAtHold;
  std::future<std::string> reply;
  QAction* generate = nullptr;
  UserScript user;
  user.Then(
          [&] {
            for (QAction* a : BarActions(qtview::MenuBarOf(Main())))
              if (a->text() == "&Generate Data") generate = a;
            return generate != nullptr;
          },
          [&] {
            QMenuBar* bar = qtview::MenuBarOf(Main());
            const QPoint at = bar->actionGeometry(generate).center();
            QTest::mousePress(bar, Qt::LeftButton, {}, at);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, at);
          })
      .Then([] { return g_held.load(); },
            [&] {
              // Held inside the generation, on the UI thread.
              auto* status = frame->findChild<QStatusBar*>();
              ASSERT_NE(status, nullptr);
              EXPECT_TRUE(status->isVisible());
              shownAtHold = status->currentMessage().toStdString();
              painted = std::make_unique<PaintCounter>(status);
              paintsAtHold = painted->paints;
              status->update();  // as an uncovered window asks
              reply = std::async(std::launch::async, [] { return RunCommandBuffer("getversion"); });
            })
      .Then(
          [&] {
            return painted->paints > paintsAtHold &&
                   reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
          },
          [&] { QTest::keyClick(frame, Qt::Key_Escape); })
      .Then([] { return AbortFlag.load() == 1; }, [] { g_released = true; });
  const bool ran =
      user.Run([] { return !InterpreterBusy() && view::WorkStatus().empty(); }, 120000);
  SetLongWorkStepHook(nullptr);
  ASSERT_TRUE(ran);
  EXPECT_EQ(shownAtHold, "Generating data: 1000 of 5001 points (19%). Press Esc to stop.");
  EXPECT_EQ(reply.get(), kDdeBusyReply);
  // Stopped at the point held, the points before it kept and shown.
  EXPECT_EQ(GenData[0].numPoints, 1000);
  EXPECT_EQ(AbortFlag.load(), 0);
  EXPECT_TRUE(PumpUntil([&] { return frame->findChild<QStatusBar*>()->isHidden(); }));
  EXPECT_EQ(RunCommandBuffer("getversion"), "3.698");
  GenData[0].numPoints = 0;
  CalcHooks_ResetForTests();
}

namespace {
// The report windows the view shows (top-level windows holding a document).
std::vector<QMainWindow*> ReportWindows() {
  std::vector<QMainWindow*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* frame = qobject_cast<QMainWindow*>(w);
    if (frame != nullptr && qobject_cast<QTextEdit*>(frame->centralWidget()) != nullptr)
      found.push_back(frame);
  }
  return found;
}
}  // namespace

// A report built over the command port is shown in a window of its own:
// hidden by "rtfhide", shown with its text by "rtfshow", filling the screen
// after "rtfmaximize", gone once closed.
TEST_F(ViewTest, RtfShowAndRtfMaximizeShowTheReportWindow) {
  RegisterSubsystems();
  Start();
  ASSERT_EQ(RunCommandBuffer("currentdir(" + home_.path() + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("rtfcreate"), "rtf_id=0, filename=rtf#0.rtf, rtf_cur=0");
  RunCommandBuffer("rtfbold");
  RunCommandBuffer("rtftextnl(Film thickness)");
  RunCommandBuffer("rtfnormal");
  RunCommandBuffer("rtftextnl(1023.4 A)");
  RunCommandBuffer("rtfhide");
  const auto report = [] {
    const std::vector<QMainWindow*> all = ReportWindows();
    return all.size() == 1 ? all.front() : nullptr;
  };
  const auto text = [&] {
    return qobject_cast<QTextEdit*>(report()->centralWidget())->toPlainText().toStdString();
  };
  ASSERT_TRUE(PumpUntil([&] { return report() != nullptr && report()->isHidden(); }));
  RunCommandBuffer("rtfshow");
  ASSERT_TRUE(PumpUntil([&] { return report()->isVisible() && !report()->isMaximized(); }));
  EXPECT_EQ(text(), "Film thickness\n1023.4 A\n");
  EXPECT_EQ(report()->windowTitle(), "rtf#0.rtf");
  RunCommandBuffer("rtfmaximize");
  EXPECT_TRUE(PumpUntil([&] { return report()->isMaximized(); }));
  RunCommandBuffer("rtfclose(0)");
  EXPECT_TRUE(PumpUntil([] { return ReportWindows().empty(); }));
}
// F1 in the main window says where the help is: the help file the program
// names is not there, the README is.
TEST_F(ViewTest, F1SaysWhereTheHelpIs) {
  Start();
  auto* frame = qobject_cast<QMainWindow*>(qtview::WidgetOf(Main()));
  ASSERT_NE(frame, nullptr);
  std::string shown;
  UserScript user;
  user.Then([] { return true; }, [&] { QTest::keyClick(frame, Qt::Key_F1); }).Then(BoxOpen, [&] {
    auto* box = qobject_cast<QMessageBox*>(qtview::OpenBox());
    ASSERT_NE(box, nullptr);
    shown = box->text().toStdString();
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  ASSERT_TRUE(user.Run([] { return !BoxOpen(); }));
  EXPECT_NE(shown.find("zolta.hlp is not part of this program"), std::string::npos) << shown;
  EXPECT_NE(shown.find("README.md"), std::string::npos) << shown;
}

// In a dialog's edit field the mouse places the caret and selects, and
// Ctrl+A selects everything, in the layer's edit as on screen: typing then
// replaces what the user selected.
TEST_F(ViewTest, ClicksAndCtrlAPlaceTheCaretAndSelectInEditFields) {
  Start();
  ports::RegisterWindows(&ShellWindowsOwner());
  auto reply = std::async(std::launch::async, [] {
    CommandLock lock = CommandLock::Wait();
    return lock.Run("input(thick=Enter a thickness)");
  });
  HWND edit = nullptr;
  QLineEdit* line = nullptr;
  const auto selection = [&] {
    DWORD start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return std::make_pair(static_cast<int>(start), static_cast<int>(end));
  };
  UserScript user;
  user.Then(
          [&] {
            HWND dialog = OpenDialog();
            edit = dialog != nullptr ? GetDlgItem(dialog, 3002) : nullptr;
            line = edit != nullptr ? qobject_cast<QLineEdit*>(qtview::WidgetOf(edit)) : nullptr;
            return line != nullptr && line->isVisible();
          },
          [&] { SetWindowText(edit, "1000.00"); })
      .Then([&] { return line->text() == "1000.00" && selection() == std::make_pair(0, 0); },
            [&] {
              // A click right of the text puts the caret at its end.
              QTest::mouseClick(line, Qt::LeftButton, {},
                                QPoint(line->width() - 4, line->height() / 2));
            })
      .Then([&] { return selection() == std::make_pair(7, 7); },
            [&] {
              // Ctrl held down while A is pressed, as a person types it.
              QTest::keyPress(line, Qt::Key_Control);
              QTest::keyPress(line, Qt::Key_A, Qt::ControlModifier);
            })
      .Then([&] { return selection() == std::make_pair(0, 7); },
            [&] {
              QTest::keyRelease(line, Qt::Key_A, Qt::ControlModifier);
              QTest::keyRelease(line, Qt::Key_Control);
              QTest::keyClicks(line, "900");
            })
      .Then([&] { return GetWindowTextS(edit) == "900"; },
            [&] {
              // A triple click selects the whole text.
              const QPoint at(5, line->height() / 2);
              QTest::mouseDClick(line, Qt::LeftButton, {}, at);
              QTest::mouseClick(line, Qt::LeftButton, {}, at);
            })
      .Then([&] { return selection() == std::make_pair(0, 3); },
            [&] { QTest::keyClicks(line, "12"); })
      .Then([&] { return GetWindowTextS(edit) == "12" && line->text() == "12"; },
            [&] { QTest::keyClick(line, Qt::Key_Return); });
  ASSERT_TRUE(user.Run(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(reply.get(), "thick = 12");
}

// A message box a click opens holds the models while a person answers it: a
// remote command sent meanwhile gets the busy reply at once.
TEST_F(ViewTest, ARemoteCommandWhileABoxOpenedByAClickIsOpenGetsTheBusyReply) {
  RegisterSubsystems();
  Start();
  ActivateWindow(kWinGen);
  QAction* erase = nullptr;
  std::future<std::string> reply;
  std::string busyReply;
  UserScript user;
  user.Then(
          [&] {
            for (QAction* a : BarActions(qtview::MenuBarOf(Main())))
              if (a->text() == "&Delete Data") erase = a;
            return erase != nullptr;
          },
          [&] {
            QMenuBar* bar = qtview::MenuBarOf(Main());
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(erase).center());
          })
      .Then(BoxOpen,
            [&] {
              reply = std::async(std::launch::async, [] { return RunCommandBuffer("getversion"); });
            })
      .Then([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            [&] {
              busyReply = reply.get();
              auto* box = qobject_cast<QMessageBox*>(qtview::OpenBox());
              ASSERT_NE(box, nullptr);
              QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            });
  ASSERT_TRUE(user.Run([] { return !BoxOpen() && !InterpreterBusy(); }));
  EXPECT_EQ(busyReply, kDdeDialogOpenReply);
  EXPECT_EQ(RunCommandBuffer("getversion"), "3.698");
}

// The general oscillator editor as a new user tries it: the layer's row in
// the model window opens its dialog; a Shift-click into the graph adds a
// Lorentz oscillator there, its width handle is dragged to the right, a
// reference material is chosen in the file dialog and the oscillator is
// fitted to it. The dialog's draw calls are checked; its image backs them up.
TEST_F(ViewTest, GoldenGeneralOscillatorEditorAsANewUserTriesIt) {
  RegisterSubsystems();
  Start();
  // An empty general oscillator layer on silicon; its template row is a
  // Lorentz oscillator of width 0.2 eV, its graph e2 only over 1-6 eV.
  const std::string examples = zt::SourceDir() + "/examples";
  zt::WriteFileBytes(home_.file("Si.mat"), zt::ReadFileBytes(examples + "/Si.mat"));
  zt::WriteFileBytes(
      home_.file("osc.mat"),
      "empty oscillators\ngenosc\n0 0 0 0 0 0 0 1 3 0.2 0 0 0 0\n0 0 0 0 0 0\n1 6 0.01\n");
  std::string mod = zt::ReadFileBytes(examples + "/sio2_on_si.mod");
  mod.replace(mod.find("0\t'SiO2'"), 8, "50\t'osc'");  // kind 50: general oscillators
  zt::WriteFileBytes(home_.file("osc.mod"), mod);
  ASSERT_EQ(RunCommandBuffer("currentdir(" + home_.path() + ")"), "OK");
  ASSERT_EQ(RunCommandBuffer("modelopen(osc.mod)"), "OK");
  auto* layer = dynamic_cast<GenOscLayer*>(Models[CurrentModelIndex].layers[1]);
  ASSERT_NE(layer, nullptr);

  // The layer's row in the model window.
  QWidget* rowCanvas = nullptr;
  QPoint rowAt;
  ASSERT_TRUE(ModelRowAt("1 osc", &rowCanvas, &rowAt))
      << "the model window does not show the layer";

  // What the dialog shows: its own drawing, its overlay and its controls.
  HWND dialog = nullptr;
  const auto ops = [&] { return WindowContents(dialog).ops; };
  const auto blueCurves = [&] {
    int n = 0;
    for (const draw::DrawOp& op : ops())
      if (op.kind == draw::OpKind::kPolyline && op.pen.color == RGB(0, 0, 255)) ++n;
    return n;
  };
  const auto handles = [&] {
    std::vector<QPoint> centres;
    for (const draw::DrawOp& op : WindowOverlay(dialog).ops)
      if (op.kind == draw::OpKind::kRectangle)
        centres.emplace_back((op.rect.left + op.rect.right) / 2,
                             (op.rect.top + op.rect.bottom) / 2);
    return centres;
  };
  const auto control = [&](int id) { return qtview::WidgetOf(GetDlgItem(dialog, id)); };
  const auto text = [&](int id) {
    char buf[256] = {};
    GetDlgItemText(dialog, id, buf, sizeof buf);
    return std::string(buf);
  };
  QWidget* canvas = nullptr;  // what lies under the graph's frame
  QRect graph;
  QPoint grab, moved;
  std::string report;
  double widthBefore = 0.0;
  const auto click = [](QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
  };

  UserScript user;
  user.Then([] { return true; }, [&] { QTest::mouseClick(rowCanvas, Qt::LeftButton, {}, rowAt); })
      .Then(
          [&] {
            return (dialog = OpenDialog()) != nullptr && control(3017) != nullptr && !ops().empty();
          },
          [&] {
            // The graph's frame lets the click through to the dialog's drawing.
            QWidget* frame = control(3017);
            graph = frame->geometry();
            QWidget* shown = qtview::WidgetOf(dialog);
            canvas = shown->childAt(graph.center());
            ASSERT_NE(canvas, nullptr);
            ASSERT_NE(canvas, frame) << "the graph's frame takes the click";
            const QPoint at = canvas->mapFrom(
                shown, QPoint(graph.left() + graph.width() * 2 / 5, graph.center().y()));
            QTest::mousePress(canvas, Qt::LeftButton, Qt::ShiftModifier, at);
            QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ShiftModifier, at);
          })
      .Then([&] { return layer->count == 1 && blueCurves() == 1 && handles().size() == 4; },
            [&] {
              // A Lorentz oscillator at 3 eV through the clicked height.
              EXPECT_EQ(layer->rows[1].type, 0);
              EXPECT_NEAR(layer->rows[1].parms[1], 3.0, 0.02);
              EXPECT_DOUBLE_EQ(layer->rows[1].parms[2], 0.2);
              widthBefore = layer->rows[1].parms[2];
              // The width handle on the high side, grabbed and held.
              grab = canvas->mapFrom(qtview::WidgetOf(dialog), handles()[2]);
              moved = grab + QPoint(12, 0);
              QTest::mousePress(canvas, Qt::LeftButton, {}, grab);
            })
      .Then([&] { return true; }, [&] { QTest::mouseMove(canvas, grab + QPoint(6, 0)); })
      .Then([&] { return true; }, [&] { QTest::mouseMove(canvas, moved); })
      .Then([&] { return true; }, [&] { QTest::mouseRelease(canvas, Qt::LeftButton, {}, moved); })
      .Then([&] { return layer->rows[1].parms[2] > widthBefore + 0.01; },
            [&] {
              EXPECT_NE(text(1500), "0.2") << "the width field does not show the dragged width";
              click(control(3020));  // the reference
            })
      .Then([] { return qobject_cast<QFileDialog*>(qtview::OpenBox()) != nullptr; },
            [&] {
              auto* files = qobject_cast<QFileDialog*>(qtview::OpenBox());
              files->selectFile(QString::fromStdString(examples + "/TiO2.mat"));
              QMetaObject::invokeMethod(files, "accept");
            })
      .Then([&] { return layer->reference != nullptr && !BoxOpen(); },
            [&] {
              for (int fitBox : {1400, 1200, 1600}) click(control(fitBox));
            })
      .Then([&] { return IsDlgButtonChecked(dialog, 1600) == BST_CHECKED; },
            [&] { click(control(3021)); })
      .Then([] { return BoxOpen() && qobject_cast<QMessageBox*>(qtview::OpenBox()) != nullptr; },
            [&] {
              auto* box = qobject_cast<QMessageBox*>(qtview::OpenBox());
              report = box->text().toStdString();
              QTest::keyClick(box, Qt::Key_Return);
            })
      .Then([&] { return !BoxOpen(); },
            [&] {
              // Black: the layer; blue: its selected oscillator; red: the
              // reference's e2.
              bool red = false;
              for (const draw::DrawOp& op : ops())
                red = red || (op.kind == draw::OpKind::kPolyline && op.pen.color == RGB(255, 0, 0));
              EXPECT_TRUE(red) << "the reference's e2 is not drawn";
              EXPECT_EQ(blueCurves(), 1);
              EXPECT_EQ(handles().size(), 4u);
              ExpectGolden(qtview::WidgetOf(dialog), "genosc_dialog_walk_through");
              click(control(IDOK));
            });
  ASSERT_TRUE(user.Run([] { return OpenDialog() == nullptr; }, 120000));
  EXPECT_EQ(report.rfind("nFit=3, nData=", 0), 0u) << report;
  ASSERT_EQ(layer, dynamic_cast<GenOscLayer*>(Models[CurrentModelIndex].layers[1]));
  EXPECT_EQ(layer->count, 1);
}
