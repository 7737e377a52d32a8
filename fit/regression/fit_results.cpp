/*
 * Formats the outcome of a fit as text for the clipboard, a remote reply, a file and the
 * statistics dialog, and looks up single results by name. Two numberings run through the code: j
 * counts the free parameters and indexes the errors in da, while freeIndex[j] gives the record k
 * that holds name and value. Errors are read straight from da, so the text builders call
 * FitErrorBarsCompute before they format. The copy text and the remote lookup work only while
 * FitWindowState is 4.
 */
#include "fit/regression/fit_results.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/app_busy.h"
#include "core/complex.h"
#include "core/dialog_helpers.h"
#include "core/float_error.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/spectral_units.h"
#include "fit/engine/fit_arrays.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_run_flags.h"
#include "fit/engine/fit_parms.h"
#include "fit/regression/program_fit_parms.h"
#include "fit/regression/fit_support.h"
#include "fit/regression/program_fit.h"
#include "model/optics/calc_context.h"
#include "model/optics/layer_base.h"
#include "model/optics/model.h"
#include "platform/clipboard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/messages.h"
#include "remote/dde_args.h"

// Bit 1 selects one line per number, bit 2 a single tab-separated row, and bit 4 drops the names
// from either. Bit 1 wins over bit 2; with neither set, each parameter is written as value and
// error together.
int FitCopyFormat = 0;

namespace {

constexpr std::size_t kFitResultsReplyLimit = 32900;
constexpr std::size_t kClipboardLimit = 2000000;

// The format is chosen at run time and must hold exactly one conversion for a double. A value that
// is not finite becomes the word "error" instead of a number.
std::string Format(const std::string& fmt, double v) {
  if (IsNotFinite(v)) {
    FloatErrorTestReset(v);
    return "error";
  }
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt.c_str(), v);
  return buf;
}

// Goes from record k through its listIndex to the list entry. Null means that k or the index is
// out of range; the callers then fall back on a general format.
const FitParm* EntryOf(int k) {
  FitParmSet& parms = ProgramFitProblem().parms;
  const int li =
      k >= 0 && k < static_cast<int>(parms.records.size()) ? parms.records[k].listIndex : -1;
  if (li < 0 || li >= FitParmList.count) return nullptr;
  return &FitParmList.entries[li];
}

// Does not check k, which must be a valid record index; a record without a value pointer reads as
// 0.
double ValueOf(int k) {
  const FitParmRecord& parm = ProgramFitProblem().parms.records[k];
  return parm.value != nullptr ? *parm.value : 0.0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// Appends unless the piece would carry the text past the limit.
bool Append(std::string& text, const std::string& piece, std::size_t limit) {
  // A refused piece leaves the text as it was, so output ends at a whole piece and never in the
  // middle of a number.
  if (text.size() + piece.size() > limit) return false;
  text += piece;
  return true;
}

// Index j of the free parameter with that lower-cased name, or -1.
int FreeByName(const std::string& name) {
  // The name must already be in lower case, since only the record's side is lowered here. The
  // result indexes da directly but needs freeIndex to reach the record.
  FitParmSet& parms = ProgramFitProblem().parms;
  for (int j = 0; j < parms.nfit2; ++j)
    if (Lower(parms.records[ProgramFitProblem().system.freeIndex[j]].name) == name) return j;
  return -1;
}

// "e1.", "e2.", "n.", "k." followed by a layer number and "[wavelength]".
bool OpticalConstant(CalcContext& cx, const std::string& spec, double& out) {
  // "n.1[500]" gives which 2, skip 2 and layer 1, and 500 is converted by SpectralToAngstrom. The
  // return value tells whether the text has this form, not whether a value was found: for a layer
  // that does not exist it is true and out stays untouched.
  int which = -1;
  std::size_t skip = 0;
  if (spec.rfind("e1.", 0) == 0) which = 0, skip = 3;
  else if (spec.rfind("e2.", 0) == 0) which = 1, skip = 3;
  else if (spec.rfind("n.", 0) == 0) which = 2, skip = 2;
  else if (spec.rfind("k.", 0) == 0) which = 3, skip = 2;
  const std::size_t br = spec.find('[');
  if (which < 0 || br == std::string::npos) return false;
  const int layer = static_cast<int>(std::strtod(spec.c_str() + skip, nullptr));
  const double wvl = SpectralToAngstrom(std::strtod(spec.c_str() + br + 1, nullptr));
  Model& m = Models[CurrentModelIndex];
  if (m.layers == nullptr || layer < -m.backCount || layer >= m.layerCount) return true;  // nothing appended
  LayerBase* l = Model_Layer(m, layer);
  if (l == nullptr) return true;
  Complex eps{0.0, 0.0};
  l->GetEpsilon(cx, &eps, wvl);
  // The layer supplies the dielectric function; n and k are the real and imaginary parts of its
  // square root.
  const Complex n = ComplexSqrt(eps);
  out = which == 0 ? eps.re : which == 1 ? eps.im : which == 2 ? n.re : n.im;
  return true;
}

}  // namespace

