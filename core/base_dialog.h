// The base of every dialog object: the program's dialogs, every optical
// layer and every model-option object. The object owns the values its
// dialog edits; the dialog window exists only while the dialog is shown.
// One exchange routine serves both directions: the exchange direction (1
// put: values into controls, 0 get: controls into values) decides. Dialogs
// run modally, either alone (DialogDisplay) or nested in other dialogs
// (DialogDisplayStacked, at most nine deep).
#pragma once
#include <string>
#include <vector>

#include "core/dialog_items.h"
#include "platform/win_types.h"

class BaseDialog_Class {
 public:
  BaseDialog_Class();
  BaseDialog_Class(const BaseDialog_Class& other);
  BaseDialog_Class& operator=(const BaseDialog_Class& other);
  virtual ~BaseDialog_Class();

  // The overridable operations, with their default behaviour.
  virtual int BaseDialog_ExchangeAll();
  virtual int DialogExchange_Local() { return 0; }
  virtual int BaseDialog_PutData();
  virtual int BaseDialog_GetData();
  virtual int BaseDialog_Spare() { return 0; }
  virtual int BaseDialog_InitDisplay();
  virtual int BaseDialog_Validate() { return 0; }
  virtual int BaseDialog_OkLocal(INT_PTR& result);
  virtual int BaseDialog_CancelQuery() { return 0; }
  virtual int BaseDialog_CancelLocal(INT_PTR& result);
  virtual int DialogWM_INITDIALOG_Local() { return 0; }
  virtual int BaseDialog_Destroyed() { return 0; }
  virtual int DialogProcess(int /*control_id*/, int /*notification*/) { return 0; }
  virtual INT_PTR BaseDialog_DefaultMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
  virtual int BaseDialog_Paint() { return 0; }
  virtual int DialogDisplayFinish(INT_PTR /*display_result*/) { return 0; }

  // Steps both dialog procedures share (also for other dialog procedures).
  int DialogWM_INITDIALOG_Begin();
  INT_PTR DialogWM_INITDIALOG();
  INT_PTR DialogIDOK(int stay_open);
  INT_PTR DialogIDCANCEL();
  INT_PTR DialogWM_DESTROY();

  // Control helpers on the object's own dialog window (dialog_helpers.cpp).
  void DlgExchangeInt(int id, int& var);
  void DlgSetInt(int id, const int& var);
  void DlgGetIntFromText(int id, int& var);
  void DlgExchangeDouble(int id, double& var);
  void DlgSetDouble(int id, const double& var);
  void DlgGetDouble(int id, double& var);
  void DlgExchangeDoubleFmt(int id, double& var, const char* format);
  void DlgSetDoubleFmt(int id, const double& var, const char* format);
  void DlgExchangeText(int id, std::string& text);
  void DlgExchangeTextN(int id, std::string& text, int limit);
  void DlgExchangeTextLong(int id, std::string& text);
  void DlgPutText(int id, const std::string& text);
  void DlgPutTextOnly(int id, const std::string& text, int ignored);
  void DlgSetText(int id, const std::string& text);
  void DlgGetText(int id, std::string& text);
  void DlgExchangeCheck(int id, int& var);
  void DlgCheck(int id);
  void DlgSetCheck(int id, int state);
  int DlgGetCheckInto(int id, int& var);
  int DlgIsChecked(int id);
  void DlgExchangeRadio(const int* ids, int count, int& var);
  void DlgPutRadio(const int* ids, int count, const int& var);
  void DlgGetRadio(const int* ids, int count, int& var);
  void DlgExchangeComboNumber(int id, int count, int& var);
  void DlgExchangeComboList(int id, int count, const char* const* texts, int& var);
  void DlgGetComboSel(int id, int& var);
  void DlgSetComboSel(int id, const int& var);
  void DlgEnableItem(int id, int flag);
  void DlgShowItem(int id, int flag);
  void DlgShowEnableItem(int id, int flag);
  HWND DlgItemRect(int id, RECT* rect);
  int DlgItemHitTest(int, int, LPARAM packed_point, int id);
  int DlgErrorBox(const char* text, int urgent, const char* title);
  int DlgInfoBox(const char* text, int urgent, const char* title);
  int DlgErrorBoxLogged(const char* text, int urgent, const char* title);
  void DlgBusyOn();
  void DlgBusyOff();
  void DlgBusyHold();
  void DlgBusyUnhold();

  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  const char* template_name = "";
  HWND window = nullptr;  // the dialog's window while it is shown, else null
  int exchange_direction = 1;
  int stacked = 0;
  int busy_hold = 0;
  int busy = 0;
  int open = 0;
  DlgItemContainer_Class items;
  int in_init = 0;
  int in_cancel = 0;
  int in_ok = 0;
};

// Framework state. The modal stack holds the objects of stacked dialogs at
// their depth (entry 0 stays empty).
inline constexpr int kModalStackSize = 10;
extern BaseDialog_Class* CurrentDialogObject;
extern BaseDialog_Class* ModalStack[kModalStackSize];
extern int ModalDepth;
// The text of the refusal of a tenth stacked dialog.
inline constexpr const char* kStackOverflowText =
    "Stack Overflow. Unable to display BASE Dialog Box more than 7 levels deep.";

// Runs the object's dialog with the main frame window as owner; the result
// is 1 for OK, 0 for Cancel (or what an override set), -1 when the dialog
// cannot be created.
INT_PTR DialogDisplay(BaseDialog_Class* object);
// Runs the object's dialog nested in the owner's; -1 when refused.
INT_PTR DialogDisplayStacked(BaseDialog_Class* object, HWND owner);
INT_PTR DialogObjectProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR DialogModalProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Clears the framework state (tests).
void ResetDialogFramework();
