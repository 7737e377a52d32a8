// The exchanges of the element kinds' dialogs: each binds the edits and fit
// boxes of the fields it shows (OptSysLayer's exchange helpers); kinds 29
// and 32 take the base's whole exchange.
#include <string>

#include "layers/optsys/optsys_elements.h"
#include "model/model_prepare.h"
#include "platform/ui/window.h"

namespace {

using Edit = OptSysLayer::DialogEdit;

constexpr Edit kRotations[] = {{3004, 3013, 4}, {3038, 3039, 5}};
constexpr Edit kRetarderEdits[] = {
    {3004, 3013, 4}, {3038, 3039, 5}, {3028, 3030, 8}, {3031, 3036, 9}};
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
constexpr Edit kMatrixEdits[] = {
    {31005, 32006, 13}, {31007, 32008, 14}, {31009, 32010, 15}, {31011, 32012, 16},
    {31014, 32015, 17}, {31016, 32017, 18}, {31018, 32019, 19}, {31020, 32021, 20},
    {31022, 32023, 21}, {31024, 32025, 22}, {31002, 32026, 23}, {31027, 32028, 24},
    {31029, 32030, 25}, {31031, 32032, 26}, {31033, 32034, 27}, {31035, 32036, 28},
    {3004, 3013, 4},
};
constexpr Edit kJonesEdits[] = {
    {31005, 32006, 54}, {31007, 32008, 55}, {31009, 32010, 58}, {31011, 32012, 59},
    {31014, 32015, 56}, {31016, 32017, 57}, {31018, 32019, 60}, {31020, 32021, 61},
};
constexpr Edit kSettingsEdits[] = {
    {3004, 3013, 4}, {3038, 3039, 5}, {3047, 3048, 10}, {3050, 3051, 11}};
constexpr Edit kFieldEdits[] = {{3004, 3013, 64}, {3038, 3039, 65}, {3041, 3044, 66}};
constexpr int kStokesPreview[7] = {3000, 3002, 3003, 3005, 3006, 3007, 3008};

// The Jones element's labels of its four values, per parameter set.
constexpr int kJonesLabels[4] = {5025, 5026, 5027, 5028};
const char* const kJonesNames[2][4] = {{"Rpp", "Rps", "Rsp", "Rss"}, {"Ane", "Aps", "Asp", "Rss"}};

// A nested exchange of the same kind (a re-show from inside the exchange)
// returns at once.
class ExchangeGuard {
 public:
  explicit ExchangeGuard(bool& running) : running_(running), entered_(!running) { running_ = true; }
  ~ExchangeGuard() {
    if (entered_) running_ = false;
  }
  bool Entered() const { return entered_; }

 private:
  bool& running_;
  bool entered_;
};

bool g_mmatrix2Exchange = false;
bool g_jonesExchange = false;

}  // namespace

int CalcModLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kAngleMapEdits);
  ExchangeSampleModel(true);
  ExchangeOverload();
  ExchangeFixed();
  ShowRefs(0, 2);
  ambientOverride = refLayer[2];
  return 0;
}

int CalcMod2Layer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kAngleMapEdits);
  ExchangeEdits(kCalcMod2Thickness);
  ExchangeSampleModel(true);
  ExchangeOverload();
  ExchangeFixed();
  return 0;
}

int FresnelRLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kAngleMapEdits);
  ExchangeFixed();
  ShowRefs(0, 2);
  return 0;
}

int WindowLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kAngleMapEdits);
  ExchangeFixed();
  ShowRefs(0, 1);
  return 0;
}

int RetarderLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kRetarderEdits);
  ExchangeFixed();
  ShowRefs(0, 2);
  return 0;
}

int Retarder2Layer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kRetarder3Edits);
  ExchangeEdits(kRetarder2Extra);
  ExchangeFixed();
  ShowRefs(0, 2);
  return 0;
}

int Retarder3Layer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kRetarder3Edits);
  ExchangeChoice();
  ExchangeFixed();
  return 0;
}

int RhombLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kRhombEdits);
  ExchangeFixed();
  ShowRefs(0, 2);
  return 0;
}

int PolarizerLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kRotations);
  ExchangeFixed();
  ShowRefs(0, 2);
  return 0;
}

int PsiDelLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kRotations);
  ShowRefs(0, 1);
  return 0;
}

int MMatrixLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kMatrixEdits);
  ExchangeFixed();
  // The preview follows the fields on every exchange.
  for (int row = 0; row < 7; ++row) DlgSetText(kStokesPreview[row], StokesPreview(row));
  return 0;
}

int MMatrix2Layer::BaseDialog_ExchangeAll() {
  ExchangeGuard guard(g_mmatrix2Exchange);
  if (!guard.Entered()) return 0;
  OptSysLayer::BaseDialog_ExchangeAll();
  return MMatrixLayer::BaseDialog_ExchangeAll();
}

int JonesLayer::BaseDialog_ExchangeAll() {
  ExchangeGuard guard(g_jonesExchange);
  if (!guard.Entered()) return 0;
  OptSysLayer::BaseDialog_ExchangeAll();
  ExchangeEdits(kJonesEdits);
  const int set = choice == 1 ? 1 : 0;
  for (int i = 0; i < 4; ++i) DlgSetText(kJonesLabels[i], kJonesNames[set][i]);
  return 0;
}

int RotationLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(std::span(kRotations, 1));
  return 0;
}

int OptSysSettingsLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kSettingsEdits);
  ExchangeChoice();
  // This kind keeps "Precession as Perturbation" where the others keep the
  // overloading.
  if (platform::GetDlgItem(window, 3056) != nullptr) DlgExchangeCheck(3056, typeOverload);
  return 0;
}

int SetUserLayer::BaseDialog_ExchangeAll() {
  static constexpr int kUserFit[4] = {52, 53, 67, 68};
  const Edit value[] = {{3004, 3013, kUserFit[UserNumber() - 1]}};
  ExchangeEdits(value);
  return 0;
}

int SetHFieldLayer::BaseDialog_ExchangeAll() {
  ExchangeEdits(kFieldEdits);
  return 0;
}
