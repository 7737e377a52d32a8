/*
 * Computes a layer's dielectric function as a constant plus Lorentz terms, and carries those
 * numbers to and from text blocks, the dialog, the environment file and the fit. termCount says
 * how many rows of Am, Br and En take part; later rows still hold usable values, so a larger count
 * picked in the dialog finds defined terms. Fit parameters are numbered 0 for e1inf and 100, 200
 * or 300 plus the term for Am, Br and En, and the range, address and dialog methods must keep to
 * the same numbering.
 */
#include "core/layer_dialog_exchange.h"
#include "model/layer_parms.h"
#include "layers/dispersion/osc_layer.h"

#include <cstdio>

#include "data/env_file.h"
#include "platform/ui/messages.h"

namespace {

constexpr int kTermCombo = 234;
constexpr int kE1Inf = 235;
constexpr int kE1InfFit = 236;
constexpr int kAmEdit = 1300, kAmFit = 1400;
constexpr int kBrEdit = 1500, kBrFit = 1600;
constexpr int kEnEdit = 1100, kEnFit = 1200;

// The names of the row parameters, "Am1" ... "En7", built once (a
// function-local static, so the first use from any thread is safe).
struct RowNames {
  char text[3][OscLayer::kMaxTerms][8];
  RowNames() {
    const char* const bases[3] = {"Am", "Br", "En"};
    for (int r = 0; r < 3; ++r)
      for (int j = 0; j < OscLayer::kMaxTerms; ++j)
        std::snprintf(text[r][j], sizeof text[r][j], "%s%d", bases[r], j + 1);
  }
};

// The text lasts until the program ends, so a caller may keep the pointer.
const char* RowName(int row, int term) {
  static const RowNames names;
  return names.text[row][term];
}

void FillTerms(OscLayer& l, int from) {
  for (int j = from < 0 ? 0 : from; j < OscLayer::kMaxTerms; ++j) {
    l.Am[j] = 1.0;
    l.Br[j] = 0.1;
    l.En[j] = 4.0;
  }
}

}  // namespace

OscLayer::OscLayer() {
  kind = 5;
  constantForm = 1;
  template_name = "LAYER_LORENTZ_DLG";
  FillTerms(*this, 0);
}

Complex* OscLayer::GetEpsilon(CalcContext& /*cx*/, Complex* out, double wvl) {
  // Turns a wavelength in angstroms into eV: 6200 gives 2.
  const double e = 12400.0 / wvl;
  Complex sum{e1inf, 0.0};
  // Keeps the loop inside the arrays if termCount was set too high from outside; a negative count
  // leaves plain e1inf.
  const int n = termCount < kMaxTerms ? termCount : kMaxTerms;
  for (int j = 0; j < n; ++j) {
    // At E = En the real part vanishes: the default term (1, 0.1, 4) gives 1 / (-0.4i) = 2.5i.
    const Complex den{En[j] * En[j] - e * e, -e * Br[j]};
    sum = ComplexAdd(sum, RealDivComplex(Am[j], den));
  }
  *out = sum;
  return out;
}

int OscLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  // Starts from the present count, so an unreadable number leaves it as it was.
  int count = termCount;
  std::fscanf(stream, "%d %lf", &count, &e1inf);
  // A count beyond the seven terms reads seven; a negative one none.
  if (count < 0) count = 0;
  if (count > kMaxTerms) count = kMaxTerms;
  termCount = count;
  for (int j = 0; j < termCount; ++j) std::fscanf(stream, "%lf %lf %lf", &Am[j], &Br[j], &En[j]);
  // Resets the rows the block did not supply, so none keeps values of the former material.
  FillTerms(*this, termCount);
  return 1;
}

void OscLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fprintf(stream, "\nOSC\n%d\t%f", termCount, e1inf);
  for (int j = 0; j < termCount && j < kMaxTerms; ++j)
    std::fprintf(stream, "\n%f\t%f\t%f", Am[j], Br[j], En[j]);
}

// Where a branch sets no step, the caller's value stands.
void OscLayer::FitParmRange(int i, float* low, float* high, float* step) {
  if (i == 0) {
    *low = -100.0f;
    *high = 100.0f;
  } else if (i >= 100 && i < 200) {
    *low = 0.0f;
    *high = 1000.0f;
    *step = 0.01f;
  } else if (i >= 200 && i < 300) {
    *low = 0.001f;
    *high = 10000.0f;
  } else if (i >= 300 && i < 400) {
    *low = 0.0f;
    *high = 100.0f;
    *step = 0.01f;
  }
}

int OscLayer::FitParmAddress(int i, double** address, const char** parmName) {
  if (i < 0 || i >= 400) return 0;
  double* target = nullptr;
  const char* text = nullptr;
  if (i == 0) {
    target = &e1inf;
    text = "e1(inf)";
  } else {
    // Index 203 gives row 1, term 3, which is Br[3], named "Br4". Indices 1 to 99 give row -1 and
    // leave the target null.
    const int row = i / 100 - 1;
    const int j = i % 100;
    if (row >= 0 && j < kMaxTerms) {
      double* const arrays[3] = {Am, Br, En};
      target = &arrays[row][j];
      text = RowName(row, j);
    }
  }
  return GiveLayerParm(target, text, address, parmName);
}

int OscLayer::DialogExchangeAll(LayerDialogExchange& dialog) {
  dialog.DlgExchangeComboNumber(kTermCombo, kMaxTerms, termCount);
  dialog.DlgExchangeDoubleFmt(kE1Inf, e1inf, "%.5g");
  FitParmCheckBox(dialog, kE1InfFit, 0);
  for (int j = 0; j < kMaxTerms; ++j) {
    dialog.DlgExchangeDoubleFmt(kAmEdit + j, Am[j], "%.5g");
    dialog.DlgExchangeDoubleFmt(kBrEdit + j, Br[j], "%.5g");
    dialog.DlgExchangeDoubleFmt(kEnEdit + j, En[j], "%.5g");
    FitParmCheckBox(dialog, kAmFit + j, 100 + j);
    FitParmCheckBox(dialog, kBrFit + j, 200 + j);
    FitParmCheckBox(dialog, kEnFit + j, 300 + j);
    // Rows beyond the count stay visible but cannot be edited.
    const int on = j < termCount ? 1 : 0;
    dialog.DlgEnableItem(kAmEdit + j, on);
    dialog.DlgEnableItem(kBrEdit + j, on);
    dialog.DlgEnableItem(kEnEdit + j, on);
  }
  return 1;
}

int OscLayer::LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification) {
  if (control != kTermCombo || notification != CBN_SELCHANGE) return 0;
  // Fetches the new count into termCount first; the put that follows then enables the matching
  // edit fields.
  dialog.DlgGetData();
  dialog.DlgPutData();
  return 1;
}

void OscLayer::EnvExchange() {
  EnvFileIOInt(&termCount);
  // A bad count from the file is brought into range before use and still reported as an error.
  if (EnvDirection == 0 && (termCount < 0 || termCount > kMaxTerms)) {
    termCount = termCount < 0 ? 0 : kMaxTerms;
    EnvLatchError();
  }
  EnvFileIODoubles(&e1inf, 1);
  // Whole arrays are exchanged whatever termCount is, so the record has a fixed length.
  EnvFileIODoubles(Am, kMaxTerms);
  EnvFileIODoubles(Br, kMaxTerms);
  EnvFileIODoubles(En, kMaxTerms);
  if (EnvDirection == 0) InvalidateEpsCache();
}