std::string FitParmFormatValue(int k, double value) {
  const FitParm* e = EntryOf(k);
  return Format(e != nullptr ? FitParmValueFormat(*e) : std::string("%.5g"), value);
}

std::string FitParmFormatError(int k, double value) {
  const FitParm* e = EntryOf(k);
  return Format(e != nullptr ? FitParmErrorFormat(*e) : std::string("%.3g"), value);
}

bool FitResultsText(std::string& text, bool remote, std::size_t limit) {
  FitParmSet& parms = ProgramFitProblem().parms;
  int format = FitCopyFormat;
  // Arguments make a remote call a query for named values, unless they contain "format=", which
  // selects one of the layouts for this call and leaves FitCopyFormat unchanged.
  bool query = remote && !Trim(DDE_ArgsCase).empty();
  if (remote && DDE_GetInt(format, "format=")) query = false;
  // Leaves before the text is cleared, so the caller's string is unchanged on failure.
  if (FitWindowState.load() != 4) return false;
  FitErrorBarsCompute(0);
  const bool lines = remote && DDE_HasWord("lines");
  const bool errorbars = remote && DDE_HasWord("errorbars");
  text.clear();
  char buf[256];
  if (query && !lines) {
    // The copy keeps its letter case because labels are echoed as they were sent; only the part
    // after '=' is lowered for the lookup.
    std::string args = DDE_ArgsCase;
    std::size_t at = 0;
    // The last item ends at the text's size, which moves at one past it and ends the loop. For
    // "a,b" the items start at 0 and 2, then at is 4.
    while (at <= args.size()) {
      std::size_t comma = args.find(',', at);
      if (comma == std::string::npos) comma = args.size();
      std::string item = args.substr(at, comma - at);
      at = comma + 1;
      std::size_t s = 0;
      while (s < item.size() && item[s] == ' ') ++s;
      item = item.substr(s);
      const std::size_t eq = item.find('=');
      // An item without '=' is answered only if it contains "mse", and is otherwise passed over.
      if (eq == std::string::npos) {
        if (Lower(item).find("mse") != std::string::npos) {
          std::snprintf(buf, sizeof buf, "MSE=%.2f,", ProgramFitProblem().mse);
          Append(text, buf, limit);
        }
        continue;
      }
      const std::string label = Trim(item.substr(0, eq));
      const std::string spec = Lower(Trim(item.substr(eq + 1)));
      std::string name = spec;
      bool errorForm = false;
      const std::size_t eb = spec.find("errorbar[");
      if (eb != std::string::npos) {
        const std::size_t close = spec.find(']', eb);
        // The 9 is the length of "errorbar[". In "errorbar[thick.1]" the bracket closes at 16,
        // leaving 7 characters, "thick.1". Without a closing bracket the rest of the text is the
        // name.
        name = spec.substr(eb + 9, close == std::string::npos ? std::string::npos : close - eb - 9);
        errorForm = true;
      }
      const int j = FreeByName(name);
      std::string piece;
      if (j >= 0) {
        const int k = ProgramFitProblem().system.freeIndex[j];
        if (errorForm) {
          // This form prints the error with five decimals and not in the parameter's own format.
          std::snprintf(buf, sizeof buf, "%s=%.5f,", label.c_str(),
                        ProgramFitProblem().system.da[j]);
          piece = buf;
        } else if (errorbars) {
          piece = label + "=" + FitParmFormatValue(k, ValueOf(k)) + "\xb1" +
                  FitParmFormatError(k, ProgramFitProblem().system.da[j]) + ",";
        } else {
          piece = label + "=" + FitParmFormatValue(k, ValueOf(k)) + ",";
        }
      } else {
        double v = 0.0;
        bool appended = false;
        const std::size_t before = piece.size();
        if (OpticalConstant(CalcCx(), spec, v)) {
          Model& m = Models[CurrentModelIndex];
          const int layer = static_cast<int>(std::strtod(spec.c_str() + (spec[0] == 'e' ? 3 : 2), nullptr));
          // The layer range is tested again because OpticalConstant also returns true for a layer
          // that does not exist. Such an item then adds nothing to the reply.
          if (m.layers != nullptr && layer >= -m.backCount && layer < m.layerCount) {
            std::snprintf(buf, sizeof buf, "%s=%.4f,", label.c_str(), v);
            piece = buf;
          }
          appended = true;
        }
        (void)before;
        // A name that is neither a free parameter nor an optical constant is echoed, so "x=abc"
        // comes back as "x=abc".
        if (!appended) piece = label + "=" + spec + ",";
      }
      // The result is ignored on purpose of the loop's flow: a piece that does not fit is left
      // out, and a shorter one after it may still go in.
      Append(text, piece, limit);
    }
    if (!text.empty() && text.back() == ',') text.pop_back();
    // A query in which no item gave an answer still replies with "OK".
    if (text.empty()) text = "OK";
    return true;
  }
  if (!lines && (format & 1)) {
    std::snprintf(buf, sizeof buf, (format & 4) ? "%.4g" : "MSE\t%.4g", ProgramFitProblem().mse);
    text = buf;
    for (int j = 0; j < parms.nfit2; ++j) {
      const int k = ProgramFitProblem().system.freeIndex[j];
      std::string piece;
      // Each parameter takes two lines, value and then error. The byte \xb1 is the plus-minus sign
      // in Latin-1 and Windows-1252, not UTF-8.
      if (format & 4)
        piece = "\r\n" + FitParmFormatValue(k, ValueOf(k)) + "\r\n" +
                FitParmFormatError(k, ProgramFitProblem().system.da[j]);
      else
        piece = "\r\n" + std::string(parms.records[k].name) + "\t" +
                FitParmFormatValue(k, ValueOf(k)) + "\r\n\xb1" + parms.records[k].name + "\t" +
                FitParmFormatError(k, ProgramFitProblem().system.da[j]);
      if (!Append(text, piece, limit)) break;
    }
    return true;
  }
  if (!lines && (format & 2)) {
    // The heading names each parameter twice, for its value and its error, to match the two
    // columns that the row below gives it.
    if (!(format & 4)) {
      text = "MSE";
      for (int j = 0; j < parms.nfit2; ++j) {
        std::snprintf(buf, sizeof buf, "\t%s\t\xb1%s",
                      parms.records[ProgramFitProblem().system.freeIndex[j]].name,
                      parms.records[ProgramFitProblem().system.freeIndex[j]].name);
        if (!Append(text, buf, limit)) break;
      }
      Append(text, "\r\n", limit);
    }
    std::snprintf(buf, sizeof buf, "%.4g", ProgramFitProblem().mse);
    Append(text, buf, limit);
    for (int j = 0; j < parms.nfit2; ++j) {
      const int k = ProgramFitProblem().system.freeIndex[j];
      if (!Append(text,
                  "\t" + FitParmFormatValue(k, ValueOf(k)) + "\t" +
                      FitParmFormatError(k, ProgramFitProblem().system.da[j]),
                  limit))
        break;
    }
    return true;
  }
  std::snprintf(buf, sizeof buf, "MSE=%.4g", ProgramFitProblem().mse);
  text = buf;
  for (int j = 0; j < parms.nfit2; ++j) {
    const int k = ProgramFitProblem().system.freeIndex[j];
    std::string piece;
    if (!remote || lines) {
      // Names are padded or cut to 15 characters so that the values line up.
      std::snprintf(buf, sizeof buf, "\r\n  %-15.15s\t", parms.records[k].name);
      piece = buf + FitParmFormatValue(k, ValueOf(k)) + "\xb1" +
              FitParmFormatError(k, ProgramFitProblem().system.da[j]);
    } else {
      piece = ", " + std::string(parms.records[k].name) + "=" + FitParmFormatValue(k, ValueOf(k)) +
              "\xb1" + FitParmFormatError(k, ProgramFitProblem().system.da[j]);
    }
    if (!Append(text, piece, limit)) break;
  }
  return true;
}

