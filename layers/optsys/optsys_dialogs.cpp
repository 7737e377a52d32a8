// The exchanges of the element kinds' dialogs: each binds the edits and fit
// boxes of the fields it shows (OptSysLayer's exchange helpers); kinds 29
// and 32 take the base's whole exchange.
#include <string>

#include "core/layer_dialog_exchange.h"
#include "layers/optsys/optsys_elements.h"
#include "model/optics/model_prepare.h"
#include "platform/ui/window.h"

namespace {

using Edit = OptSysLayer::DialogEdit;

// RotationLayer binds only the first entry, through a span of length 1, so that entry must stay
// first.
constexpr Edit kRotations[] = {{3004, 3013, 4}, {3038, 3039, 5}};
constexpr Edit kRetarderEdits[] = {
    {3004, 3013, 4}, {3038, 3039, 5}, {3028, 3030, 8}, {3031, 3036, 9}};
// Shared by Retarder2Layer and Retarder3Layer, so a change shows in both dialogs. The control pair
// 3028 and 3030 goes with number 46 here but with 8 in kRetarderEdits: the third number, not the
// control, tells the fields apart.
constexpr Edit kRetarder3Edits[] = {
    {3004, 3013, 4}, {3038, 3039, 5}, {3031, 3036, 9}, {3041, 0, 51}, {3028, 3030, 46}};
constexpr Edit kRetarder2Extra[] = {
    {219, 225, 47}, {220, 226, 48}, {221, 227, 49}, {33300, 33302, 50}};
constexpr Edit kRhombEdits[] = {
    {3005, 3014, 0},  {3002, 3012, 1}, {3007, 3015, 2}, {3009, 3016, 3},  {3004, 3013, 4},
    {3038, 3039, 5},  {3041, 3044, 6}, {3042, 3045, 7}, {3047, 3048, 10}, {3050, 3051, 11},
    {3053, 3054, 12}, {3028, 3030, 8}, {3031, 3036, 9},
};
constexpr Edit kCalcMod2Thickness[] = {{3028, 3030, 8}};
// MMatrix2Layer uses this table too, through MMatrixLayer's exchange.
constexpr Edit kMatrixEdits[] = {
    {31005, 32006, 13}, {31007, 32008, 14}, {31009, 32010, 15}, {31011, 32012, 16},
    {31014, 32015, 17}, {31016, 32017, 18}, {31018, 32019, 19}, {31020, 32021, 20},
    {31022, 32023, 21}, {31024, 32025, 22}, {31002, 32026, 23}, {31027, 32028, 24},
    {31029, 32030, 25}, {31031, 32032, 26}, {31033, 32034, 27}, {31035, 32036, 28},
    {3004, 3013, 4},
};
// The third numbers are out of order on purpose of the layout: 58 and 59 come before 56 and 57,
// just as the labels put Rps before Rsp. Sorting them would tie fields to other edits.
constexpr Edit kJonesEdits[] = {
    {31005, 32006, 54}, {31007, 32008, 55}, {31009, 32010, 58}, {31011, 32012, 59},
    {31014, 32015, 56}, {31016, 32017, 57}, {31018, 32019, 60}, {31020, 32021, 61},
};
constexpr Edit kSettingsEdits[] = {
    {3004, 3013, 4}, {3038, 3039, 5}, {3047, 3048, 10}, {3050, 3051, 11}};
constexpr Edit kFieldEdits[] = {{3004, 3013, 64}, {3038, 3039, 65}, {3041, 3044, 66}};
// One control for each row of MMatrixLayer::StokesPreview, in row order. The numbers have gaps, so
// they can't be computed from the row.
constexpr int kStokesPreview[7] = {3000, 3002, 3003, 3005, 3006, 3007, 3008};

// The Jones element's labels of its four values, per parameter set.
constexpr int kJonesLabels[4] = {5025, 5026, 5027, 5028};
// The second set is shown when choice is 1, the case in which JonesLayer::ElementMueller reads the
// first three values as Psi and Delta pairs. The fourth is Rss in both sets.
const char* const kJonesNames[2][4] = {{"Rpp", "Rps", "Rsp", "Rss"}, {"Ane", "Aps", "Asp", "Rss"}};

// A nested exchange of the same kind (a re-show from inside the exchange)
// returns at once.
class ExchangeGuard {
 public:
  // entered_ takes the flag's old value before the body sets it. The outer guard thus sees true,
  // and a nested one false.
  explicit ExchangeGuard(bool& running) : running_(running), entered_(!running) { running_ = true; }
  ~ExchangeGuard() {
    // Only the guard that entered clears the flag. If a nested one did, the rest of the outer
    // exchange would run unprotected against a further re-entry.
    if (entered_) running_ = false;
  }
  bool Entered() const { return entered_; }

