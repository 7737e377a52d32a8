// What a layer's parameter dialog offers the layer: the control operations
// its exchange, commands and painting use, on the dialog's own window. The
// layer receives the dialog through this interface and never names the
// dialog object, so a layer stays a calculation object that can be edited,
// not a dialog (the edit side's LayerDialog, model/layer_dialog.h, holds the
// layer and answers these operations).
#pragma once

#include <string>

#include "platform/win_types.h"

class DlgItemContainer_Class;

class LayerDialogExchange {
 public:
  // The dialog's window (null while it is not shown) and the exchange
  // direction: 1 put (values into controls), 0 get (controls into values).
  virtual HWND DlgWindow() const = 0;
  virtual int DlgExchangeDirection() const = 0;
  virtual void DlgSetExchangeDirection(int direction) = 0;
  // Non-zero while the dialog runs nested in another one.
  virtual int DlgStacked() const = 0;
  virtual DlgItemContainer_Class& DlgItems() = 0;
  // Both directions of the whole exchange, and the dialog's own part of it.
  virtual int DlgPutData() = 0;
  virtual int DlgGetData() = 0;
  virtual int DlgExchangeLocal() = 0;
  // OK without closing (stay_open 1) or with closing.
  virtual INT_PTR DlgOk(int stay_open) = 0;

  virtual void DlgExchangeInt(int id, int& var) = 0;
  virtual void DlgExchangeDouble(int id, double& var) = 0;
  virtual void DlgSetDouble(int id, const double& var) = 0;
  virtual void DlgGetDouble(int id, double& var) = 0;
  virtual void DlgExchangeDoubleFmt(int id, double& var, const char* format) = 0;
  virtual void DlgSetDoubleFmt(int id, const double& var, const char* format) = 0;
  virtual void DlgExchangeTextN(int id, std::string& text, int limit) = 0;
  virtual void DlgExchangeTextLong(int id, std::string& text) = 0;
  virtual void DlgPutText(int id, const std::string& text) = 0;
  virtual void DlgSetText(int id, const std::string& text) = 0;
  virtual void DlgGetText(int id, std::string& text) = 0;
  virtual void DlgExchangeCheck(int id, int& var) = 0;
  virtual void DlgCheck(int id) = 0;
  virtual void DlgSetCheck(int id, int state) = 0;
  virtual int DlgIsChecked(int id) = 0;
  virtual void DlgExchangeRadio(const int* ids, int count, int& var) = 0;
  virtual void DlgPutRadio(const int* ids, int count, const int& var) = 0;
  virtual void DlgExchangeComboNumber(int id, int count, int& var) = 0;
  virtual void DlgExchangeComboList(int id, int count, const char* const* texts, int& var) = 0;
  virtual void DlgEnableItem(int id, int flag) = 0;
  virtual void DlgShowItem(int id, int flag) = 0;
  virtual void DlgShowEnableItem(int id, int flag) = 0;
  virtual HWND DlgItemRect(int id, RECT* rect) = 0;
  virtual int DlgItemHitTest(int x, int y, LPARAM packed_point, int id) = 0;
  virtual int DlgErrorBox(const char* text, int urgent, const char* title) = 0;
  virtual int DlgInfoBox(const char* text, int urgent, const char* title) = 0;
  virtual int DlgErrorBoxLogged(const char* text, int urgent, const char* title) = 0;
  virtual void DlgBusyOn() = 0;
  virtual void DlgBusyOff() = 0;

 protected:
  ~LayerDialogExchange() = default;
};
