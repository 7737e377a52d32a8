#include "platform/qt/view.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "platform/clipboard.h"
#include "platform/draw/fonts.h"
#include "platform/draw/picture.h"
#include "platform/draw/png_writer.h"
#include "platform/draw/svg_writer.h"
#include "platform/encoding.h"
#include "platform/file_dialog.h"
#include "platform/help.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/message_pump.h"
#include "platform/paths.h"
#include "platform/rich_text.h"
#include "platform/qt/render_files.h"
#include "platform/qt/report_document.h"
#include "platform/qt/replay.h"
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

namespace platform::qtview {

namespace {

// Every entry point of the view runs on the UI thread, where the window
// layer's windows live; anything else is a fault of the caller.
void RequireMainThread(const char* where) {
  if (IsUiThread()) return;
  std::fprintf(stderr, "zolta view: %s called off the main thread\n", where);
  std::abort();
}

QString Text(const std::string& cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }

// A label shows its mnemonic's letter without the '&' ("&&" is one '&').
QString WithoutMnemonic(const std::string& cp1252) {
  std::string out;
  for (std::size_t i = 0; i < cp1252.size(); ++i) {
    if (cp1252[i] == '&' && i + 1 < cp1252.size()) ++i;
    out += cp1252[i];
  }
  return Text(out);
}

QRect RectOf(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

LPARAM PointParam(const QPoint& p) {
  return MAKELPARAM(static_cast<unsigned>(p.x()) & 0xFFFF, static_cast<unsigned>(p.y()) & 0xFFFF);
}

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  WPARAM k = 0;
  if (buttons & Qt::LeftButton) k |= MK_LBUTTON;
  if (buttons & Qt::RightButton) k |= MK_RBUTTON;
  if (mods & Qt::ShiftModifier) k |= MK_SHIFT;
  if (mods & Qt::ControlModifier) k |= MK_CONTROL;
  return k;
}

// The virtual-key number of a key (0 for keys the program has no number for).
int VirtualKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Comma: return VK_OEM_COMMA;
    case Qt::Key_Period: return VK_OEM_PERIOD;
    default: return 0;
  }
}

// The character a key types, as the program's byte (0 for none).
int CharOf(const QKeyEvent* e, int vk) {
  switch (vk) {
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 27;
    case VK_TAB: return '\t';
    case VK_BACK: return 8;
    default: break;
  }
  if (e->modifiers() & Qt::ControlModifier) return 0;
  const QString t = e->text();
  if (t.isEmpty() || t[0].unicode() < 32) return 0;
  const std::string bytes = Utf8ToCp1252(t.toStdString());
  return bytes.size() == 1 ? static_cast<unsigned char>(bytes[0]) : 0;
}

class View;
View* g_view = nullptr;
QPointer<QWidget> g_open_box;
std::chrono::steady_clock::time_point g_started;
double g_first_paint_ms = -1;

void Post(std::function<void()> fn) { PostToUi(std::move(fn)); }

// Child windows carry no icon of their own.
QIcon BlankIcon() {
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  return QIcon(blank);
}

// A window's drawing: the last paint plus what was drawn since, and the
// rubber-band overlay. Mouse and wheel go back to the window as messages.
class Canvas : public QWidget {
 public:
  // A dialog's own canvas lies under its controls: it leaves the dialog's
  // background showing and follows the mouse without a button held (the
  // dialog's status text).
  Canvas(HWND hwnd, QWidget* parent, bool underControls = false)
      : QWidget(parent), hwnd_(hwnd), underControls_(underControls) {
    if (!underControls_) setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(underControls_);
    setFocusPolicy(Qt::ClickFocus);
  }
  // True when the drawing changed (the widget is then repainted).
  bool Take(draw::DisplayList contents, draw::DisplayList overlay) {
    if (contents == contents_ && overlay == overlay_) return false;
    contents_ = std::move(contents);
    overlay_ = std::move(overlay);
    update();
    return true;
  }
  bool activates = false;  // a child window of a frame (not a control)

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (!underControls_) p.fillRect(rect(), Qt::white);
    draw::Replay(p, contents_, false);
    // Rubber bands are inverted over what lies below, as the program draws them.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    draw::Replay(p, overlay_, false);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A click in a child window activates it first, as the system would.
    if (activates) {
      const UINT button = e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
      PostMessage(hwnd_, WM_MOUSEACTIVATE, 0, MAKELPARAM(1u, button));
    }
    Mouse(e, e->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN);
  }
  void mouseReleaseEvent(QMouseEvent* e) override { Mouse(e, e->button() == Qt::RightButton ? WM_RBUTTONUP : WM_LBUTTONUP); }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    Mouse(e, e->button() == Qt::RightButton ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK);
  }
  void mouseMoveEvent(QMouseEvent* e) override { Mouse(e, WM_MOUSEMOVE); }
  void wheelEvent(QWheelEvent* e) override {
    const int delta = e->angleDelta().y();  // 120 per notch, as the program counts
    if (delta == 0) return;
    const QPoint global = e->globalPosition().toPoint();
    const WPARAM wp = MAKEWPARAM(static_cast<unsigned>(MouseKeys(e->buttons(), e->modifiers())),
                                 static_cast<unsigned>(static_cast<short>(delta)) & 0xFFFF);
    PostMessage(hwnd_, WM_MOUSEWHEEL, wp, PointParam(global));
  }

 private:
  void Mouse(QMouseEvent* e, UINT msg) {
    PostMessage(hwnd_, msg, MouseKeys(e->buttons(), e->modifiers()), PointParam(e->position().toPoint()));
  }
  HWND hwnd_;
  bool underControls_;
  draw::DisplayList contents_, overlay_;
};

// A dialog's one-line edit field. The layer keeps its text and selection;
// where the user's mouse puts the caret or selects (a click, a drag, a
// double click on a word, a triple click on everything) goes back to it.
class Edit : public QLineEdit {
 public:
  Edit(HWND hwnd, QWidget* parent) : QLineEdit(parent), hwnd_(hwnd) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    QLineEdit::mousePressEvent(e);
    Forward();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    QLineEdit::mouseMoveEvent(e);
    if (e->buttons() & Qt::LeftButton) Forward();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QLineEdit::mouseReleaseEvent(e);
    Forward();
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    QLineEdit::mouseDoubleClickEvent(e);
    Forward();
  }

 private:
  void Forward() {
    // The layer counts bytes: the same count for the code page's
    // one-byte characters.
    int start = cursorPosition(), end = start;
    if (hasSelectedText()) {
      start = selectionStart();
      end = selectionEnd();
    }
    HWND h = hwnd_;
    Post([h, start, end] {
      SendMessage(h, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
    });
  }
  HWND hwnd_;
};

