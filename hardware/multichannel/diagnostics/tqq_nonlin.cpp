#include "hardware/multichannel/diagnostics/tqq_nonlin.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <memory>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/command_link.h"
#include "hardware/link/remote_check.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/acquire/tqq_shutter.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

namespace {

std::string NlPath(const char* name) { return platform::ProgramFolder() + name; }

// A table of the normalised (or raw) sums of measurements first..last per
// channel, as the nonlinearity files hold them.
std::string SumsTable(TqqNonlinFit& f, int first, int last) {
  std::string text;
  for (int i = 0; i < f.channelCount; ++i) {
    text += StrPrintf("\n%d\t", i);
    for (int m = first; m <= last; ++m) {
      f.TqqNonlinFit_Sums(m, i);
      text += StrPrintf("%f\t%f\t%f\t%f\t", f.c2, f.s2, f.c4, f.s4);
    }
  }
  return text;
}

// Whole files or none; a file that cannot be written is said, not skipped.
bool WriteNl(const char* name, const std::string& text) {
  std::string error;
  auto file =
      platform::AtomicFile::Create(NlPath(name), "wt", platform::AtomicFile::Links::kRefuse, error);
  if (file == nullptr) {
    ShowErrorBoxS(error);
    return false;
  }
  std::fputs(text.c_str(), file->stream());
  if (!file->Commit(error)) {
    ShowErrorBoxS(error);
    return false;
  }
  return true;
}

// Sets the detector gain (0xB003); false after a lost link (its error
// shown).
bool NlSetGain(int gain) {
  CommandStart(0xB003, 0);
  SendShort(0xB003);
  SendShort(gain);
  const int sent = SendCmd(5000, 2);
  const int status = RecvShort() & 0xFFFF;
  if (RemoteLostCheck(sent, status, 0) == 0) {
    CommandEnd();
    return false;
  }
  CommandEnd();
  return true;
}

// One revolution of raw samples of every channel (0xB004 with revolutions,
// type 3, phase selection 0), in the form the controller gives type 3 on
// detector arrays: two words, a float, the scale s and offset o, then per
// channel n 16-bit words w, the sample in percent of full scale being
// w / s + o. The measurement channels' samples go to measurement m of the
// fit, and with dark their means to dark level dark. False (message shown)
// on a lost link or a reply cut short: no partial read is data.
bool NlRawRead(int revs, TqqNonlinFit& f, int m, int dark) {
  const int C = TqqChannels.total, n = f.pointCount_;
  CommandStart(0xB004, 0);
  SendShort(0xB004);
  SendShort(revs);
  SendShort(3);
  SendShort(0);
  const int sent = SendCmd(150000, 2 * C * n + 16);
  const int status = RecvShort() & 0xFFFF;
  if (RemoteLostCheck(sent, status, 0) == 0) {
    CommandEnd();
    return false;
  }
  RecvShort();
  RecvFloat();
  const double scale = RecvFloat(), offset = RecvFloat();
  for (int i = 0; i < C; ++i) {
    double sum = 0;
    for (int k = 0; k < n; ++k) {
      const double v = (RecvShort() & 0xFFFF) / (scale != 0 ? scale : 1.0) + offset;
      sum += v;
      if (i < f.channelCount) f.Sample(m, i, k) = v;
    }
    if (dark >= 0 && i < f.channelCount) f.Dark(dark, i) = sum / std::max(1, n);
  }
  const bool cut = ReceiveErrorFlag() != 0;
  CommandEnd();
  if (cut) {
    ShowErrorBox("nlcorrect: the raw reading came back cut short; nothing was fitted");
    return false;
  }
  return true;
}

// The beam blocked (block true) or let through: the family's shutter
// does it when there is one (logged), else the user is asked.
void NlBeam(bool block) {
  Shutter_Class& sh = TqqShutters[0];
  if (sh.enabled != 0) {
    if (block)
      sh.Shutter_Close();
    else
      sh.Shutter_Open();
    LogMessage(block ? "nlcorrect: the shutter closed for the dark readings"
                     : "nlcorrect: the shutter opened again");
    return;
  }
  InfoBoxEx(block ? "Block Beam" : "Un-Block Beam", 1, "nlcorrect");
}

// The dark and the four levels of the Part's measurement; false after a
// failed read (its message shown).
bool NlMeasure(int revs, TqqNonlinFit& f) {
  const bool automatic = f.fixedGain < 0;
  NlBeam(true);
  // The dark at each gain: the first read's samples are the dark samples
  // (measurement 4); the later reads use the places of measurements 1..3,
  // which the levels then take.
  for (int g = 0; g < (automatic ? 4 : 1); ++g)
    if (!NlSetGain(automatic ? g : f.fixedGain) || !NlRawRead(revs, f, g == 0 ? 4 : g, g))
      return false;
  for (int i = 0; i < f.channelCount; ++i) f.Dark(4, i) = f.Dark(0, i);
  NlBeam(false);
  for (int m = 0; m < 4; ++m) {
    if (!automatic) InfoBoxEx(StrPrintf("Prepare for Measurement #%d", m).c_str(), 1, "nlcorrect");
    if (!NlSetGain(automatic ? m : f.fixedGain) || !NlRawRead(revs, f, m, -1)) return false;
  }
  if (!NlSetGain(automatic ? -1 : f.fixedGain)) return false;
  if (!automatic) {
    NlBeam(true);
    const std::vector<double> keep(
        f.samples.begin(), f.samples.begin() + static_cast<long>(f.channelCount) * f.pointCount_);
    const bool ok = NlSetGain(f.fixedGain) && NlRawRead(revs, f, 0, 1);
    std::copy(keep.begin(), keep.end(), f.samples.begin());
    NlBeam(false);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

TqqNonlinFit::TqqNonlinFit(int channels, int points) : channelCount(channels), pointCount_(points) {
  dark.assign(static_cast<std::size_t>(5) * channels, 0.0);
  samples.assign(static_cast<std::size_t>(5) * channels * points, 0.0);
}

int TqqNonlinFit::NumPoints(int* maxCh) {
  *maxCh = 4;
  return channelCount;
}

int TqqNonlinFit::LoadPoint(int) {
  for (int j = 0; j < 4; ++j)
    channels[static_cast<std::size_t>(j)].measured = 0.0,
    channels[static_cast<std::size_t>(j)].weight = 1.0;
  return 4;
}

void TqqNonlinFit::TqqNonlinFit_Basis() {
  for (auto& b : basis) b.assign(static_cast<std::size_t>(pointCount_), 0.0);
  for (int k = 0; k < pointCount_; ++k) {
    const double t = 2 * M_PI * k / pointCount_;
    const std::size_t u = static_cast<std::size_t>(k);
    basis[0][u] = std::cos(2 * t), basis[1][u] = std::sin(2 * t);
    basis[2][u] = std::cos(4 * t), basis[3][u] = std::sin(4 * t);
  }
}

void TqqNonlinFit::TqqNonlinFit_Sums(int m, int i) {
  c2 = s2 = c4 = s4 = total = 0;
  const double norm = 1 + nl2 + nl3;
  auto correct = [&](double d) {
    return d * (1 + nl2 * (d / 100) + nl3 * (d / 100) * (d / 100)) / norm;
  };
  for (int k = 0; k < pointCount_; ++k) {
    const double d = Sample(m, i, k);
    if (d > 98) {  // a saturated channel gives no sums
      c2 = s2 = c4 = s4 = 0;
      return;
    }
    const double v = correct(d);
    const std::size_t u = static_cast<std::size_t>(k);
    total += v;
    c2 += v * basis[0][u], s2 += v * basis[1][u];
    c4 += v * basis[2][u], s4 += v * basis[3][u];
  }
  if (rawFlag != 0) return;
  const double D = fixedGain < 0 ? Dark(m, i) : Dark(secondDark != 0 ? 1 : 0, i);
  total -= pointCount_ * correct(D);
  if (total < 0.00001) total = 0.00001;
  c2 *= 2 / total, s2 *= 2 / total, c4 *= 2 / total, s4 *= 2 / total;
}

void TqqNonlinFit::EvalPoint(int i) {
  const int keep = rawFlag;
  double a[4], h[4], sumAh = 0, sumH = 0;
  for (int m = 0; m < 4; ++m) {
    rawFlag = 1;
    TqqNonlinFit_Sums(m, i);
    h[m] = std::sqrt(c2 * c2 + s2 * s2 + c4 * c4 + s4 * s4);
    rawFlag = 0;
    TqqNonlinFit_Sums(m, i);
    a[m] = std::sqrt(c2 * c2 + s2 * s2 + c4 * c4 + s4 * s4);
    sumAh += a[m] * h[m], sumH += h[m];
  }
  rawFlag = keep;
  const double mean = sumH > 0 ? sumAh / sumH : 0.0;
  double v = 0;
  for (int m = 0; m < 4; ++m) {
    const double d = R > 0 ? (a[m] - mean) * h[m] / R : 0.0;
    v += d * d;
  }
  channels[0].model = std::sqrt(0.25 * v);
  for (int j = 1; j < 4; ++j) channels[static_cast<std::size_t>(j)].model = 0.0;
  rawFlag = 0;
}

bool TqqNonlinRead(const std::string& path, int channels, int points, TqqNonlinFit* fit,
                   std::string* error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rt"), &std::fclose);
  if (f == nullptr) {
    *error = "The nonlinearity file " + path + " cannot be read";
    return false;
  }
  int c = 0, n = 0;
  if (std::fscanf(f.get(), "\n%d\t%d", &c, &n) != 2 || c != channels || n != points) {
    *error = StrPrintf(
        "The nonlinearity file %s holds %d channels of %d points, not the "
        "configured %d of %d",
        path.c_str(), c, n, channels, points);
    return false;
  }
  for (int i = 0; i < channels; ++i)
    for (int m = 0; m < 5; ++m) {
      int ci = 0, mi = 0;
      bool ok = std::fscanf(f.get(), "\n%d\t%d\t", &ci, &mi) == 2;
      for (int k = 0; k < points && ok; ++k)
        ok = std::fscanf(f.get(), "%lf\t", &fit->Sample(m, i, k)) == 1;
      ok = ok && std::fscanf(f.get(), "%lf", &fit->Dark(m, i)) == 1;
      if (!ok) {
        *error = StrPrintf("The nonlinearity file %s ends early (channel %d, measurement %d)",
                           path.c_str(), i, m);
        return false;
      }
    }
  return true;
}

void TqqNonlinCorrect(int revs) {
  const bool readFile = DDE_HasKey("readfile");
  // The configuration's counts stay in force; a file must match them.
  const int C = TqqChannels.count, n = TqqChannels.ptsperrev;
  if (!readFile && SysInitFlagsHave(0x3FFF) == 0) {
    ShowErrorBox("Hardware is NOT Initialized!");
    return;
  }
  if (C <= 0 || n <= 0 || C > 1400 || n > 25) {
    ShowErrorBoxS(
        StrPrintf("nlcorrect holds at most 1400 channels of 25 points a revolution, "
                  "not %d of %d",
                  C, n));
    return;
  }
  auto fit = std::make_unique<TqqNonlinFit>(C, n);
  if (DDE_HasKey("manual")) {
    fit->fixedGain = 0;
    DDE_GetInt(fit->fixedGain, "gainnum=");
    fit->secondDark = DDE_HasKey("2nddc") ? 1 : 0;
  }
  std::string error;
  if (readFile) {
    if (!TqqNonlinRead(NlPath("nl.txt"), C, n, fit.get(), &error)) {
      ShowErrorBoxS(error);
      return;
    }
  } else if (!NlMeasure(std::max(1, revs), *fit)) {
    return;
  }
  TqqNonlinFit& f = *fit;
  // The samples again, as read.
  std::string text = StrPrintf("\n%d\t%d", C, n);
  for (int i = 0; i < C; ++i)
    for (int m = 0; m < 5; ++m) {
      text += StrPrintf("\n%d\t%d\t", i, m);
      for (int k = 0; k < n; ++k) text += StrPrintf("%f\t", f.Sample(m, i, k));
      text += StrPrintf("%f", f.Dark(m, i));
    }
  if (!WriteNl("nl.txt", text)) return;
  f.TqqNonlinFit_Basis();
  f.nl2 = f.nl3 = 0;
  if (!WriteNl("nl_fc.txt", SumsTable(f, 0, 3))) return;
  f.rawFlag = 1;
  double R = 0;
  std::string darkText;
  std::vector<double> mag(static_cast<std::size_t>(C) * 5, 0.0);
  for (int i = 0; i < C; ++i) {
    for (int m = 0; m < 5; ++m) {
      f.TqqNonlinFit_Sums(m, i);
      mag[static_cast<std::size_t>(i) * 5 + m] =
          std::sqrt(f.c2 * f.c2 + f.s2 * f.s2 + f.c4 * f.c4 + f.s4 * f.s4);
    }
    f.TqqNonlinFit_Sums(4, i);
    darkText += StrPrintf("\n%d\t%f\t%f\t%f\t%f\t", i, f.c2, f.s2, f.c4, f.s4);
    R += mag[static_cast<std::size_t>(i) * 5 + 4] / std::max(1, C);
  }
  f.R = R;
  std::string noise = StrPrintf("%f\n", R);
  for (int i = 0; i < C; ++i) {
    noise += StrPrintf("\n%d\t", i);
    for (int m = 0; m < 4; ++m) {
      const double h = mag[static_cast<std::size_t>(i) * 5 + m];
      noise += StrPrintf("%f\t", h > 0 ? R / h : 0.0);
    }
  }
  if (!WriteNl("nl_darkfc.txt", darkText) || !WriteNl("nl_fcnoise.txt", noise)) return;
  f.nl2 = f.nl3 = 0;
  f.rawFlag = 0;
  const double initial = f.SRFit_ChiSq();
  f.SRFit_Clear();
  f.SRFit_AddParm(&f.nl3, "nl3", -1, 1, 0, -0.0002);
  const double mse = f.SRFit_Fit(30);
  DDE_Return =
      StrPrintf("Init MSE=%f, MSE=%f, nl2=%f\xB1%f, nl3=%f\xB1%f, S/N=%f", initial, mse, f.nl2,
                f.SRFit_ParmErrorByName("nl2"), f.nl3, f.SRFit_ParmErrorByName("nl3"), R);
  WriteNl("nl_fc_cor.txt", SumsTable(f, 0, 3));
}