 private:
  bool& running_;
  bool entered_;
};

// One flag per kind, shared by all elements of that kind, so a running exchange of one also holds
// back another of the same kind. The two kinds don't block each other.
bool g_mmatrix2Exchange = false;
bool g_jonesExchange = false;

}  // namespace

int CalcModLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kAngleMapEdits);
  ExchangeSampleModel(dialog, true);
  ExchangeOverload(dialog);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 2);
  // ambientOverride mirrors the third reference and is copied again after the exchange, as it is
  // after reading a model block and in EnvExchange.
  ambientOverride = refLayer[2];
  return 0;
}

int CalcMod2Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kAngleMapEdits);
  ExchangeEdits(dialog, kCalcMod2Thickness);
  ExchangeSampleModel(dialog, true);
  ExchangeOverload(dialog);
  ExchangeFixed(dialog);
  return 0;
}

int FresnelRLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kAngleMapEdits);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 2);
  return 0;
}

int WindowLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kAngleMapEdits);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 1);
  return 0;
}

int RetarderLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kRetarderEdits);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 2);
  return 0;
}

int Retarder2Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  // The retarder's fields come from two tables: the five shared with Retarder3Layer, then four of
  // its own.
  ExchangeEdits(dialog, kRetarder3Edits);
  ExchangeEdits(dialog, kRetarder2Extra);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 2);
  return 0;
}

int Retarder3Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kRetarder3Edits);
  ExchangeChoice(dialog);
  ExchangeFixed(dialog);
  return 0;
}

int RhombLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kRhombEdits);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 2);
  return 0;
}

int PolarizerLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kRotations);
  ExchangeFixed(dialog);
  ShowRefs(dialog, 0, 2);
  return 0;
}

int PsiDelLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kRotations);
  ShowRefs(dialog, 0, 1);
  return 0;
}

int MMatrixLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kMatrixEdits);
  ExchangeFixed(dialog);
  // The preview follows the fields on every exchange.
  for (int row = 0; row < 7; ++row) dialog.DlgSetText(kStokesPreview[row], StokesPreview(row));
  return 0;
}

int MMatrix2Layer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeGuard guard(g_mmatrix2Exchange);
  if (!guard.Entered()) return 0;
  // The qualified names call these versions directly. A virtual call would come back to this
  // override, find the flag set and return without exchanging anything.
  OptSysLayer::LayerDialogExchangeAll(dialog);
  return MMatrixLayer::DialogExchangeAll(dialog);
}

int JonesLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeGuard guard(g_jonesExchange);
  if (!guard.Entered()) return 0;
  OptSysLayer::LayerDialogExchangeAll(dialog);
  ExchangeEdits(dialog, kJonesEdits);
  // Read after the exchanges above, so the labels go with the choice as it then stands. Values
  // other than 1 take the first set, matching the test in ElementMueller.
  const int set = choice == 1 ? 1 : 0;
  for (int i = 0; i < 4; ++i) dialog.DlgSetText(kJonesLabels[i], kJonesNames[set][i]);
  return 0;
}

int RotationLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  // Binds just the pair 3004 and 3013, the first entry of kRotations.
  ExchangeEdits(dialog, std::span(kRotations, 1));
  return 0;
}

int OptSysSettingsLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  ExchangeEdits(dialog, kSettingsEdits);
  ExchangeChoice(dialog);
  // This kind keeps "Precession as Perturbation" where the others keep the
  // overloading.
  if (platform::GetDlgItem(dialog.DlgWindow(), 3056) != nullptr)
    dialog.DlgExchangeCheck(3056, typeOverload);
  return 0;
}

int SetUserLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  // UserNumber gives 1 to 4, so the index is 0 to 3: kind 77 is user value 3 and takes 67. The
  // numbers are not consecutive, because 54 to 61 belong to the Jones fields.
  static constexpr int kUserFit[4] = {52, 53, 67, 68};
  const Edit value[] = {{3004, 3013, kUserFit[UserNumber() - 1]}};
  ExchangeEdits(dialog, value);
  return 0;
}

int SetHFieldLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  // Uses the same controls as other kinds, but with numbers 64 to 66 for the field's own three
  // values.
  ExchangeEdits(dialog, kFieldEdits);
  return 0;
}