// A window's client area: its drawing with the standard scroll bars the
// layer gives it. The user's scrolling goes back as scroll messages.
class Page : public QWidget {
 public:
  Page(HWND hwnd, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    canvas = new Canvas(hwnd, this);
    grid->addWidget(canvas, 0, 0);
    bars[SB_VERT] = new QScrollBar(Qt::Vertical, this);
    bars[SB_HORZ] = new QScrollBar(Qt::Horizontal, this);
    grid->addWidget(bars[SB_VERT], 0, 1);
    grid->addWidget(bars[SB_HORZ], 1, 0);
    for (int bar : {SB_HORZ, SB_VERT}) {
      QScrollBar* b = bars[bar];
      b->hide();
      b->setFocusPolicy(Qt::NoFocus);
      const UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
      // actionTriggered is the user's scrolling only.
      QObject::connect(b, &QAbstractSlider::actionTriggered, [hwnd, msg, b](int action) {
        int code = -1;
        switch (action) {
          case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
          case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
          case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
          case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
          case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
          case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
          case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
          default: break;
        }
        if (code < 0) return;
        const unsigned pos = static_cast<unsigned>(b->sliderPosition()) & 0xFFFF;
        PostMessage(hwnd, msg, MAKEWPARAM(static_cast<unsigned>(code), code == SB_THUMBTRACK ? pos : 0u), 0);
      });
      QObject::connect(b, &QAbstractSlider::sliderReleased, [hwnd, msg, b] {
        const unsigned pos = static_cast<unsigned>(b->sliderPosition()) & 0xFFFF;
        PostMessage(hwnd, msg, MAKEWPARAM(static_cast<unsigned>(SB_THUMBPOSITION), pos), 0);
        PostMessage(hwnd, msg, MAKEWPARAM(static_cast<unsigned>(SB_ENDSCROLL), 0u), 0);
      });
    }
  }
  // The drawing and the scroll bars as the layer has them.
  void Sync(const view::WindowInfo& info) {
    canvas->Take(WindowContents(info.hwnd), WindowOverlay(info.hwnd));
    for (int bar : {SB_HORZ, SB_VERT}) {
      const auto& s = info.scroll[bar];
      QScrollBar* b = bars[bar];
      if (b->isHidden() == s.shown) b->setVisible(s.shown);
      if (!s.shown) continue;
      if (b->minimum() != s.min || b->maximum() != s.max) b->setRange(s.min, s.max);
      if (b->value() != s.pos && !b->isSliderDown()) b->setValue(s.pos);
    }
  }
  Canvas* canvas;
  QScrollBar* bars[2] = {nullptr, nullptr};
};

// A child window of the main frame in the document area. Its close box is
// left out: closing a child is a Window-menu matter of the program.
class Child : public QMdiSubWindow {
 public:
  Child(HWND hwnd, QWidget* parent) : QMdiSubWindow(parent), hwnd(hwnd) {
    page = new Page(hwnd, this);
    page->canvas->activates = true;
    setWidget(page);
    setAttribute(Qt::WA_DeleteOnClose, false);
  }
  HWND hwnd;
  Page* page;
  QRect applied;
  bool applying = false;  // the view is showing the layer's state

 protected:
  void closeEvent(QCloseEvent* e) override { e->ignore(); }
  void changeEvent(QEvent* e) override {
    QMdiSubWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || applying || !isVisible()) return;
    // The user's own maximise, minimise or restore box: the layer keeps the
    // state, or the next pass would put back the one it had. Only a change
    // of a window the layer shows (a widget being made sends one too).
    const int cmd = isMinimized() ? SW_MINIMIZE : isMaximized() ? SW_SHOWMAXIMIZED : SW_RESTORE;
    HWND h = hwnd;
    Post([h, cmd] {
      if (!IsWindowVisible(h)) return;
      const bool zoomed = IsZoomed(h), iconic = IsIconic(h);
      const bool same = cmd == SW_SHOWMAXIMIZED ? zoomed
                        : cmd == SW_MINIMIZE    ? iconic
                                                : !zoomed && !iconic;
      if (!same) ShowWindow(h, cmd);
    });
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A click on the frame or caption activates the window as a click on
    // its client area would.
    PostMessage(hwnd, WM_MOUSEACTIVATE, 0, MAKELPARAM(1u, WM_LBUTTONDOWN));
    QMdiSubWindow::mousePressEvent(e);
  }
  void moveEvent(QMoveEvent* e) override {
    QMdiSubWindow::moveEvent(e);
    UserGeometry();
  }
  void resizeEvent(QResizeEvent* e) override {
    QMdiSubWindow::resizeEvent(e);
    UserGeometry();
  }

 private:
  // A move or size the user made (not one the view applied) goes back to the
  // window layer.
  void UserGeometry() {
    if (!isVisible() || applied.isNull() || geometry() == applied || isMaximized() || isMinimized()) return;
    applied = geometry();
    const QRect r = applied;
    HWND h = hwnd;
    Post([h, r] { MoveWindow(h, r.x(), r.y(), r.width(), r.height(), true); });
  }
};

// A top-level window of the layer that is not a dialog: the main frame,
// whose children sit in its document area, or a window that shows a page
// of its own (one made with scroll bars, such as a static graph document's
// window), whose drawing and scroll bars fill it.
class Frame : public QMainWindow {
 public:
  Frame(HWND hwnd, bool own_page) : hwnd(hwnd) {
    if (own_page) {
      page = new Page(hwnd, this);
      setCentralWidget(page);
    } else {
      mdi = new QMdiArea(this);
      mdi->setBackground(QBrush(QColor(171, 171, 171)));
      setCentralWidget(mdi);
      mdi->viewport()->installEventFilter(this);
    }
    installEventFilter(this);
  }
  // A top-level window with a standard scroll bar paints a page of its own.
  static bool OwnPage(const view::WindowInfo& info) {
    return (info.style & (WS_HSCROLL | WS_VSCROLL)) != 0;
  }
  HWND hwnd;
  QMdiArea* mdi = nullptr;  // the main frame's document area
  Page* page = nullptr;     // or the window's own page
  // The bar's right end: a bar of its own in the bar's corner.
  QMenuBar* RightBar() {
    if (right_ == nullptr) {
      right_ = new QMenuBar(menuBar());
      menuBar()->setCornerWidget(right_, Qt::TopRightCorner);
    }
    return right_;
  }
  std::map<HWND, Child*> children;
  std::vector<HWND> order;  // the children's z-order last shown
  std::string menu_signature;
  HMENU menu = nullptr;
  QRect applied;
  std::uint64_t status_serial = 0;  // the work status line last shown

 private:
  QMenuBar* right_ = nullptr;

 protected:
  // Closing asks the program: the close message decides.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    PostMessage(hwnd, WM_CLOSE, 0, 0);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == this && e->type() == QEvent::Paint && g_first_paint_ms < 0) {
      g_first_paint_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_started).count();
    }
    if (mdi != nullptr && o == mdi->viewport() && e->type() == QEvent::MouseButtonPress) {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() == Qt::RightButton) {
        // The frame's own client area: the Window and Global pop-up.
        const QPoint p = mdi->viewport()->mapTo(this, m->position().toPoint());
        PostMessage(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, PointParam(p));
        return true;
      }
    }
    return QMainWindow::eventFilter(o, e);
  }
  void resizeEvent(QResizeEvent* e) override {
    QMainWindow::resizeEvent(e);
    UserGeometry();
  }
  void moveEvent(QMoveEvent* e) override {
    QMainWindow::moveEvent(e);
    UserGeometry();
  }

 private:
  void UserGeometry() {
    if (!isVisible() || applied.isNull() || isMaximized() || isMinimized() || geometry() == applied) return;
    applied = geometry();
    const QRect r = applied;
    HWND h = hwnd;
    Post([h, r] { MoveWindow(h, r.x(), r.y(), r.width(), r.height(), true); });
  }
};

