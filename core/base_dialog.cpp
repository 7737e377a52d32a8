#include "core/base_dialog.h"

#include "core/dialog_helpers.h"
#include "core/message_boxes.h"
#include "core/ui_handles.h"
#include "platform/message_box.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

BaseDialog_Class* CurrentDialogObject = nullptr;
BaseDialog_Class* ModalStack[kModalStackSize] = {};
int ModalDepth = 0;

BaseDialog_Class::BaseDialog_Class() : items(this) {}

BaseDialog_Class::BaseDialog_Class(const BaseDialog_Class& other)
    : message(other.message),
      wParam(other.wParam),
      lParam(other.lParam),
      template_name(other.template_name),
      exchange_direction(other.exchange_direction),
      stacked(other.stacked),
      busy_hold(other.busy_hold),
      busy(other.busy),
      open(other.open),
      items(other.items),
      in_init(other.in_init),
      in_cancel(other.in_cancel),
      in_ok(other.in_ok) {
  // The copy shares the source's items (and so their variables and owner);
  // its own new bindings belong to the copy itself. The source's dialog
  // window is not the copy's: it is destroyed without the copy knowing.
  items.owner = this;
}

BaseDialog_Class& BaseDialog_Class::operator=(const BaseDialog_Class& other) {
  if (this == &other) return *this;
  message = other.message;
  wParam = other.wParam;
  lParam = other.lParam;
  template_name = other.template_name;
  // The window stays the dialog this object shows, if any (another
  // object's window would outlive its dialog here).
  exchange_direction = other.exchange_direction;
  stacked = other.stacked;
  busy_hold = other.busy_hold;
  busy = other.busy;
  open = other.open;
  items = other.items;
  items.owner = this;
  in_init = other.in_init;
  in_cancel = other.in_cancel;
  in_ok = other.in_ok;
  return *this;
}

BaseDialog_Class::~BaseDialog_Class() {
  // Items shared with copies must not reach this object (or variables that
  // may live inside it) once it is gone.
  items.OrphanItemsOf(this);
  if (CurrentDialogObject == this) CurrentDialogObject = nullptr;
}

int BaseDialog_Class::BaseDialog_ExchangeAll() {
  items.DlgItemContainer_ExchangeAll(exchange_direction);
  return DialogExchange_Local();
}

int BaseDialog_Class::BaseDialog_PutData() {
  exchange_direction = 1;
  return BaseDialog_ExchangeAll();
}

int BaseDialog_Class::BaseDialog_GetData() {
  exchange_direction = 0;
  return BaseDialog_ExchangeAll();
}

int BaseDialog_Class::BaseDialog_InitDisplay() {
  exchange_direction = 1;
  BaseDialog_ExchangeAll();
  return 1;
}

int BaseDialog_Class::BaseDialog_OkLocal(INT_PTR& result) {
  exchange_direction = 0;
  BaseDialog_ExchangeAll();
  int refused = BaseDialog_Validate();
  result = 1;
  return refused;
}

int BaseDialog_Class::BaseDialog_CancelLocal(INT_PTR& result) {
  int refused = BaseDialog_CancelQuery();
  result = 0;
  return refused;
}

int BaseDialog_Class::DialogWM_INITDIALOG_Begin() {
  open = 1;
  items.DlgItemContainer_ClearActive();
  DialogWM_INITDIALOG_Local();
  items.DlgItemContainer_AttachAll();
  return 0;
}

INT_PTR BaseDialog_Class::DialogWM_INITDIALOG() {
  in_init = 1;
  items.DlgItemContainer_RefreshAll();
  items.DlgItemContainer_SetActive();
  INT_PTR result = BaseDialog_InitDisplay();
  items.DlgItemContainer_ExchangeAll(1);
  in_init = 0;
  return result;
}

INT_PTR BaseDialog_Class::DialogIDOK(int stay_open) {
  in_ok = 1;
  items.DlgItemContainer_ExchangeAll(0);
  INT_PTR result = 1;
  if (BaseDialog_OkLocal(result) != 0) {
    in_ok = 0;
    return 0;
  }
  items.DlgItemContainer_CommitAll();
  if (stay_open == 0) {
    items.DlgItemContainer_ClearActive();
    platform::EndDialog(window, result);
    in_ok = 0;
    return 1;
  }
  in_ok = 0;
  return 0;
}

INT_PTR BaseDialog_Class::DialogIDCANCEL() {
  in_cancel = 1;
  INT_PTR result = 0;
  if (BaseDialog_CancelLocal(result) != 0) {
    in_cancel = 0;
    return 0;
  }
  items.DlgItemContainer_MarkPutAll();
  items.DlgItemContainer_ClearActive();
  platform::EndDialog(window, result);
  in_cancel = 0;
  return 1;
}

INT_PTR BaseDialog_Class::DialogWM_DESTROY() {
  open = 0;
  items.DlgItemContainer_DetachAll();
  return BaseDialog_Destroyed();
}