void FitResultsCopy() {
  const bool remote = DDE_mode.load() != 0;
  // The same text goes to the remote reply or to the clipboard; the two limits differ, and only
  // the clipboard path can report a failure.
  std::string text;
  if (!FitResultsText(text, remote, remote ? kFitResultsReplyLimit : kClipboardLimit)) return;
  if (remote) DDE_Return = text;
  else if (!platform::SetClipboardText(text)) ShowErrorBox("Not enough memory");
}

// Writes the correlation matrix as tab-separated text, with values and errors both as leading
// columns and as rows under the heading when asked for. Returns 0 on success and also for an empty
// path, -1 when the file cannot be opened or committed. The errors are taken from da as they
// stand, so they must be current before the call.
int FitResultsToFile(const std::string& path, int values, int errorbars) {
  FitParmSet& parms = ProgramFitProblem().parms;
  if (path.empty()) return 0;
  std::string error;
  const std::string target = DDE_mode.load() != 0 ? RemoteFilePath(path) : path;
  auto file = OpenSave(target, SaveKind::kCorrelation, "w", error);
  if (file == nullptr) {
    ShowErrorBoxS("Error. Unable to open <" + path + "> for output." + (error.empty() ? "" : " " + error));
    return -1;
  }
  std::FILE* f = file->stream();
  if (values) std::fputs("\tval", f);
  if (errorbars) std::fputs("\terr", f);
  for (int j = 0; j < parms.nfit2; ++j)
    std::fprintf(f, "\t%s", parms.records[ProgramFitProblem().system.freeIndex[j]].name);
  if (values) {
    std::fputs("\nval\t", f);
    // The extra tab skips the "err" column. With both options on, the heading is blank, val, err,
    // names, so the first value must land in the fourth column.
    if (errorbars) std::fputs("\t", f);
    for (int j = 0; j < parms.nfit2; ++j) {
      const int k = ProgramFitProblem().system.freeIndex[j];
      std::fprintf(f, "\t%s", FitParmFormatValue(k, ValueOf(k)).c_str());
    }
  }
  if (errorbars) {
    std::fputs("\nerr\t", f);
    if (values) std::fputs("\t", f);
    for (int j = 0; j < parms.nfit2; ++j)
      std::fprintf(f, "\t%s",
                   FitParmFormatError(ProgramFitProblem().system.freeIndex[j],
                                      ProgramFitProblem().system.da[j])
                       .c_str());
  }
  for (int i = 0; i < parms.nfit2; ++i) {
    const int k = ProgramFitProblem().system.freeIndex[i];
    std::fprintf(f, "\n%s", parms.records[k].name);
    if (values) std::fprintf(f, "\t%s", FitParmFormatValue(k, ValueOf(k)).c_str());
    if (errorbars)
      std::fprintf(f, "\t%s", FitParmFormatError(k, ProgramFitProblem().system.da[i]).c_str());
    for (int j = 0; j < parms.nfit2; ++j) std::fprintf(f, "\t%.3f", FitCorrelation(i, j));
  }
  // Single writes are not checked; success is returned only once Commit has succeeded.
  if (!file->Commit(error)) {
    ShowErrorBoxS("Error. Unable to open <" + path + "> for output. " + error);
    return -1;
  }
  return 0;
}

