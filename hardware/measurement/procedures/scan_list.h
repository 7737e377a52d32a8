// The scan list: the points of one measurement as the product of four lists
// (wavelengths, angles of incidence, polarizer angles and sample positions).
// A scan sets the lists, builds the product, lets the monochromator assign
// a grating to every wavelength, validates the points, sorts them into the
// order of measurement with numbered scan groups, and walks through them
// with a cursor that tells for each point which of its coordinates changed
// since the previous one, so that the scan moves only what must move.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kScanPointsMax = 1000000;  // points and X/Y/Z entries
inline constexpr int kScanAxisMax = 50000;      // wavelengths, angles, polarizer angles

struct ScanWvlEntry {
  float WvlDisplay = 5000.0f;  // in the spectral display unit
  float WvlAngstrom = 0.0f;
  // Grating number, or -1 not assignable, -2 outside the chosen grating,
  // -3 outside the monochromator, -4 in a skip range.
  std::int32_t grat = 1;
  std::int32_t GratKey = 0;  // the monochromator's order key (same codes)
  std::int32_t wvlsel = 1;
  std::int32_t WvlFlag = 0;  // in the purge-required window
};
static_assert(sizeof(ScanWvlEntry) == 24);

struct ScanPoint {
  std::int32_t xyz = 0, wvl = 0, ang = 0, pol = 0;
  std::int32_t spare = 0;
  std::int32_t scan = 0;
  std::int32_t valid = 1, sel = 1, done = 0;
};
static_assert(sizeof(ScanPoint) == 36);

struct ScanXYZEntry {
  float xset = 0, yset = 0, zset = 0;
  float xsort = 0, ysort = 0, zsort = 0;
  float xsave = 0, ysave = 0, zsave = 0;
};
static_assert(sizeof(ScanXYZEntry) == 36);

class ScanList {
 public:
  ScanList();
  ~ScanList();
  ScanList(const ScanList&) = delete;
  ScanList& operator=(const ScanList&) = delete;

  void ScanList_AllocPtList(int n);
  void ScanList_AllocWvlList(int n);
  void ScanList_AllocAngList(int n);
  void ScanList_AllocPolList(int n);
  void ScanList_AllocXYZList(int n);
  void ScanList_Reset();
  void ScanList_FreeAll();

  int ScanList_SetAngRange(float start, float end, float step);
  int ScanList_SetPolRange(float start, float end, float step);
  int ScanList_SetWvlRange(float start, float end, float step);  // display unit
  int ScanList_SetWvlList(int count, const double* angstrom);
  int ScanList_SetXYZGrid(float x0, float x1, float dx, float y0, float y1, float dy, float z0,
                          float z1, float dz);
  int ScanList_SetXYZList(int count, const ScanXYZEntry* entries);
  // 0; 1 no wavelength list; 2 an empty one.
  int ScanList_SkipWvlRange(double min, double max);

  // PtCount, or -1 when a list is missing.
  int ScanList_Build();
  // Points that will not be measured; 1 no points; 2 no wavelengths.
  int ScanList_Validate();
  // 0; -1 no points; -2 PtCount < 1.
  int ScanList_Sort(const int keys[8]);
  int ScanList_SortNumberScans(const int keys[8]);
  // 0; -1 ActiveCount < 1; -2 no points.
  int ScanList_Rewind();
  int ScanList_Restart();
  int Scan_SplitScanNext();
  int ScanList_MarkDone();
  int ScanList_NextFlagged();

  int ScanList_GetWvl(double* display, double* angstrom, int* grat) const;
  int ScanList_GetAng(double* angle) const;
  int ScanList_GetPol(double* pol) const;
  int ScanList_GetXYZ(double* xset, double* yset, double* zset, double* xsave, double* ysave,
                      double* zsave) const;
  int ScanList_GetScanChanged(int* flag) const;
  int ScanList_GetFlagged() const { return Flagged; }
  // To the diagnose log; flag bit 1 also to the message log.
  void ScanList_DLog(int flags) const;

  std::vector<ScanPoint> ScanPtList;
  std::vector<float> ScanPolList;
  std::vector<float> ScanAngList;
  std::vector<ScanWvlEntry> ScanWvlList;
  std::vector<ScanXYZEntry> ScanXYZList;
  int PtCount = 0, WvlCount = 0, AngCount = 0, PolCount = 0, XYZCount = 0;
  int GridCountX = 0, GridCountY = 0, GridCountZ = 0;
  int ActiveCount = 0;
  int FlaggedCount = 0;
  int Cursor = -1;
  int FirstPoint = 0, AngChanged = 0, WvlChanged = 0, PolChanged = 0, XYZChanged = 0;
  int ScanChanged = 0, GratingChanged = 0, Flagged = 0;
  int LookAhead = 0;
  std::string Message;  // at most 1999 characters
  int SortKeys[8] = {};

 private:
  int SetFloatRange(std::vector<float>& list, int& count, const char* name, float start, float end,
                    float step);
  int KeysCompare(const ScanPoint& a, const ScanPoint& b) const;
  void AssignGratings();
  int LookAheadSkipped = 0;  // the look-ahead passed points: the next step notes a skip
};

// The one list of the program.
extern ScanList GlobalScanList;
// The wavelength sort direction (remote scan options, R&T scan).
extern int WvlSortDescending;

// The remote X/Y/Z list of "ScanListXYZ": its entries, capacity and use.
extern std::vector<ScanXYZEntry> DDE_ScanXYZList;
extern int ScanListXYZmax, ScanListXYZnum;
void DDE_ScanXYZList_Alloc(int n);

// The count of a range list: start, start + step, ... up to the end moved
// outward by tol, at most kScanAxisMax; a step of 0 counts one value.
int ScanRangeCount(float start, float end, float step, double tol);
