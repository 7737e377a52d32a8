/*
 * Turns the generator's calibration points into a text file and back. Writing builds the complete
 * text in memory, two header lines and then a line per point, and replaces the file in one commit.
 * Reading splits the lines into numbers, checks them and collects the points in a local list; the
 * generator's points and PointCount change only after the whole file has passed. Writer and reader
 * must agree on the column order and on the polarizer offset in the header, because the azimuths
 * are stored relative to it.
 */
#include "hardware/calibration/das_eq/cal_data_file.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "hardware/psg/psg_fitter.h"
#include "platform/atomic_file.h"

namespace {

// The 12 values, 6 zeros and 17 formatted fields of CalFileLine make 35. A column added there
// needs this count and the column numbers in CalDataFile_Read changed with it.
constexpr int kCalFileFields = 35;

std::string CalFileLine(const CalPoint& p, double ps) {
  const double v[] = {p.wvl,
                      p.pol - ps,
                      p.AlphaMeas,
                      p.BetaMeas,
                      p.dAlpha,
                      p.dBeta,
                      p.az,
                      p.el,
                      p.AlphaGen,
                      p.BetaGen,
                      p.AlphaMeas - p.AlphaGen,
                      p.BetaMeas - p.BetaGen};
  std::string line;
  for (double x : v) line += StrPrintf("%.5f \t", x);
  // Columns 13 to 18 are zeros that the reader does not use; they keep the gain at column 19.
  for (int k = 0; k < 6; ++k) line += StrPrintf("%.5f \t", 0.0);
  // The slits and the angle of incidence keep one decimal, so an angle of 65.04 comes back as
  // 65.0. The two times are stored as their mean, which the reader gives to both.
  line += StrPrintf(
      "%.0f \t%.1f \t%.5f \t%d \t%d \t%.1f \t%d \t%d \t%.1f \t%d \t%d \t%d \t%d \t%d "
      "\t%.5f \t%.5f \t%.5f\n",
      p.gains.gain, p.slit1, p.DcLevel, p.Detector, p.Slot, p.slit2, p.StateWord, p.grating, p.ang,
      p.RetarderFlag, p.revs, static_cast<int>((p.time1 + p.time2) / 2), 0, 0, p.DcPhase, p.pw1,
      p.pw2);
  return line;
}

// The fields of a point line; false when a field is not a number.
bool CalFileFields(const std::string& line, std::vector<double>* out) {
  std::istringstream in(line);
  out->clear();
  for (std::string w; in >> w;) {
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    if (end == w.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    out->push_back(v);
  }
  return true;
}

// A header block's first line: the date text, not a number.
bool CalFileHeaderStart(const std::string& line) {
  // strtod leaves end at the start of the word when it finds no number. The date text must
  // therefore not begin like a number, or an appended header would be judged as a point line.
  std::istringstream in(line);
  std::string w;
  if (!(in >> w)) return false;
  char* end = nullptr;
  std::strtod(w.c_str(), &end);
  return end == w.c_str();
}

}  // namespace

int CalDataFile_Write(PSG_Class& psg, const std::string& name, const char* mode) {
  std::string stamp;
  TimeStamp24S(stamp);
  std::string body = StrPrintf("%s, Ps=%g\n%s\n", stamp.c_str(), psg.Polarizer.ps,
                               DDE_mode.load() != 0 ? DDE_Args.c_str() : "Not DDE mode");
  for (int i = 0; i < psg.PointCount && static_cast<std::size_t>(i) < psg.CalPoints.Size(); ++i)
    body += CalFileLine(psg.CalPoints[static_cast<std::size_t>(i)], psg.Polarizer.ps);
  if (mode != nullptr && mode[0] == 'a') {
    // Appending puts the old contents in front of the new block and rewrites everything, so the
    // commit is still all or nothing. When no old file can be opened, the new block stands alone.
    std::ifstream old(name, std::ios::binary);
    if (old) body = std::string(std::istreambuf_iterator<char>(old), {}) + body;
  }
  std::string error;
  if (DDE_mode.load() != 0 && !RemoteWriteAllowed(name, error)) {
    ShowErrorBoxS(error);
    return -1;
  }
  auto file =
      platform::AtomicFile::Create(name, "wb",
                                   DDE_mode.load() != 0 ? platform::AtomicFile::Links::kRefuse
                                                        : platform::AtomicFile::Links::kFollow,
                                   error);
  if (file == nullptr || std::fwrite(body.data(), 1, body.size(), file->stream()) != body.size() ||
      !file->Commit(error)) {
    ShowErrorBoxS(StrPrintf("Could not open file: <%s>", name.c_str()));
    return -1;
  }
  return 0;
}

int CalDataFile_Read(PSG_Class& psg, const std::string& name, int type, double angle) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    ShowErrorBoxS(StrPrintf("Could not open file: <%s>", name.c_str()));
    return 0;
  }
  // Read whole first: a bad line or too many points leaves the points
  // held before.
  std::vector<CalPoint> read;
  std::vector<double> f;
  std::string line;
  int number = 0, header = 2;
  // The azimuths are stored against the polarizer offset of their block's
  // header: that offset gives the positions back, so that a file read
  // after Ps changed still holds the positions that were measured.
  double blockPs = psg.Polarizer.ps;
  // With Ps=1.5 a position of 45 is stored as 43.5; adding the header's 1.5 gives 45 again even if
  // the polarizer's ps is 2 by now. A header without a readable offset falls back to the present
  // ps, not to that of the block before.
  auto headerPs = [&blockPs, &psg](const std::string& first) {
    blockPs = psg.Polarizer.ps;
    const std::size_t at = first.rfind(", Ps=");
    if (at == std::string::npos) return;
    char* end = nullptr;
    const double v = std::strtod(first.c_str() + at + 5, &end);
    if (end != first.c_str() + at + 5 && std::isfinite(v)) blockPs = v;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header > 0) {
      if (header == 2) headerPs(line);
      --header;
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (CalFileHeaderStart(line)) {  // an appended block's two header lines
      headerPs(line);
      header = 1;
      continue;
    }
    if (!CalFileFields(line, &f) || f.size() < 12 || f.size() > kCalFileFields) {
      ShowErrorBoxS(StrPrintf("File <%s>: line %d is not a calibration point; nothing was loaded.",
                              name.c_str(), number));
      return 0;
    }
    // Short lines are padded with a marker so that at(), which counts columns from 1, can tell a
    // missing column from a stored 0. A line of 12 numbers thus gets detector 0, slot 0, 5
    // revolutions and the default angle.
    f.resize(kCalFileFields, -1e300);
    auto at = [&](int col, double def) { return f[col - 1] == -1e300 ? def : f[col - 1]; };
    CalPoint p;
    p.wvl = at(1, 0);
    p.pol = at(2, 0) + blockPs;
    p.AlphaMeas = at(3, 0), p.BetaMeas = at(4, 0), p.dAlpha = at(5, 0), p.dBeta = at(6, 0);
    p.az = at(7, 0), p.el = at(8, 0), p.AlphaGen = at(9, 0), p.BetaGen = at(10, 0);
    p.gains.gain = at(19, 0), p.slit1 = at(20, 0), p.DcLevel = at(21, 0);
    // The fits index their detector's and slot's tables by these: a point
    // outside them would be fitted against no table at all.
    const double det = at(22, 0), slot = at(23, 0);
    // The range is tested on the doubles, before the casts, so a huge value cannot overflow an
    // int. Fractions are cut off afterwards: 0.7 passes and becomes 0.
    if (!(det >= 0 && det < kPsgDetectors) || !(slot >= 0 && slot < kPsgSlots)) {
      ShowErrorBoxS(
          StrPrintf("File <%s>: line %d names detector %g and Psi/Delta slot %g (0 to "
                    "%d and 0 to %d); nothing was loaded.",
                    name.c_str(), number, det, slot, kPsgDetectors - 1, kPsgSlots - 1));
      return 0;
    }
    p.Detector = static_cast<int>(det), p.Slot = static_cast<int>(slot);
    p.slit2 = at(24, 0), p.StateWord = static_cast<int>(at(25, 0));
    p.grating = static_cast<int>(at(26, 0));
    p.ang = at(27, -999);
    if (p.ang == -999) p.ang = (type == 18 && p.Detector != p.Slot) ? 90 : angle;
    const int flag = static_cast<int>(at(28, -1));
    // Without a stored flag the retarder is taken as present when the azimuth and ellipticity
    // sizes add up to more than 0.6: 0.4 and -0.3 give 0.7 and so 1.
    p.RetarderFlag = flag >= 0 ? flag : (std::fabs(p.el) + std::fabs(p.az) > 0.6 ? 1 : 0);
    p.revs = static_cast<int>(at(29, 5));
    p.time1 = p.time2 = at(30, 0);
    p.DcPhase = at(33, 0), p.pw1 = at(34, 0), p.pw2 = at(35, 0);
    p.Index = static_cast<int>(read.size());
    read.push_back(p);
  }
  const int limit = std::min(psg.MaxPoints, 100000);
  const int count = static_cast<int>(read.size());
  if (count > limit) {
    ShowErrorBoxS(StrPrintf("File <%s>: Too many points: N=%d, VCCD=%d, VMCPAM=%d", name.c_str(),
                            count, static_cast<int>(psg.CalPoints.Size()), limit));
    return 0;
  }
  if (static_cast<int>(psg.CalPoints.Size()) < count + 2 &&
      psg.PSGCalc_AllocStorage(count, psg.SetsPerPoint) != 0) {
    ShowErrorBoxS(StrPrintf("File <%s>: Too many points: N=%d, VCCD=%d, VMCPAM=%d", name.c_str(),
                            count, static_cast<int>(psg.CalPoints.Size()), limit));
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    psg.CalPoints[static_cast<std::size_t>(i)] = read[static_cast<std::size_t>(i)];
    if (static_cast<std::size_t>(i) < psg.SavedCalPoints.Size())
      psg.SavedCalPoints[static_cast<std::size_t>(i)] = read[static_cast<std::size_t>(i)];
  }
  // A file with headers but no point lines also ends here: PointCount becomes 0 and no error box
  // is shown.
  psg.PointCount = count;
  return count;
}