void FitCorrelationTexts(std::string& matrix, std::string& values, std::string& maxLine) {
  FitParmSet& parms = ProgramFitProblem().parms;
  FitErrorBarsCompute(0);
  // The matrix shows at most 31 free parameters, while the list of values below goes on past that.
  const int n = parms.nfit2 < 31 ? parms.nfit2 : 31;
  char buf[200];
  matrix.clear();
  for (int j = 0; j < n; ++j)
    matrix += "\t" + std::string(parms.records[ProgramFitProblem().system.freeIndex[j]].name);
  for (int i = 0; i < n; ++i) {
    matrix += "\r\n" + std::string(parms.records[ProgramFitProblem().system.freeIndex[i]].name);
    for (int j = 0; j < n; ++j) {
      std::snprintf(buf, sizeof buf, "\t%.3f", FitCorrelation(i, j));
      matrix += buf;
    }
  }
  values.clear();
  // The size is tested before a line is added, so the text can exceed 63000 by one line.
  for (int j = 0; j < parms.nfit2 && values.size() <= 63000; ++j) {
    const int k = ProgramFitProblem().system.freeIndex[j];
    values += std::string(parms.records[k].name) + "\t" + FitParmFormatValue(k, ValueOf(k)) +
              "\xb1" + FitParmFormatError(k, ProgramFitProblem().system.da[j]) + "\r\n";
  }
  std::string pair;
  const int saved = FitWindowState.load();
  // FitErrorBars runs with the state held at 4, whatever it was before. The saved state is put
  // back by hand, so no return may come between the two assignments.
  FitWindowState = 4;
  const double r = FitErrorBars(&pair);
  FitWindowState = saved;
  std::snprintf(buf, sizeof buf, " Max. C.M. = %.3f  (%s)", r, pair.c_str());
  maxLine = buf;
}

