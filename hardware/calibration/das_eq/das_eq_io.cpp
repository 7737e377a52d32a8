/*
 * Saves the calibration's gain points as text files and its point list as a table stream. Each
 * file's text is built in memory and goes through DasEqIoWrite, which replaces the target only
 * when Commit succeeds. DasEq_vCDE_io derives the common base name, writes the diagnostic ".bin"
 * first if asked for, then one file per flag bit, and stops at the first that fails.
 */
#include "hardware/calibration/das_eq/das_eq_io.h"

#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/tab_stream.h"
#include "hardware/acquisition/das_eq_func.h"
#include "hardware/calibration/das_eq/cal_data_set.h"
#include "platform/atomic_file.h"

namespace {

// The point list as table text.
std::string DasEqIoListText() {
  TabStreamOut_Class out;
  DasEqCDE_XchgList(DasCalPoints(), out);
  std::string text;
  out.TabStream_TakeText(text);
  return text;
}

// Writes text to path whole or not at all; an append keeps what was there.
bool DasEqIoWrite(const std::string& path, const std::string& text, bool append, bool dataKind,
                  std::string* error) {
  std::string body = text;
  // The atomic file is written as a whole, so appending means reading the old content and writing
  // it back in front of the new text. A file that does not exist yet simply contributes nothing.
  if (append) {
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::string old;
      char buf[4096];
      for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) old.append(buf, n);
      std::fclose(f);
      body = old + text;
    }
  }
  std::unique_ptr<platform::AtomicFile> file;
  if (dataKind) {
    file = OpenSave(path, SaveKind::kData, "wb", *error);
  } else {
    // Under remote control the path must pass the remote write rule and links are refused; a local
    // save follows links.
    if (DDE_mode.load() != 0 && !RemoteWriteAllowed(path, *error)) return false;
    file = platform::AtomicFile::Create(path, "wb",
                                        DDE_mode.load() != 0 ? platform::AtomicFile::Links::kRefuse
                                                             : platform::AtomicFile::Links::kFollow,
                                        *error);
  }
  if (file == nullptr) return false;
  // A short write returns before Commit, so the partial text does not become the file.
  if (std::fwrite(body.data(), 1, body.size(), file->stream()) != body.size()) {
    *error = StrPrintf("Could not write file: <%s>", path.c_str());
    return false;
  }
  return file->Commit(*error);
}

}  // namespace

bool DasEq_WriteBin(const std::string& path, std::string* error) {
  return DasEqIoWrite(path, DasEqIoListText(), false, false, error);
}

int DasEq_vCDE_io(DasEqComp& comp, const std::string& name, const char* mode, int flags) {
  // The name up to the first "." of its file name: a dot in a folder's
  // name does not cut the path.
  const std::size_t slash = name.find_last_of('/');
  // "/data.d/run.a.dat" gives the base "/data.d/run"; without a dot in the file name the whole
  // name is kept.
  const std::size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
  const std::string base = name.substr(0, dot);
  const char* const kSuffix[4] = {"_exp.dat", "_gen.dat", "_exp2.dat", "_sim.dat"};
  const std::string line = StrPrintf("DasEq save data, %s, %s%s, %s%s", base.c_str(), base.c_str(),
                                     kSuffix[0], base.c_str(), kSuffix[1]);
  LogMessageS(line);
  const bool diag = CalibDiagLevel().load() != 0;
  if (diag) {
    LogDiagnoseS(line);
    const std::string text = DasEqIoListText();
    LogDiagnoseS("DasEq_vCDE_io(stout):\n" + text + "\nDONE: DasEq_vCDE_io(stout):\n");
    std::string error;
    // A ".bin" that cannot be written leaves no file; the save goes on.
    if (!DasEq_WriteBin(base + ".bin", &error)) LogMessageS(error);
  }
  std::string stamp;
  TimeStamp24S(stamp);
  const std::string header = StrPrintf(
      "DasEq %s, Mag=%.6f, Ph=%.4f\nDRUXmethodata[%s,EllipsometerType=1]\nOriginal[DasEq]\num\n",
      stamp.c_str(), comp.Mag0, comp.As0, DDE_Args.c_str());
  // Only the first letter of mode counts, and a null mode rewrites. An append adds a complete
  // block, header included.
  const bool append = mode != nullptr && mode[0] == 'a';
  for (int k = 0; k < 4; ++k) {
    // Bit k selects suffix k: flags 5 writes "_exp.dat" and "_exp2.dat".
    if ((flags & (1 << k)) == 0) continue;
    std::string body = header;
    for (const DasEqGainPoint& p : DasEqGainPoints()) {
      // "_exp2.dat" lists the level multiplied by the gain: level 0.5 at gain 4 appears as 2.0
      // there and as 0.5 in the others. Files 0 and 2 carry the measured pair, 1 and 3 the
      // reference pair.
      const double level = k == 2 ? p.gain * p.level : p.level;
      const bool measured = k == 0 || k == 2;
      body += StrPrintf(
          "E %.5f \t%.1f \t%.8f \t%.8f \t%.8f \t%.8f \t%d\n", level, static_cast<double>(p.gain),
          static_cast<double>(measured ? p.magnitude : p.refMagnitude),
          static_cast<double>(measured ? p.phase : p.refPhase), static_cast<double>(p.magSigma),
          static_cast<double>(p.phaseSigma), p.gainIndex);
    }
    const std::string path = base + kSuffix[k];
    std::string error;
    if (!DasEqIoWrite(path, body, append, true, &error)) {
      ShowErrorBoxS(error.empty() ? StrPrintf("Could not open file: <%s>", path.c_str()) : error);
      return 0;
    }
  }
  return 1;
}
