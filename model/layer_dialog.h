// The parameter dialog of a layer: a dialog object of its own that holds the
// layer it edits. The framework's slots go to the layer's dialog slots
// (LayerBase::Dialog...), which receive this object as the layer's view of
// its dialog (LayerDialogExchange); the control operations forward to the
// dialog's own. The object lives while its dialog is shown.
#pragma once

#include <string>

#include "core/base_dialog.h"
#include "core/layer_dialog_exchange.h"
#include "model/optics/layer_base.h"

// The base's behaviour in a layer's dialog slots, installed for the layer
// base (SetLayerDialogSlots); every LayerDialog installs it too.
void LayerDialog_RegisterSlots();
// The shared exchange: the dialog's bound items (the dialog companion's
// exchange where a kind names none).
int LayerDialogExchangeBound(LayerBase& layer, LayerDialogExchange& dialog);
// The shared display: the controls every layer dialog shares, then all
// values through the layer's exchange (the dialog companion's display where a
// kind names none; a kind's own display starts with it).
int LayerDialogInitShared(LayerBase& layer, LayerDialogExchange& dialog);

class LayerDialog final : public BaseDialog_Class, public LayerDialogExchange {
 public:
  explicit LayerDialog(LayerBase& edited);

  int BaseDialog_ExchangeAll() override;
  int BaseDialog_InitDisplay() override;
  int BaseDialog_OkLocal(INT_PTR& result) override;
  int BaseDialog_CancelLocal(INT_PTR& result) override;
  int DialogProcess(int control, int notification) override;
  INT_PTR BaseDialog_DefaultMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  int BaseDialog_Paint() override;

  HWND DlgWindow() const override;
  int DlgExchangeDirection() const override;
  void DlgSetExchangeDirection(int direction) override;
  int DlgStacked() const override;
  DlgItemContainer_Class& DlgItems() override;
  int DlgPutData() override;
  int DlgGetData() override;
  int DlgExchangeLocal() override;
  INT_PTR DlgOk(int stay_open) override;

  void DlgExchangeInt(int id, int& var) override;
  void DlgExchangeDouble(int id, double& var) override;
  void DlgSetDouble(int id, const double& var) override;
  void DlgGetDouble(int id, double& var) override;
  void DlgExchangeDoubleFmt(int id, double& var, const char* format) override;
  void DlgSetDoubleFmt(int id, const double& var, const char* format) override;
  void DlgExchangeTextN(int id, std::string& text, int limit) override;
  void DlgExchangeTextLong(int id, std::string& text) override;
  void DlgPutText(int id, const std::string& text) override;
  void DlgSetText(int id, const std::string& text) override;
  void DlgGetText(int id, std::string& text) override;
  void DlgExchangeCheck(int id, int& var) override;
  void DlgCheck(int id) override;
  void DlgSetCheck(int id, int state) override;
  int DlgIsChecked(int id) override;
  void DlgExchangeRadio(const int* ids, int count, int& var) override;
  void DlgPutRadio(const int* ids, int count, const int& var) override;
  void DlgExchangeComboNumber(int id, int count, int& var) override;
  void DlgExchangeComboList(int id, int count, const char* const* texts, int& var) override;
  void DlgEnableItem(int id, int flag) override;
  void DlgShowItem(int id, int flag) override;
  void DlgShowEnableItem(int id, int flag) override;
  HWND DlgItemRect(int id, RECT* rect) override;
  int DlgItemHitTest(int x, int y, LPARAM packed_point, int id) override;
  int DlgErrorBox(const char* text, int urgent, const char* title) override;
  int DlgInfoBox(const char* text, int urgent, const char* title) override;
  int DlgErrorBoxLogged(const char* text, int urgent, const char* title) override;
  void DlgBusyOn() override;
  void DlgBusyOff() override;

  LayerBase& layer;
};

// Runs the layer's dialog with the main frame window as owner, or nested in
// the owner's dialog; the results are DialogDisplay's and
// DialogDisplayStacked's (core/base_dialog.h).
INT_PTR DialogDisplay(LayerBase* layer);
INT_PTR DialogDisplayStacked(LayerBase* layer, HWND owner);
