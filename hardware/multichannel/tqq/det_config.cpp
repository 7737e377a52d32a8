/*
 * Turns the hardware file's [RCE] entries into two global records: the detector description and
 * the channel table. Settings lead to pixel wavelengths, these to the pixels inside an array's
 * range, and those to channel entries, controller numbers and a single correction window. Three
 * numberings meet here: the pixel index from 0 within an array, the controller number, and the
 * channel index running across both arrays. Range and window tests use wavelengths without
 * WvlShift; only the channel table carries the shift.
 */
#include "hardware/multichannel/tqq/det_config.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "remote/dde_args.h"

RceDetConfig_Record RceDetConfig;
TqqChannelModel TqqChannels;

namespace {

// One row of the detector types: blank cells of the type table are -1 here
// and keep the defaults.
struct DetConfigTypeRow {
  const char* name;
  int pixCount1, pixOffset1, pixCount2, pixOffset2;
  double range1Lo, range1Hi, range2Lo, range2Hi;
  int nDet, actchannels;
  long ctr0, ctr1, ctr2;
  double scale1Numerator, scale2Numerator;  // over the row's actchannels; 0 none
};

constexpr DetConfigTypeRow kDetConfigTypes[] = {
    {"UV256", 256, -1, -1, -1, 2450, 7300, -1, -1, -1, -1, 9048, 33408, 8, 0, 0},
    {"CCD512+NIR128", 521, 113, 137, 49, 1920, 10000, 10000, 17000, 2, 825, 10725, 39600, 3, 0,
     142.25},
    {"CCD512B", 521, 113, 137, 49, 1920, 10000, -1, -1, -1, 825, 10725, 39600, 3, 0, 0},
    {"CCD512", 522, 267, -1, -1, 1920, 10000, -1, -1, -1, 825, 10725, 39600, 3, 0, 0},
    {"VIS256", 256, -1, -1, -1, 4000, 10000, -1, -1, -1, -1, 9048, 33408, 8, 0, 0},
    {"UV1024", 1024, -1, -1, -1, 2450, 9000, -1, -1, -1, 1029, 8918, 32928, 2, 0, 0},
    {"NIR128", 128, 4, -1, -1, 10000, 17000, -1, -1, -1, -1, 9048, 33408, 8, 133.25, 0},
    {"VIS256+NIR128", 256, -1, 128, 4, 4000, 10000, 10000, 17000, 2, 411, 8905, 32880, 5, 0,
     128 + 5.25},
    {"UV1024+NIR128", 1024, -1, 128, 4, 2450, 10000, 10000, 17000, 2, 1167, 10114, 37344, 2, 0,
     133.25},
};

// The polynomial runs over the pixel number from 1, and the factor 10 turns nm into Angstrom. The
// second part corrects by the distance x from 5000 Angstrom, in microns, so there d[1] to d[5]
// have no effect. At 6000 Angstrom x is 0.1, and d[1] = 0.01 alone adds 1 Angstrom.
long double DetConfigPixelWvl(const double (&c)[5], const double (&d)[6], int i) {
  const long double n = i + 1;
  const long double w =
      10.0L * (c[0] + d[0] + c[1] * n + c[2] * n * n + c[3] * n * n * n + c[4] * n * n * n * n);
  const long double x = w * 0.0001L - 0.5L;
  return w +
         1000.0L * x * (d[1] + d[2] * x + d[3] * x * x + d[4] * x * x * x + d[5] * x * x * x * x);
}

bool DetConfigSameText(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

using DetConfigPixelFn = long double (*)(int);

// The measurement pixels of one array: the first pixel at or above the low
// end, then on while the next pixel is at or below the high end, never past
// the last pixel. False when no pixel lies in the range.
bool DetConfigPixelRange(DetConfigPixelFn wvl, int count, const double (&range)[2], int& first,
                         int& last) {
  // Both scans rely on wavelengths rising with the index. For pixels at 2000, 2010, 2020 and 2030,
  // the range 2005 to 2025 gives 1 and 2, while 2011 to 2019 falls between two pixels and fails. A
  // count of 0 fails too.
  first = 0;
  while (first < count && wvl(first) < range[0]) ++first;
  if (first >= count || wvl(first) > range[1]) return false;
  last = first;
  while (last + 1 < count && wvl(last + 1) <= range[1]) ++last;
  return true;
}

// The first pixel index whose wavelength exceeds w, or -1.
int DetConfigFirstAbove(DetConfigPixelFn wvl, int count, double w) {
  for (int k = 0; k < count; ++k)
    if (wvl(k) > w) return k;
  return -1;
}

// A correction window [start, end] on one array: its ends in controller
// numbers (base + index), 0 where no pixel exceeds the wavelength.
void DetConfigWindow(DetConfigPixelFn wvl, int count, int base, double start, double end) {
  RceDetConfig_Record& r = RceDetConfig;
  const int k1 = DetConfigFirstAbove(wvl, count, start);
  const int k2 = DetConfigFirstAbove(wvl, count, end);
  r.firstCorrPix = k1 >= 0 ? base + k1 : 0;
  // k2 is the first pixel beyond the end, so the window stops one before it. With base 4 and
  // pixels at 2000, 2010, 2020 and 2030, the window 2005 to 2025 gives k1 = 1 and k2 = 3, hence
  // controller numbers 5 to 6 and a count of 2. Equal ends give last = first - 1, which counts as
  // 0.
  r.lastCorrPix = k2 >= 0 ? base + k2 - 1 : 0;
  r.corrCount = (r.firstCorrPix != 0 && r.lastCorrPix != 0)
                    ? std::max(0, r.lastCorrPix - r.firstCorrPix + 1)
                    : 0;
}

void DetConfigRangeFails(int array, const char* key, const double (&range)[2]) {
  char text[300];
  std::snprintf(text, sizeof text,
                "No pixel of detector array %d lies in the wavelength range %.1f to %.1f Angstrom "
                "('%s' in the [RCE] section of the Hardware.CNF file)",
                array, range[0], range[1], key);
  ShowErrorBox(text);
}

}  // namespace

// Reads the coefficients from the live record, so the result is meaningful only once WvlCal and
// WvlCor have been parsed.
long double TqqPixelWvl(int i) {
  return DetConfigPixelWvl(RceDetConfig.wvlCal1, RceDetConfig.wvlCor1, i);
}
long double TqqPixelWvl2(int i) {
  return DetConfigPixelWvl(RceDetConfig.wvlCal2, RceDetConfig.wvlCor2, i);
}

// Settings are laid over one another: fixed defaults, the detector type's row, the Frequency
// entry, remote arguments, then the remaining entries. Pixel ranges are derived only afterwards,
// because they need the final counts and polynomials. A return of 0 leaves in both records
// whatever was set up to that point.
int TqqDetConfig() {
  RceDetConfig_Record& r = RceDetConfig;
  TqqChannelModel& ch = TqqChannels;
  r.rceFlag = 0;
  r.corrCount = 0;
  const std::string type = HardwareCnfGet("Hardware", "type", "");
  if (DetConfigSameText(type, "RCE"))
    r.rceFlag = 1;
  else if (DetConfigSameText(type, "RPE"))
    r.rceFlag = 2;
  else
    return 1;

  HardwareCnfPutIfMissing("RCE", "Det", "UV256");
  r.nDet = 1;
  // Cleared first, because a blank cell in the type's row assigns nothing and a repeated call
  // would otherwise keep the previous detector's value.
  r.pixCount1 = r.pixCount2 = r.pixOffset1 = r.pixOffset2 = 0;
  r.pixScale1 = r.pixScale2 = 0.0;
  r.wvlRange1[0] = r.wvlRange1[1] = r.wvlRange2[0] = r.wvlRange2[1] = 0.0;
  ch.ptsperrev = 13;
  ch.actchannels = 261;

  const std::string det = HardwareCnfGet("RCE", "Det", "UV256");
  const DetConfigTypeRow* row = nullptr;
  for (const DetConfigTypeRow& t : kDetConfigTypes)
    if (DetConfigSameText(det, t.name)) row = &t;
  if (row == nullptr) {
    ShowErrorBox("Invalid 'Det' entry in the [RCE] section of the Hardware.CNF file");
    return 0;
  }
  if (row->pixCount1 >= 0) r.pixCount1 = row->pixCount1;
  if (row->pixOffset1 >= 0) r.pixOffset1 = row->pixOffset1;
  if (row->pixCount2 >= 0) r.pixCount2 = row->pixCount2;
  if (row->pixOffset2 >= 0) r.pixOffset2 = row->pixOffset2;
  if (row->range1Lo >= 0) r.wvlRange1[0] = row->range1Lo, r.wvlRange1[1] = row->range1Hi;
  if (row->range2Lo >= 0) r.wvlRange2[0] = row->range2Lo, r.wvlRange2[1] = row->range2Hi;
  if (row->nDet >= 0) r.nDet = row->nDet;
  if (row->actchannels >= 0) ch.actchannels = row->actchannels;
  r.ctr0 = row->ctr0;
  r.ctr1 = row->ctr1;
  r.ctr2 = row->ctr2;
  // Divided by the row's channel count, or by the default 261 where that cell is blank, before
  // Frequency or a remote argument can change it. For NIR128 this is 133.25 / 261, about 0.51.
  if (row->scale1Numerator != 0) r.pixScale1 = row->scale1Numerator / ch.actchannels;
  if (row->scale2Numerator != 0) r.pixScale2 = row->scale2Numerator / ch.actchannels;

  std::string v = HardwareCnfGet("RCE", "Frequency", "");
  // sscanf assigns only the leading values it can convert, so an empty or short entry leaves the
  // others at the row's values. The entries read below work the same way.
  std::sscanf(v.c_str(), "%d %d %ld %ld %ld", &ch.actchannels, &ch.ptsperrev, &r.ctr0, &r.ctr1,
              &r.ctr2);
  if (DDE_mode.load() != 0) {
    int n = 0;
    // When both arguments are given, nacquired is read last and wins.
    if (DDE_GetInt(n, "actchannels=")) ch.actchannels = n;
    if (DDE_GetInt(n, "nacquired=")) ch.actchannels = n;
    DDE_GetInt(ch.ptsperrev, "ptsperrev=");
    if (DDE_GetInt(n, "ctr0=")) r.ctr0 = n;
    if (DDE_GetInt(n, "ctr1=")) r.ctr1 = n;
    if (DDE_GetInt(n, "ctr2=")) r.ctr2 = n;
  }

  v = HardwareCnfGet("RCE", "AlignChannels", "4");
  std::sscanf(v.c_str(), "%d", &ch.align);
  v = HardwareCnfGet("RCE", "nDet", "");
  std::sscanf(v.c_str(), "%d", &r.nDet);
  v = HardwareCnfGet("RCE", "DetChan", "");
  std::sscanf(v.c_str(), "%d %d %lf", &r.pixCount1, &r.pixOffset1, &r.pixScale1);
  v = HardwareCnfGet("RCE", "DetChan2", "");
  std::sscanf(v.c_str(), "%d %d %lf", &r.pixCount2, &r.pixOffset2, &r.pixScale2);
  v = HardwareCnfGet("RCE", "WvlRange", "");
  std::sscanf(v.c_str(), "%lf %lf", &r.wvlRange1[0], &r.wvlRange1[1]);
  double* c = r.wvlCal1;
  v = HardwareCnfGet("RCE", "WvlCal", "");
  std::sscanf(v.c_str(), "%lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4]);
  double* d = r.wvlCor1;
  v = HardwareCnfGet("RCE", "WvlCor", "0 0 0 0 0 0");
  std::sscanf(v.c_str(), "%lf %lf %lf %lf %lf %lf", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
  v = HardwareCnfGet("RCE", "WvlRange2", "");
  std::sscanf(v.c_str(), "%lf %lf", &r.wvlRange2[0], &r.wvlRange2[1]);
  c = r.wvlCal2;
  v = HardwareCnfGet("RCE", "WvlCal2", "");
  std::sscanf(v.c_str(), "%lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4]);
  d = r.wvlCor2;
  v = HardwareCnfGet("RCE", "WvlCor2", "0 0 0 0 0 0");
  std::sscanf(v.c_str(), "%lf %lf %lf %lf %lf %lf", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
  double shift1 = 0, shift2 = 0;
  v = HardwareCnfGet("RCE", "WvlShift", "0");
  std::sscanf(v.c_str(), "%lf", &shift1);
  v = HardwareCnfGet("RCE", "WvlShift2", "0");
  std::sscanf(v.c_str(), "%lf", &shift2);

  // The pixel counts come from the file: a table of 1400 holds no more.
  if (r.pixCount1 < 0 || r.pixCount1 > kTqqMaxChannels || r.pixCount2 < 0 ||
      r.pixCount2 > kTqqMaxChannels) {
    ShowErrorBox(
        "Invalid pixel count in 'DetChan' or 'DetChan2' of the [RCE] section of the "
        "Hardware.CNF file");
    return 0;
  }
  int first = 0, last = 0;
  if (!DetConfigPixelRange(TqqPixelWvl, r.pixCount1, r.wvlRange1, first, last)) {
    DetConfigRangeFails(1, "WvlRange", r.wvlRange1);
    return 0;
  }
  int count = last - first + 1;
  int count2 = 0, first2 = 0, last2 = 0;
  // The second array takes part only when nDet is exactly 2; with another value array 1 supplies
  // all the measurement channels.
  if (r.nDet == 2 && !DetConfigPixelRange(TqqPixelWvl2, r.pixCount2, r.wvlRange2, first2, last2)) {
    DetConfigRangeFails(2, "WvlRange2", r.wvlRange2);
    return 0;
  }
  if (r.nDet == 2) count2 = last2 - first2 + 1;
  if (count + count2 + std::max(0, ch.align) > kTqqMaskChannels || ch.align < 0) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "The [RCE] section of the Hardware.CNF file gives %d measurement and %d "
                  "alignment channels; at most %d channels can be measured",
                  count + count2, ch.align, kTqqMaskChannels);
    ShowErrorBox(text);
    return 0;
  }

  // The fill leaves the alignment channels at wavelength 0. Channel entries start at index 1, and
  // a shift of 0.5 in WvlShift moves array 1 up by 5 Angstrom.
  ch.wvl.fill(0.0f);
  for (int j = first; j <= last; ++j)
    ch.wvl[static_cast<std::size_t>(j - first + 1)] =
        static_cast<float>(TqqPixelWvl(j) + 10.0L * shift1);
  r.firstPix1 = first + r.pixOffset1;
  r.lastPix1 = last + r.pixOffset1;
  ch.count = count;
  ch.count1 = count;
  if (r.nDet == 2) {
    for (int j = first2; j <= last2; ++j)
      ch.wvl[static_cast<std::size_t>(count + j - first2 + 1)] =
          static_cast<float>(TqqPixelWvl2(j) + 10.0L * shift2);
    // pixOffset2 counts from the end of array 1's used pixels, not from controller number 0. For
    // CCD512+NIR128 the base is 113 + 521 + 49 = 683. DCCorrect2 below must use the same sum.
    const int base = r.pixOffset1 + r.pixCount1 + r.pixOffset2;
    r.firstPix2 = first2 + base;
    r.lastPix2 = last2 + base;
    ch.count += count2;
  }
  ch.count2 = ch.count - ch.count1;
  ch.total = ch.count + ch.align;

  float sl[4] = {0, 0, 0, 0};
  v = HardwareCnfGet("RCE", "StrayLightCorrect", "0 0 0 0");
  std::sscanf(v.c_str(), "%f %f %f %f", &sl[0], &sl[1], &sl[2], &sl[3]);
  r.corrFactor = sl[0];
  r.firstCorrPix = r.lastCorrPix = 0;
  DetConfigWindow(TqqPixelWvl, r.pixCount1, r.pixOffset1, sl[2], sl[3]);
  r.firstCorrChan = 0;
  // Looks for the first channel above the second StrayLightCorrect value; when there is none,
  // firstCorrChan stays 0.
  for (int k = 0; k < ch.count; ++k)
    if (TqqChannelWvl(k) > sl[1]) {
      r.firstCorrChan = k;
      break;
    }
  float dc[2] = {0, 0};
  v = HardwareCnfGet("RCE", "DCCorrect", "0 0");
  std::sscanf(v.c_str(), "%f %f", &dc[0], &dc[1]);
  // There is only one correction window, so a nonzero DCCorrect start replaces the stray-light
  // one, and DCCorrect2 in turn replaces both.
  if (dc[0] != 0) {
    r.corrFactor = -1;
    DetConfigWindow(TqqPixelWvl, r.pixCount1, r.pixOffset1, dc[0], dc[1]);
    r.firstCorrChan = 0;
  }
  // Cleared so that a DCCorrect2 entry that does not parse cannot reuse the DCCorrect window.
  dc[0] = dc[1] = 0;
  v = HardwareCnfGet("RCE", "DCCorrect2", "0 0");
  std::sscanf(v.c_str(), "%f %f", &dc[0], &dc[1]);
  if (dc[0] != 0) {
    r.corrFactor = -1;
    DetConfigWindow(TqqPixelWvl2, r.pixCount2, r.pixOffset1 + r.pixCount1 + r.pixOffset2, dc[0],
                    dc[1]);
    r.firstCorrChan = ch.count1;
  }
  // The dark-offset rows hold every channel and correction pixel.
  if (ch.total + r.corrCount > kTqqMaxChannels) {
    ShowErrorBox(
        "The correction window of the [RCE] section of the Hardware.CNF file holds more "
        "pixels than the channel tables");
    // A total of 1360 channels leaves room for 40 correction pixels; beyond that the window is
    // dropped.
    r.corrCount = 0;
    return 0;
  }
  return 1;
}

// The static values are not all zero: count returns to 100, actchannels to 261 and ptsperrev to
// 13.
void ResetTqqDetConfig() {
  RceDetConfig = RceDetConfig_Record{};
  TqqChannels = TqqChannelModel{};
}