// The lines of a list that expands tabs: each tab goes to the list's next
// stop (dialog template units, every 32 when the program set none), past
// the last one to the next multiple of the last (so one stop is a distance
// repeated), as the program lines up its columns.
class TabStops : public QStyledItemDelegate {
 public:
  explicit TabStops(QObject* parent) : QStyledItemDelegate(parent) {}
  // True when the stops changed.
  bool Set(const std::vector<int>& stops) {
    if (set_ && stops == stops_) return false;
    set_ = true;
    stops_ = stops;
    std::vector<int> units = stops.empty() ? std::vector<int>{32} : stops;
    const int last = std::max(1, units.back());
    for (int u = 2 * last; u <= 2048; u += last) units.push_back(u);
    QList<QTextOption::Tab> tabs;
    for (int u : units) tabs << QTextOption::Tab(DialogUnitsToPixelsX(u), QTextOption::LeftTab);
    tabs_ = tabs;
    return true;
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    const QWidget* w = opt.widget;
    QStyle* style = w != nullptr ? w->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
    const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w);
    QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
    layout.setWrapMode(QTextOption::NoWrap);
    layout.setTabs(tabs_);
    p->save();
    p->setFont(opt.font);
    p->setPen(opt.palette.color(
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
        opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    p->drawText(QRectF(r), text, layout);
    p->restore();
  }

 private:
  bool set_ = false;
  std::vector<int> stops_;
  QList<QTextOption::Tab> tabs_;
};

// The window of a report: its document, read-only, shown as the report
// last asked (normal, maximised or minimised). Closing it hides it until the
// report changes or is shown again.
class Report : public QMainWindow {
 public:
  Report() {
    text = new QTextEdit(this);
    text->setReadOnly(true);
    setCentralWidget(text);
  }
  QTextEdit* text;
  std::uint64_t revision = ~std::uint64_t{0};
  RichTextEditor::Show shown = RichTextEditor::Show::kMinimized;
};

// A dialog of the layer with a widget per control.
class Dialog : public QDialog {
 public:
  Dialog(HWND hwnd, QWidget* parent) : QDialog(parent), hwnd(hwnd) {}
  HWND hwnd;
  Canvas* canvas = nullptr;  // what the layer draws on the dialog itself, under the controls
  std::map<HWND, QWidget*> controls;
  std::map<HWND, bool> pushed;  // the layer's pushed look last shown per button
  QRect applied;

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    PostMessage(hwnd, WM_CLOSE, 0, 0);
  }
  void reject() override { PostMessage(hwnd, WM_CLOSE, 0, 0); }
};

class View : public QObject {
 public:
  View() {
    wake_ = new QSocketNotifier(UiWakeFd(), QSocketNotifier::Read, this);
    QObject::connect(wake_, &QSocketNotifier::activated, [] { DrainUiWake(); });
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    qApp->installEventFilter(this);
  }
  ~View() override {
    qApp->removeEventFilter(this);
    if (cursor_ != Cursor::kArrow) QApplication::restoreOverrideCursor();
    // Dialogs first: a dialog is a child of its owner's frame.
    for (auto& [h, d] : dialogs_) delete d.data();
    for (auto& [h, f] : frames_) delete f.data();
    for (auto& [e, r] : reports_) delete r.data();
  }