namespace {

// The statistics dialog's controls.
enum : int { kMatrixText = 113, kValuesText = 121, kMseText = 122, kMaxCorrelationText = 13000 };

LRESULT FitCorrelationDlgProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CenterWindow(dlg);
    std::string matrix, values, maxLine;
    FitCorrelationTexts(matrix, values, maxLine);
    platform::SetDlgItemText(dlg, kMatrixText, matrix);
    platform::SetDlgItemText(dlg, kValuesText, values);
    platform::SetDlgItemText(dlg, kMaxCorrelationText, maxLine);
    char mse[64];
    std::snprintf(mse, sizeof mse, "%.5g", ProgramFitProblem().mse);
    platform::SetDlgItemText(dlg, kMseText, mse);
    return 1;
  }
  if (msg != WM_COMMAND) return 0;
  const int id = LOWORD(wp);
  // Other controls are left unhandled; only OK and Cancel close the dialog, with results 1 and 0.
  if (id != IDOK && id != IDCANCEL) return 0;
  platform::EndDialog(dlg, id == IDOK ? 1 : 0);
  return 1;
}

}  // namespace

int FitCorrelationDlg(HWND owner) {
  // When the error bars are out of date they are computed before the dialog opens, with the busy
  // state around the work.
  if (!ErrorBarsCurrent) {
    AppBusyOn();
    FitErrorBarsCompute(0);
    AppBusyOff();
  }
  return static_cast<int>(
      platform::DialogBoxParam("FIT_COREL_DLG", owner, FitCorrelationDlgProc, 0));
}

// Expects the name in lower case, as FreeByName does. On false the caller's value is unchanged.
bool FitResultRemoteValue(const std::string& name, double& value) {
  if (FitWindowState.load() != 4) return false;
  if (name == "mse") {
    value = ProgramFitProblem().mse;
    return true;
  }
  if (name == "maxcorrelation") {
    value = FitErrorBars(nullptr);
    return true;
  }
  if (name.rfind("errorbar[", 0) == 0 && name.back() == ']') {
    // The 10 covers "errorbar[" and the closing bracket: "errorbar[n.1]" has 13 characters, which
    // leaves the 3 of "n.1". The test of the last character ensures that the length is at least
    // 10.
    const int j = FreeByName(name.substr(9, name.size() - 10));
    if (j < 0) return false;
    FitErrorBarsCompute(0);
    value = ProgramFitProblem().system.da[j];
    return true;
  }
  const int j = FreeByName(name);
  if (j < 0) return false;
  value = ValueOf(ProgramFitProblem().system.freeIndex[j]);
  return true;
}

void FitResults_ResetForTests() { FitCopyFormat = 0; }