namespace {

// Once its dialog is gone the object holds no window: the address may
// belong to another window by the time the object is used again.
void ForgetWindow(BaseDialog_Class* object, HWND hwnd) {
  if (object->window == hwnd) object->window = nullptr;
}

// The routing both procedures share once the object is known.
INT_PTR Route(BaseDialog_Class* object, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, bool object_proc) {
  switch (msg) {
    case WM_INITDIALOG:
      CenterWindow(hwnd);
      if (!object_proc) object->window = hwnd;
      object->exchange_direction = 1;
      object->DialogWM_INITDIALOG_Begin();
      return object->DialogWM_INITDIALOG();
    case WM_COMMAND: {
      int id = LOWORD(wp);
      if (id == IDOK) {
        object->exchange_direction = 0;
        return object->DialogIDOK(0);
      }
      if (id == IDCANCEL) {
        object->exchange_direction = 0;
        return object->DialogIDCANCEL();
      }
      return object->DialogProcess(id, HIWORD(wp));
    }
    case WM_DESTROY: {
      const INT_PTR result = object->DialogWM_DESTROY();
      ForgetWindow(object, hwnd);
      return result;
    }
    case WM_NCDESTROY: {
      const INT_PTR result = object->BaseDialog_DefaultMessage(hwnd, msg, wp, lp);
      ForgetWindow(object, hwnd);
      return result;
    }
    case WM_PAINT: {
      const INT_PTR painted = object->BaseDialog_Paint();
      // A paint that drew into its controls only and claimed the message
      // leaves the dialog itself invalid: the paint message would come again
      // before any other for ever, and a modal loop with a view would never
      // show the dialog or pass it a key.
      if (painted != 0 && platform::GetUpdateRect(hwnd, nullptr, false))
        platform::ValidateRect(hwnd, nullptr);
      return painted;
    }
    case WM_SETCURSOR:
      if (object_proc) {
        if (object->busy) {
          platform::SetCursor(platform::Cursor::kWait);
          return 1;
        }
        platform::SetCursor(platform::Cursor::kArrow);
      }
      return object->BaseDialog_DefaultMessage(hwnd, msg, wp, lp);
    default:
      return object->BaseDialog_DefaultMessage(hwnd, msg, wp, lp);
  }
}

}  // namespace

INT_PTR DialogObjectProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  BaseDialog_Class* object = CurrentDialogObject;
  CurrentDialogWindow = hwnd;
  if (object == nullptr) return 0;
  object->window = hwnd;
  object->message = msg;
  object->wParam = wp;
  object->lParam = lp;
  return Route(object, hwnd, msg, wp, lp, true);
}

INT_PTR DialogModalProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (ModalDepth <= 0) return 0;
  BaseDialog_Class* object = ModalStack[ModalDepth];
  if (object == nullptr) return 0;
  object->wParam = wp;
  object->lParam = lp;
  CurrentDialogWindow = hwnd;
  return Route(object, hwnd, msg, wp, lp, false);
}

INT_PTR DialogDisplay(BaseDialog_Class* object) {
  // A dialog shown from inside another one hands the outer dialog back to
  // its own object when it ends.
  BaseDialog_Class* const outer = CurrentDialogObject;
  CurrentDialogObject = object;
  INT_PTR result =
      platform::DialogBoxParam(object->template_name, MainWindowHandle.load(), DialogObjectProc, 0);
  CurrentDialogObject = outer;
  CurrentDialogWindow = nullptr;
  object->window = nullptr;  // the box is destroyed whichever way it ended
  object->DialogDisplayFinish(result);
  return result;
}

INT_PTR DialogDisplayStacked(BaseDialog_Class* object, HWND owner) {
  if (ModalDepth >= kModalStackSize - 1) {
    HWND box_owner = object->window != nullptr ? object->window : MainWindowHandle.load();
    if (BoxShownUnderRemoteRule(true, kStackOverflowText, 0)) {
      platform::MessageBox(box_owner, kStackOverflowText, kDefaultBoxTitle,
                           platform::kMbOk | platform::kMbIconError | platform::kMbTaskModal);
    }
    return -1;
  }
  ++ModalDepth;
  ModalStack[ModalDepth] = object;
  object->window = nullptr;
  platform::EnableWindow(owner, false);
  object->stacked = 1;
  INT_PTR result = platform::DialogBoxParam(object->template_name, owner, DialogModalProc, 0);
  CurrentDialogWindow = nullptr;
  object->window = nullptr;  // the box is destroyed whichever way it ended
  object->DialogDisplayFinish(result);
  platform::EnableWindow(owner, true);
  object->stacked = 0;
  platform::SetFocus(owner);
  ModalStack[ModalDepth] = nullptr;
  --ModalDepth;
  return result;
}

void ResetDialogFramework() {
  CurrentDialogObject = nullptr;
  for (auto& entry : ModalStack) entry = nullptr;
  ModalDepth = 0;
  CurrentDialogWindow = nullptr;
}