  // Waits for the next event of either loop (the layer's posts and sends
  // come through the event counter, its timers through the deadline).
  void Wait(int timeout_ms) {
    Sync();
    if (timeout_ms >= 0) deadline_->start(timeout_ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    last_wait_ = std::chrono::steady_clock::now();
    deadline_->stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Long work on the UI thread polls between its steps (core/long_work.h)
  // and does not wait: the widgets follow the layer meanwhile, at most this
  // often. A loop that waits brings them up to date at every wait instead
  // (there a poll comes before the user's input just handled has reached
  // the layer).
  static constexpr std::chrono::milliseconds kPollSync{100};
  void Poll() {
    const auto now = std::chrono::steady_clock::now();
    if (!syncing_ && now - last_wait_ >= kPollSync && now - last_poll_sync_ >= kPollSync) {
      last_poll_sync_ = now;
      Sync();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void Sync() {
    // A poll from inside (a control read that pumps) does not sync again.
    if (syncing_) return;
    syncing_ = true;
    SyncAll();
    syncing_ = false;
  }
  void SyncAll() {
    SyncCursor();
    SyncClipboard();
    SyncReports();
    std::set<HWND> seen;
    for (HWND h : view::TopLevelWindows()) {
      view::WindowInfo info;
      if (!view::ReadWindow(h, &info)) continue;
      seen.insert(h);
      if (info.is_dialog) SyncDialog(info);
      else SyncFrame(info);
    }
    DropUnseen(frames_, seen);
    DropUnseen(dialogs_, seen);
  }

  // Drops the widgets of what the layer no longer has.
  template <typename Map, typename Key>
  static void DropUnseen(Map& shown, const std::set<Key>& seen) {
    for (auto it = shown.begin(); it != shown.end();) {
      if (seen.count(it->first)) {
        ++it;
        continue;
      }
      if (it->second) {
        it->second->hide();
        it->second->deleteLater();
      }
      it = shown.erase(it);
    }
  }

  // A window per open report, brought up to date when its document or its
  // show state changed.
  void SyncReports() {
    std::set<const RichTextEditor*> seen;
    ForEachRichTextEditor([&](const RichTextEditor& e) {
      seen.insert(&e);
      QPointer<Report>& r = reports_[&e];
      if (r.isNull()) {
        r = new Report();
        const RichTextCreate& c = e.create();
        r->setGeometry(c.x, c.y, c.width, c.height);
      }
      const std::string& name = !e.file_name().empty() ? e.file_name() : e.create().title;
      const QString title = name.empty() ? QStringLiteral("Report") : Text(name);
      if (r->windowTitle() != title) r->setWindowTitle(title);
      const bool changed = e.revision() != r->revision;
      if (changed) {
        FillReportDocument(r->text->document(), e);
        r->revision = e.revision();
      }
      if (!changed && e.show() == r->shown) return;
      r->shown = e.show();
      switch (e.show()) {
        case RichTextEditor::Show::kMaximized: r->showMaximized(); break;
        case RichTextEditor::Show::kMinimized: r->hide(); break;
        default:
          if (!r->isVisible() || r->isMaximized() || r->isMinimized()) r->showNormal();
          break;
      }
      r->raise();
    });
    DropUnseen(reports_, seen);
  }

  // Each change of the program's clipboard goes to the desktop's: text as
  // UTF-8, a picture as SVG (sized by its extents) and as PNG, an image as
  // PNG. The desktop's own changes are not read back.
  void SyncClipboard() {
    const std::uint32_t sequence = ClipboardSequenceNumber();
    if (sequence == clipboardSequence_) return;
    clipboardSequence_ = sequence;
    auto mime = std::make_unique<QMimeData>();
    std::vector<std::uint8_t> bytes;
    if (GetClipboardData(ClipboardFormat::kText, &bytes))
      mime->setText(Text(std::string(bytes.begin(), bytes.end())));
    draw::Picture picture;
    if (draw::GetClipboardPicture(&picture)) {
      std::string svg = draw::RenderSvg(picture.list);
      char size[96];
      std::snprintf(size, sizeof size, "width=\"%.2fmm\" height=\"%.2fmm\"",
                    picture.width_01mm / 100.0, picture.height_01mm / 100.0);
      const std::string pixels = "width=\"" + std::to_string(picture.list.width) + "\" height=\"" +
                                 std::to_string(picture.list.height) + "\"";
      const std::size_t at = svg.find(pixels);
      if (at != std::string::npos) svg.replace(at, pixels.size(), size);
      mime->setData("image/svg+xml", QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
      // The PNG at a printer's 300 dots per inch, so that it holds the
      // picture's width in print quality; a picture so large that it would
      // pass 10000 pixels a side gets fewer dots per inch instead.
      const int longest = std::max(picture.width_01mm, picture.height_01mm);
      const int dpi = std::clamp(static_cast<int>(10000 * 2540.0 / std::max(longest, 1)), 1, 300);
      const int w = std::max(1, static_cast<int>(std::lround(picture.width_01mm * dpi / 2540.0))),
                h = std::max(1, static_cast<int>(std::lround(picture.height_01mm * dpi / 2540.0)));
      HDC dc = CreateRecordingDC(w, h, dpi);
      if (dc != nullptr) {
        RECT to{0, 0, w, h};
        PlayPicture(dc, picture, &to);
        SetPng(*mime, draw::RenderImage(DisplayListOf(dc)), dpi);
        DeleteDC(dc);
      }
    }
    draw::Image image;
    if (draw::GetClipboardImage(&image)) SetPng(*mime, image);
    if (mime->formats().isEmpty()) {
      QGuiApplication::clipboard()->clear();
      return;
    }
    QGuiApplication::clipboard()->setMimeData(mime.release());
  }
  static void SetPng(QMimeData& mime, const draw::Image& image, int dpi = 0) {
    if (image.width <= 0 || image.height <= 0) return;
    const std::vector<std::uint8_t> png = draw::EncodePng(image, dpi);
    mime.setData("image/png", QByteArray(reinterpret_cast<const char*>(png.data()),
                                         static_cast<qsizetype>(png.size())));
  }

  // The program's cursor (the wait cursor of a long action) over the view.
  void SyncCursor() {
    const Cursor c = CurrentCursor();
    if (c == cursor_) return;
    if (cursor_ != Cursor::kArrow) QApplication::restoreOverrideCursor();
    cursor_ = c;
    if (c == Cursor::kWait) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (c == Cursor::kCross) QApplication::setOverrideCursor(Qt::CrossCursor);
  }

  QWidget* WidgetOf(HWND h) {
    if (auto f = frames_.find(h); f != frames_.end()) return f->second.data();
    if (auto d = dialogs_.find(h); d != dialogs_.end()) return d->second.data();
    for (auto& [fh, f] : frames_) {
      if (!f) continue;
      if (auto c = f->children.find(h); c != f->children.end()) return c->second;
    }
    for (auto& [dh, d] : dialogs_) {
      if (!d) continue;
      if (auto c = d->controls.find(h); c != d->controls.end()) return c->second;
    }
    return nullptr;
  }
  QMenuBar* MenuBarOf(HWND h) {
    auto f = frames_.find(h);
    return f != frames_.end() && f->second ? f->second->menuBar() : nullptr;
  }
  // Where a window's client area is shown: its page's drawing, the main
  // frame's document area, or the dialog itself.
  QWidget* ClientOf(HWND h) {
    if (auto f = frames_.find(h); f != frames_.end() && f->second) {
      if (f->second->page != nullptr) return f->second->page->canvas;
      if (f->second->mdi != nullptr) return f->second->mdi->viewport();
      return f->second.data();
    }
    if (auto d = dialogs_.find(h); d != dialogs_.end()) return d->second.data();
    for (auto& [fh, f] : frames_) {
      if (!f) continue;
      if (auto c = f->children.find(h); c != f->children.end()) return c->second->page->canvas;
    }
    return nullptr;
  }

  QWidget* WindowOf(HWND owner) {
    for (HWND h = owner; h != nullptr; h = GetParent(h)) {
      if (QWidget* w = WidgetOf(h)) return w->window();
    }
    for (auto& [h, f] : frames_) {
      if (f) return f.data();
    }
    return nullptr;
  }

 protected:
  // Keys in the view's own windows go to the layer's focus window as the
  // key and character messages; the widgets never edit themselves.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (w == nullptr || QApplication::activePopupWidget() != nullptr) return false;
    HWND top = TopOf(w->window());
    if (top == nullptr) return false;
    Key(static_cast<QKeyEvent*>(e), e->type() == QEvent::KeyPress, top);
    return true;
  }

 private:
  HWND TopOf(QWidget* window) {
    for (auto& [h, f] : frames_) {
      if (f == window) return h;
    }
    for (auto& [h, d] : dialogs_) {
      if (d == window) return h;
    }
    return nullptr;
  }

  static void Key(QKeyEvent* e, bool down, HWND top) {
    const int vk = VirtualKey(e->key());
    const Qt::KeyboardModifiers mods = e->modifiers();
    HWND target = GetFocus();
    if (target == nullptr || (target != top && !IsChild(top, target))) target = top;
    const bool alt = (mods & Qt::AltModifier) != 0;
    // The keys held go with the key's messages, in the queue's order.
    PostKeyState(target, vk, down, (mods & Qt::ShiftModifier) != 0,
                 (mods & Qt::ControlModifier) != 0, alt);
    if (vk == 0) return;
    if (!down) {
      PostMessage(target, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(vk), static_cast<LPARAM>(0xC0000001u));
      return;
    }
    const LPARAM lp = e->isAutoRepeat() ? static_cast<LPARAM>(0x40000001) : 1;
    PostMessage(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(vk), lp);
    const int ch = CharOf(e, vk);
    if (ch != 0) PostMessage(target, alt ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(alt ? vk : ch), lp);
  }

  static void Place(QWidget* w, const view::WindowInfo& info, QRect* applied) {
    const QRect r = RectOf(info.rect);
    if (r != *applied) {
      *applied = r;
      w->setGeometry(r);
    }
  }

  // ---- main frames

  void SyncFrame(const view::WindowInfo& info) {
    QPointer<Frame>& f = frames_[info.hwnd];
    if (f.isNull()) f = new Frame(info.hwnd, Frame::OwnPage(info));
    const QString title = Text(info.text);
    if (f->windowTitle() != title) f->setWindowTitle(title);
    SyncMenuBar(f);
    if (f->page != nullptr)
      f->page->Sync(info);
    else
      SyncChildren(f);
    SyncWorkStatus(f);
    if (!info.visible) {
      if (!f->isHidden()) f->hide();
      return;
    }
    if (info.iconic) {
      if (!f->isMinimized()) f->showMinimized();
    } else if (info.zoomed) {
      if (!f->isMaximized()) f->showMaximized();
    } else {
      Place(f, info, &f->applied);
      if (!f->isVisible() || f->isMaximized() || f->isMinimized()) f->showNormal();
    }
    if (f->mdi != nullptr && f->isVisible()) {
      // The children's area is what the menu bar and the status line leave
      // (measured against the layer's rectangle, which a maximised frame
      // may not quite fill).
      const QWidget* port = f->mdi->viewport();
      const QPoint at = port->mapTo(f, QPoint(0, 0));
      const int width = info.rect.right - info.rect.left, height = info.rect.bottom - info.rect.top;
      view::SetClientInset(info.hwnd, RECT{at.x(), at.y(), width - at.x() - port->width(),
                                           height - at.y() - port->height()});
    }
  }

  // A child's client area is what its caption, frame and scroll bars leave
  // of its rectangle, as the program draws and lays out for it: told to the
  // layer whenever it changes, with the size message a resize would give.
  static void SyncChildInset(Child* c) {
    const QWidget* canvas = c->page->canvas;
    if (!c->isVisible() || canvas->width() <= 0 || canvas->height() <= 0) return;
    const QPoint at = canvas->mapTo(c, QPoint(0, 0));
    const RECT inset{at.x(), at.y(), c->width() - at.x() - canvas->width(),
                     c->height() - at.y() - canvas->height()};
    if (inset.left < 0 || inset.top < 0 || inset.right < 0 || inset.bottom < 0) return;
    if (!view::SetClientInset(c->hwnd, inset)) return;
    HWND h = c->hwnd;
    Post([h] {
      RECT client{};
      if (!GetClientRect(h, &client)) return;
      SendMessage(
          h, WM_SIZE, IsZoomed(h) ? 2 : 0,
          MAKELPARAM(static_cast<unsigned>(client.right), static_cast<unsigned>(client.bottom)));
      InvalidateRect(h, nullptr, true);
    });
  }

  // The status line of long work at the frame's foot, there only while the
  // work runs.
  static void SyncWorkStatus(Frame* f) {
    std::uint64_t serial = 0;
    const std::string text = view::WorkStatus(&serial);
    if (serial == f->status_serial) return;
    f->status_serial = serial;
    QStatusBar* bar = f->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (text.empty()) {
      if (bar != nullptr) bar->hide();
      return;
    }
    if (bar == nullptr) {
      bar = f->statusBar();
      bar->setSizeGripEnabled(false);
    }
    bar->showMessage(Text(text));
    if (bar->isHidden()) bar->show();
  }

  static void AppendItems(QMenu* menu, HMENU source, HWND frame) {
    for (const MenuItemInfo& item : GetMenuItems(source)) {
      if (item.flags & MF_SEPARATOR) {
        menu->addSeparator();
        continue;
      }
      if (item.flags & MF_POPUP) {
        QMenu* sub = menu->addMenu(Text(item.text));
        sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        AppendItems(sub, item.popup, frame);
        continue;
      }
      QAction* a = menu->addAction(Text(item.text));
      Configure(a, item, frame);
    }
  }
  static void Configure(QAction* a, const MenuItemInfo& item, HWND frame) {
    a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    if (item.flags & MF_CHECKED) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    const UINT id = item.id;
    // triggered is the user's pick (the view never triggers an action).
    QObject::connect(a, &QAction::triggered, [frame, id] { PostMessage(frame, WM_COMMAND, id, 0); });
  }
  static void Signature(HMENU m, std::string* out) {
    for (const MenuItemInfo& item : GetMenuItems(m)) {
      *out += item.text;
      *out += '\x1f' + std::to_string(item.flags) + ':' + std::to_string(item.id) + '\x1e';
      if (item.flags & MF_POPUP) {
        *out += '{';
        Signature(item.popup, out);
        *out += '}';
      }
    }
  }
  void SyncMenuBar(Frame* f) {
    HMENU m = GetMenu(f->hwnd);
    std::string sig;
    if (m != nullptr) Signature(m, &sig);
    if (m == f->menu && sig == f->menu_signature) return;
    f->menu = m;
    f->menu_signature = sig;
    QMenuBar* bar = f->menuBar();
    bar->clear();
    // A right-justified item and those after it sit at the bar's right end.
    QMenuBar* right = f->RightBar();
    right->clear();
    right->hide();
    if (m == nullptr) return;
    QMenuBar* into = bar;
    for (const MenuItemInfo& item : GetMenuItems(m)) {
      if (item.flags & MF_SEPARATOR) continue;
      if (item.flags & MF_RIGHTJUSTIFY) into = right;
      if (item.flags & MF_POPUP) {
        QMenu* sub = into->addMenu(Text(item.text));
        sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        AppendItems(sub, item.popup, f->hwnd);
      } else {
        Configure(into->addAction(Text(item.text)), item, f->hwnd);
      }
    }
    if (!right->actions().isEmpty()) right->show();
  }

  void SyncChildren(Frame* f) {
    std::vector<HWND> order;
    std::set<HWND> seen;
    for (HWND h : view::ChildWindows(f->hwnd)) {
      view::WindowInfo info;
      if (!view::ReadWindow(h, &info) || !(info.style & WS_CAPTION)) continue;
      seen.insert(h);
      Child*& c = f->children[h];
      if (c == nullptr) {
        c = new Child(h, f->mdi);
        Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (info.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
        if (info.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
        f->mdi->addSubWindow(c);
        c->setWindowFlags(flags);
        c->setWindowIcon(BlankIcon());
      }
      const QString title = Text(info.text);
      if (c->windowTitle() != title) c->setWindowTitle(title);
      c->page->Sync(info);
      if (!info.visible) {
        if (!c->isHidden()) c->hide();
        continue;
      }
      order.push_back(h);
      c->applying = true;
      if (info.iconic) {
        if (!c->isMinimized()) c->showMinimized();
      } else if (info.zoomed) {
        if (!c->isMaximized()) c->showMaximized();
      } else {
        if (c->isMaximized() || c->isMinimized()) c->showNormal();
        Place(c, info, &c->applied);
        if (!c->isVisible()) c->show();
      }
      c->applying = false;
      if (!info.iconic) SyncChildInset(c);
    }
    for (auto it = f->children.begin(); it != f->children.end();) {
      if (seen.count(it->first)) {
        ++it;
        continue;
      }
      f->mdi->removeSubWindow(it->second);
      it->second->deleteLater();
      it = f->children.erase(it);
    }
    if (order != f->order) {
      f->order = order;
      // Bottom first, so the layer's top child ends on top and active.
      for (auto it = order.rbegin(); it != order.rend(); ++it) f->children[*it]->raise();
      if (!order.empty()) f->mdi->setActiveSubWindow(f->children[order.front()]);
    }
  }

  // ---- dialogs

  void SyncDialog(const view::WindowInfo& info) {
    QPointer<Dialog>& d = dialogs_[info.hwnd];
    if (d.isNull()) {
      d = new Dialog(info.hwnd, WindowOf(info.owner));
      d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
      if (info.modal) d->setWindowModality(Qt::ApplicationModal);
      d->canvas = new Canvas(info.hwnd, d, true);
      d->canvas->lower();
    }
    const QString title = Text(info.text);
    if (d->windowTitle() != title) d->setWindowTitle(title);
    const QRect r = RectOf(info.rect);
    if (r != d->applied) {
      d->applied = r;
      // The layer's rectangle is the dialog's client area on the screen.
      d->setFixedSize(r.size());
      d->setGeometry(r);
      d->canvas->setGeometry(0, 0, r.width(), r.height());
    }
    d->canvas->Take(WindowContents(info.hwnd), WindowOverlay(info.hwnd));
    std::set<HWND> seen;
    for (HWND h : view::ChildWindows(info.hwnd)) {
      view::WindowInfo ci;
      if (!view::ReadWindow(h, &ci)) continue;
      seen.insert(h);
      SyncControl(d, ci);
    }
    for (auto it = d->controls.begin(); it != d->controls.end();) {
      if (seen.count(it->first)) {
        ++it;
        continue;
      }
      it->second->hide();
      it->second->deleteLater();
      d->pushed.erase(it->first);
      it = d->controls.erase(it);
    }
    if (info.visible && !d->isVisible()) d->show();
    if (!info.visible && !d->isHidden()) d->hide();
    // No focus is moved under a held mouse button: taking the focus from a
    // push button the user holds down lets it go, and its release clicks
    // nothing.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    const view::FocusInfo focus = view::ReadFocus();
    if (auto c = d->controls.find(focus.focus); c != d->controls.end() && !c->second->hasFocus())
      c->second->setFocus(Qt::OtherFocusReason);
  }

  QWidget* MakeControl(Dialog* d, const view::WindowInfo& ci, const view::ControlInfo& k) {
    HWND h = ci.hwnd;
    if (k.owner_draw || k.kind == view::ControlKind::kNone) return new Canvas(h, d);
    switch (k.kind) {
      case view::ControlKind::kButton: {
        const DWORD type = ci.style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) {
          auto* g = new QGroupBox(d);
          g->setAttribute(Qt::WA_TransparentForMouseEvents);
          return g;
        }
        QAbstractButton* b = nullptr;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
          auto* c = new QCheckBox(d);
          c->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
          b = c;
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
          auto* r = new QRadioButton(d);
          r->setAutoExclusive(false);  // the layer keeps the group
          b = r;
        } else {
          auto* p = new QPushButton(d);
          p->setAutoDefault(false);
          p->setDefault(type == BS_DEFPUSHBUTTON);
          b = p;
        }
        b->setFocusPolicy(Qt::ClickFocus);
        QObject::connect(b, &QAbstractButton::clicked, [h] { Post([h] { UserClick(h); }); });
        return b;
      }
      case view::ControlKind::kStatic: {
        if ((ci.style & 0x1F) == SS_BLACKFRAME) {
          // A frame takes no clicks: they reach the dialog under it (a
          // graph the layer draws inside its frame takes them there).
          auto* f = new QFrame(d);
          f->setFrameShape(QFrame::Box);
          f->setAttribute(Qt::WA_TransparentForMouseEvents);
          return f;
        }
        auto* l = new QLabel(d);
        const DWORD align = ci.style & 0x3;
        l->setAlignment((align == SS_CENTER ? Qt::AlignHCenter : align == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignTop);
        l->setWordWrap(true);
        return l;
      }
      case view::ControlKind::kEdit: {
        QWidget* e = nullptr;
        if (ci.style & ES_MULTILINE) {
          auto* m = new QPlainTextEdit(d);
          m->setReadOnly((ci.style & ES_READONLY) != 0);
          e = m;
        } else {
          auto* l = new Edit(h, d);
          l->setReadOnly((ci.style & ES_READONLY) != 0);
          if (ci.style & ES_PASSWORD) l->setEchoMode(QLineEdit::Password);
          e = l;
        }
        e->setFocusPolicy(Qt::ClickFocus);
        e->installEventFilter(new FocusForwarder(h, e));
        return e;
      }
      case view::ControlKind::kListBox: {
        auto* l = new QListWidget(d);
        if (ci.style & LBS_USETABSTOPS) l->setItemDelegate(new TabStops(l));
        l->setFocusPolicy(Qt::ClickFocus);
        l->installEventFilter(new FocusForwarder(h, l));
        const bool multi = (ci.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
        // Each line shows the layer's selection, several at once in a list
        // of several.
        if (multi) l->setSelectionMode(QAbstractItemView::MultiSelection);
        QObject::connect(l, &QListWidget::itemPressed, [h, l, multi](QListWidgetItem* item) {
          const int row = l->row(item);
          const bool toggle = multi && (QApplication::keyboardModifiers() & Qt::ControlModifier);
          Post([h, row, toggle] { UserSelect(h, row, toggle); });
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, [h, l](QListWidgetItem* item) {
          const int row = l->row(item);
          Post([h, row] { UserDoubleClick(h, row); });
        });
        return l;
      }
      case view::ControlKind::kComboBox: {
        auto* c = new QComboBox(d);
        c->setFocusPolicy(Qt::ClickFocus);
        // Drop-down and simple combo boxes have an edit field; the keys typed
        // there go to the layer like every key, which keeps its text.
        if ((ci.style & 0x3) != CBS_DROPDOWNLIST) {
          c->setEditable(true);
          c->setInsertPolicy(QComboBox::NoInsert);
          c->lineEdit()->installEventFilter(new FocusForwarder(h, c));
        }
        c->installEventFilter(new FocusForwarder(h, c));
        QObject::connect(c, &QComboBox::activated, [h](int index) { Post([h, index] { UserSelect(h, index); }); });
        return c;
      }
      default:
        return new Canvas(h, d);
    }
  }

  // Gives the layer's focus to an edit the user clicked into.
  class FocusForwarder : public QObject {
   public:
    FocusForwarder(HWND h, QObject* parent) : QObject(parent), h_(h) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(e)->reason() == Qt::MouseFocusReason) {
        HWND h = h_;
        Post([h] { SetFocus(h); });
      }
      return false;
    }

   private:
    HWND h_;
  };

  void SyncControl(Dialog* d, const view::WindowInfo& ci) {
    view::ControlInfo k;
    view::ReadControl(ci.hwnd, &k);
    QWidget*& w = d->controls[ci.hwnd];
    if (w == nullptr) w = MakeControl(d, ci, k);
    QRect r = RectOf(ci.rect);
    // A combo box's rectangle holds its dropped list; the widget is its
    // selection field (with its frame) and drops the list itself.
    if (k.kind == view::ControlKind::kComboBox && !k.owner_draw && k.field_height > 0)
      r.setHeight(std::min(r.height(), k.field_height + 6));
    if (w->geometry() != r) w->setGeometry(r);
    if (w->isEnabled() != ci.enabled) w->setEnabled(ci.enabled);
    if (auto* canvas = dynamic_cast<Canvas*>(w)) {
      canvas->Take(WindowContents(ci.hwnd), WindowOverlay(ci.hwnd));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      if (g->title() != Text(ci.text)) g->setTitle(Text(ci.text));
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
      if (c->text() != Text(ci.text)) c->setText(Text(ci.text));
      const Qt::CheckState s = k.check == BST_CHECKED ? Qt::Checked
                               : k.check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                              : Qt::Unchecked;
      if (c->checkState() != s) c->setCheckState(s);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      if (b->text() != Text(ci.text)) b->setText(Text(ci.text));
      if (b->isCheckable() != (qobject_cast<QRadioButton*>(w) != nullptr)) b->setCheckable(true);
      if (qobject_cast<QRadioButton*>(w) && b->isChecked() != (k.check == BST_CHECKED)) b->setChecked(k.check == BST_CHECKED);
      // Only a change of the layer's pushed look is shown (a button the
      // keyboard presses): a button the user holds down with the mouse stays
      // down until released, or the release would click nothing.
      if (auto* p = qobject_cast<QPushButton*>(w)) {
        bool& shown = d->pushed[ci.hwnd];
        if (shown != k.pushed) {
          shown = k.pushed;
          p->setDown(k.pushed);
        }
      }
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      const QString t = WithoutMnemonic(ci.text);
      if (l->text() != t) l->setText(t);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      const QString t = Text(ci.text);
      if (e->text() != t) e->setText(t);
      // The layer counts bytes; the view's characters are the same for
      // the code page's one-byte characters. Not under the user's held
      // mouse button: the drag that selects is the toolkit's until released.
      const bool dragging = e->hasFocus() && QGuiApplication::mouseButtons() != Qt::NoButton;
      const int start = static_cast<int>(k.sel_start), end = static_cast<int>(k.sel_end);
      if (!dragging && start != end) {
        if (e->selectionStart() != start || e->selectedText().size() != end - start) e->setSelection(start, end - start);
      } else if (!dragging && (e->cursorPosition() != end || e->hasSelectedText())) {
        e->setCursorPosition(end);
      }
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
      QString t = Text(ci.text);
      t.replace("\r\n", "\n");
      if (m->toPlainText() != t) m->setPlainText(t);
    } else if (auto* list = qobject_cast<QListWidget*>(w)) {
      SyncList(list, k);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QStringList items;
      for (const view::ControlEntry& e : k.entries) items << Text(e.text);
      QStringList now;
      for (int i = 0; i < combo->count(); ++i) now << combo->itemText(i);
      if (now != items) {
        combo->clear();
        combo->addItems(items);
      }
      if (combo->currentIndex() != k.current) combo->setCurrentIndex(k.current);
      if (combo->isEditable() && combo->currentText() != Text(ci.text)) combo->setEditText(Text(ci.text));
    }
    if (w->isHidden() == ci.visible) w->setVisible(ci.visible);
  }

  static void SyncList(QListWidget* list, const view::ControlInfo& k) {
    if (auto* tabs = dynamic_cast<TabStops*>(list->itemDelegate());
        tabs != nullptr && tabs->Set(k.tab_stops))
      list->viewport()->update();
    const int n = static_cast<int>(k.entries.size());
    // In a list of several selections the caret is no selection.
    const bool multi = list->selectionMode() == QAbstractItemView::MultiSelection;
    bool same = list->count() == n;
    for (int i = 0; same && i < n; ++i) same = list->item(i)->text() == Text(k.entries[static_cast<std::size_t>(i)].text);
    if (!same) {
      list->clear();
      for (const view::ControlEntry& e : k.entries) list->addItem(Text(e.text));
    }
    for (int i = 0; i < n; ++i) {
      QListWidgetItem* item = list->item(i);
      const bool sel =
          k.entries[static_cast<std::size_t>(i)].selected || (!multi && i == k.current);
      if (item->isSelected() != sel) item->setSelected(sel);
    }
  }

  QSocketNotifier* wake_ = nullptr;
  QTimer* deadline_ = nullptr;
  std::chrono::steady_clock::time_point last_wait_{}, last_poll_sync_{};
  bool syncing_ = false;
  Cursor cursor_ = Cursor::kArrow;
  // What the clipboard held when the view started is not published.
  std::uint32_t clipboardSequence_ = ClipboardSequenceNumber();
  // Guarded: a frame the view drops takes its dialogs with it.
  std::map<HWND, QPointer<Frame>> frames_;
  std::map<const RichTextEditor*, QPointer<Report>> reports_;
  std::map<HWND, QPointer<Dialog>> dialogs_;
};

void WaitHook(int timeout_ms) {
  if (g_view != nullptr) g_view->Wait(timeout_ms);
}
void PollHook() {
  if (g_view != nullptr) g_view->Poll();
}
const UiWaiter kWaiter{&WaitHook, &PollHook};

// Runs both loops until done(): a modal box or file dialog of the toolkit
// while the layer's messages go on being handled.
void RunUntil(const std::function<bool()>& done) {
  while (!done()) {
    PumpMessages();
    if (done()) break;
    WaitForUiWork(-1);
  }
}

// ---- responders

// A toolkit dialog or menu the view runs modally. Its parent window may go
// while it runs (the program closed that window meanwhile, which deletes
// the parent's children): it is held through a guarded pointer, and its
// destruction also ends the run.
template <class W>
class Guarded {
 public:
  explicit Guarded(W* widget) : w_(widget) {
    gone_ = QObject::connect(widget, &QObject::destroyed, [this] { done = true; });
  }
  ~Guarded() {
    QObject::disconnect(gone_);
    delete w_.data();
  }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;
  W* operator->() const { return w_.data(); }
  W* get() const { return w_.data(); }
  bool done = false;

 private:
  QPointer<W> w_;
  QMetaObject::Connection gone_;
};

int ShowBox(const BoxRequest& r) {
  RequireMainThread("message box");
  // While a remote command runs, boxes keep the headless rule.
  if (g_view == nullptr || r.remote) return HeadlessBoxAnswer(r);
  g_view->Sync();
  using B = QMessageBox::StandardButton;
  std::vector<B> buttons;
  switch (r.flags & 0xF) {
    case kMbOkCancel: buttons = {B::Ok, B::Cancel}; break;
    case kMbAbortRetryIgnore: buttons = {B::Abort, B::Retry, B::Ignore}; break;
    case kMbYesNoCancel: buttons = {B::Yes, B::No, B::Cancel}; break;
    case kMbYesNo: buttons = {B::Yes, B::No}; break;
    case kMbRetryCancel: buttons = {B::Retry, B::Cancel}; break;
    default: buttons = {B::Ok}; break;
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (r.flags & 0xF0) {
    case kMbIconError: icon = QMessageBox::Critical; break;
    case kMbIconQuestion: icon = QMessageBox::Question; break;
    case kMbIconWarning: icon = QMessageBox::Warning; break;
    case kMbIconInformation: icon = QMessageBox::Information; break;
    default: break;
  }
  Guarded<QMessageBox> box(new QMessageBox(icon, Text(r.title), Text(r.text), QMessageBox::NoButton,
                                           g_view->WindowOf(r.owner)));
  for (B b : buttons) box->addButton(b);
  const std::size_t def = (r.flags >> 8) & 0x3;
  box->setDefaultButton(buttons[def < buttons.size() ? def : 0]);
  box->setWindowModality(Qt::ApplicationModal);
  if (r.flags & kMbSystemModal) box->setWindowFlag(Qt::WindowStaysOnTopHint);
  QObject::connect(box.get(), &QMessageBox::finished, [&box] { box.done = true; });
  g_open_box = box.get();
  box->show();
  {
    // A person answers it: a remote command does not wait for them.
    UserWait person;
    RunUntil([&] { return box.done; });
  }
  g_open_box = nullptr;
  if (box.get() == nullptr) return DefaultBoxAnswer(r.flags);
  switch (box->standardButton(box->clickedButton())) {
    case B::Ok: return IDOK;
    case B::Cancel: return IDCANCEL;
    case B::Abort: return IDABORT;
    case B::Retry: return IDRETRY;
    case B::Ignore: return IDIGNORE;
    case B::Yes: return IDYES;
    case B::No: return IDNO;
    default: return DefaultBoxAnswer(r.flags);
  }
}

FileDialogAnswer ShowFile(const FileDialogRequest& r) {
  RequireMainThread("file dialog");
  FileDialogAnswer answer;
  if (g_view == nullptr) return answer;
  g_view->Sync();
  QStringList filters;
  for (const auto& [description, pattern] : r.filters) {
    QString p = Text(pattern);
    p.replace(';', ' ');
    filters << Text(description) + " (" + p + ")";
  }
  Guarded<QFileDialog> dialog(new QFileDialog(g_view->WindowOf(nullptr)));
  dialog->setAcceptMode(r.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog->setFileMode(r.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!filters.isEmpty()) {
    dialog->setNameFilters(filters);
    const int index = r.filter_index > 0 ? r.filter_index - 1 : 0;
    if (index < filters.size()) dialog->selectNameFilter(filters[index]);
  }
  if (!r.default_ext.empty()) dialog->setDefaultSuffix(Text(r.default_ext));
  if (!r.initial_folder.empty()) dialog->setDirectory(Text(MapPath(r.initial_folder)));
  if (!r.proposed.empty()) dialog->selectFile(Text(MapPath(r.proposed)));
  dialog->setWindowModality(Qt::ApplicationModal);
  QObject::connect(dialog.get(), &QFileDialog::finished, [&dialog] { dialog.done = true; });
  g_open_box = dialog.get();
  dialog->show();
  {
    UserWait person;
    RunUntil([&] { return dialog.done; });
  }
  g_open_box = nullptr;
  if (dialog.get() == nullptr || dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
    return answer;
  answer.result = 1;
  answer.path = Utf8ToCp1252(dialog->selectedFiles().front().toStdString());
  answer.filter_index = static_cast<int>(filters.indexOf(dialog->selectedNameFilter())) + 1;
  if (answer.filter_index < 1) answer.filter_index = 1;
  return answer;
}

UINT ShowPopup(HMENU popup, int x, int y, HWND window) {
  RequireMainThread("pop-up menu");
  if (g_view == nullptr) return 0;
  g_view->Sync();
  Guarded<QMenu> menu(new QMenu(g_view->WindowOf(window)));
  UINT chosen = 0;
  std::function<void(QMenu*, HMENU)> fill = [&](QMenu* m, HMENU source) {
    for (const MenuItemInfo& item : GetMenuItems(source)) {
      if (item.flags & MF_SEPARATOR) {
        m->addSeparator();
      } else if (item.flags & MF_POPUP) {
        fill(m->addMenu(Text(item.text)), item.popup);
      } else {
        QAction* a = m->addAction(Text(item.text));
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        a->setCheckable((item.flags & MF_CHECKED) != 0);
        a->setChecked((item.flags & MF_CHECKED) != 0);
        const UINT id = item.id;
        QObject::connect(a, &QAction::triggered, [&chosen, id] { chosen = id; });
      }
    }
  };
  fill(menu.get(), popup);
  QObject::connect(menu.get(), &QMenu::aboutToHide, [&menu] { menu.done = true; });
  // The program's screen points come from its windows' rectangles, which
  // leave out the toolkit's bars (the menu bar, a sub-window's title): the
  // point moves by the distance between where the program has the window's
  // client area and where the view shows it, so the menu opens at the mouse.
  QPoint at(x, y);
  POINT origin{0, 0};
  if (QWidget* client = g_view->ClientOf(window);
      client != nullptr && ClientToScreen(window, &origin))
    at += client->mapToGlobal(QPoint(0, 0)) - QPoint(origin.x, origin.y);
  g_open_box = menu.get();
  menu->popup(at);
  RunUntil([&] { return menu.done; });
  // The picked action's signal comes after the menu hides.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  g_open_box = nullptr;
  return chosen;
}

// F1 and the Help command: the help file the program names is not part of
// this build, so the box says where the help is. The request still goes to
// the log.
bool ShowWhereTheHelpIs(const HelpRequest& r) {
  if (r.command != HelpCommand::kContext || g_view == nullptr || !IsUiThread()) return false;
  MessageBox(nullptr,
             "The help file " + r.file +
                 " is not part of this program. Its help is the README.md that comes with its "
                 "sources: a first analysis step by step, the remote commands with their "
                 "arguments, and the file formats (examples/ holds sample files to start from).",
             "Help", kMbOk | kMbIconInformation);
  return false;
}

}  // namespace

bool DisplayAvailable() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool StartView(std::string* why) {
  RequireMainThread("StartView");
  if (g_view != nullptr) return true;
  if (!DisplayAvailable()) {
    if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM is set)";
    return false;
  }
  g_started = std::chrono::steady_clock::now();
  g_first_paint_ms = -1;
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "zolta";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    if (why) *why = "the toolkit was started without widgets";
    return false;
  }
  if (UiWakeFd() < 0) {
    if (why) *why = "no event counter for waking the main thread";
    return false;
  }
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setCursorFlashTime(0);  // no caret timer: an idle view wakes nobody
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen") QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The dialog font: the sans face the program measures its text with, at
  // 8 points; its average character size lays the templates out.
  QString family = "Liberation Sans";
  const std::string path = draw::FontPath("LiberationSans-Regular.ttf");
  if (!path.empty()) {
    const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path));
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
      family = QFontDatabase::applicationFontFamilies(id).front();
  }
  QFont font(family);
  font.setPixelSize(11);
  QApplication::setFont(font);
  const QFontMetrics fm(font);
  const int avg = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  SetDialogBaseUnits(avg, fm.height());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect g = screen->geometry();
    if (g.width() > 0 && g.height() > 0) SetScreenSize(g.width(), g.height());
  }
  g_view = new View;
  SetUiWaiter(&kWaiter);
  SetBoxResponder(&ShowBox);
  SetDialogResponder([](const DialogRequest&) { return true; });  // the user answers it
  SetFileDialogResponder(&ShowFile);
  SetPopupResponder(&ShowPopup);
  SetHelpViewer(&ShowWhereTheHelpIs);
  return true;
}

void StopView() {
  RequireMainThread("StopView");
  if (g_view == nullptr) return;
  SetUiWaiter(nullptr);
  SetBoxResponder(nullptr);
  SetDialogResponder(nullptr);
  SetFileDialogResponder(nullptr);
  SetPopupResponder(nullptr);
  SetHelpViewer(nullptr);
  SetDialogBaseUnits(0, 0);
  delete g_view;
  g_view = nullptr;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool ViewRunning() { return g_view != nullptr; }

draw::PrintAsked PrintWithDialog(const draw::DisplayList& list, const std::string& document,
                                 const std::string& proposed_file, std::string* where,
                                 std::string& error) {
  RequireMainThread("print dialog");
  if (g_view == nullptr) return draw::PrintAsked::kNoDialog;
  if (list.width <= 0 || list.height <= 0) {
    error = "There is no page to print";
    return draw::PrintAsked::kFailed;
  }
  g_view->Sync();
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(Text(document));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(list.width >= list.height ? QPageLayout::Landscape
                                                       : QPageLayout::Portrait);
  // Without a printer the dialog opens on printing into a file, named.
  if (QPrinterInfo::availablePrinterNames().isEmpty() && !proposed_file.empty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(Cp1252ToUtf8(MapPath(proposed_file))));
  }
  Guarded<QPrintDialog> dialog(new QPrintDialog(&printer, g_view->WindowOf(nullptr)));
  dialog->setWindowModality(Qt::ApplicationModal);
  QObject::connect(dialog.get(), &QDialog::finished, [&dialog] { dialog.done = true; });
  g_open_box = dialog.get();
  dialog->show();
  {
    UserWait person;
    RunUntil([&] { return dialog.done; });
  }
  g_open_box = nullptr;
  if (dialog.get() == nullptr || dialog->result() != QDialog::Accepted)
    return draw::PrintAsked::kCancelled;
  QPainter painter;
  if (!painter.begin(&printer)) {
    error = printer.outputFileName().isEmpty()
                ? "The printer " + Utf8ToCp1252(printer.printerName().toStdString()) +
                      " did not take the page"
                : "Could not write " + Utf8ToCp1252(printer.outputFileName().toStdString());
    return draw::PrintAsked::kFailed;
  }
  // The page whole in the printable area, centred, at its own proportions.
  const QRect area = painter.viewport();
  const double scale = std::min(area.width() / static_cast<double>(list.width),
                                area.height() / static_cast<double>(list.height));
  painter.translate((area.width() - list.width * scale) / 2,
                    (area.height() - list.height * scale) / 2);
  painter.scale(scale, scale);
  draw::Replay(painter, list, false);
  if (!painter.end()) {
    error = "The page could not be finished";
    return draw::PrintAsked::kFailed;
  }
  if (where != nullptr)
    *where = Utf8ToCp1252(
        (printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName())
            .toStdString());
  return draw::PrintAsked::kPrinted;
}

void SyncView() {
  RequireMainThread("SyncView");
  if (g_view != nullptr) g_view->Sync();
}

double FirstPaintMs() { return g_first_paint_ms; }

QWidget* WidgetOf(HWND hwnd) { return g_view != nullptr ? g_view->WidgetOf(hwnd) : nullptr; }
QMenuBar* MenuBarOf(HWND frame) { return g_view != nullptr ? g_view->MenuBarOf(frame) : nullptr; }
QWidget* OpenBox() { return g_open_box.data(); }

}  // namespace platform::qtview
