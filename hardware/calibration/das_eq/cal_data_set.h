// The point records of the DAS calibration: one `CalDataSet` per measured
// slit and gain, the statistics over time of its repeated acquisitions. The
// same record is the equalisation's calibration data element (`DasEqCDE`)
// in the table-stream file ".bin" that a later run can reanalyse.
#pragma once

#include <cstdint>
#include <vector>

#include "core/running_stats.h"
#include "hardware/acquisition/raw_point.h"

class TabStream_Class;

struct CalDataSet {
  RawPoint raw;                     // the representative measurement
  double t0 = 0;                    // time origin of the statistics (ms)
  int32_t grp = 0;                  // the measured series ("slitgroupid" in the file)
  int32_t ok = 1;                   // 1: accepted, takes part in the fits
  FourierTimeStats_Class coef;      // normalised main pair, with the corrected pair ("fcn")
  FourierTimeStats_Class dc;        // the DC entry with (1, 0) ("fcn_dc")
  FourierTimeStats_Class rawStats;  // raw main pair, with the corrected pair ("fcn_raw")
  std::vector<FourierTimeStats_Class> harm;  // one block per harmonic ("vfcd")
  RunningStats_Class perAD{.mode = 1};       // percent of the A/D full scale over time
  RunningStats_Class perDET{.mode = 1};      // percent of the detector full scale over time
  int32_t oload = 0;                         // an acquisition of the record overloaded
  double time1 = 0, time2 = 0;               // first and last acquisition after t0 (s)
};
using DasEqCDE = CalDataSet;

// The record started from a raw point: its copy, t0, the group, one block
// per harmonic of the point, every statistic empty.
void CalDataSet_Init(CalDataSet& r, const RawPoint& p, double t0, int grp);
// One acquisition (the raw point) added at its mid time after t0.
void CalDataSet_Add(CalDataSet& r, const RawPoint& p);
// The acquisitions in the record.
inline int CalDataSet_Count(const CalDataSet& r) { return r.coef.num; }
// Mean (plain), deviation about the time line and slope per 1000 s.
inline double StatMean(const RunningStats_Class& s) { return s.xave_tc; }
inline double StatDev(const RunningStats_Class& s) { return s.sigx; }

void CalDataSet_Copy(CalDataSet& to, const CalDataSet& from);

// The table-stream form: the names row of one element, its values (the
// stream's direction decides), and the whole list ("[vCDE", "{num", the
// names row, one "{" group per element).
int DasEqCDE_WriteNames(CalDataSet& e, TabStream_Class& s);
int DasEqCDE_Xchg(CalDataSet& e, TabStream_Class& s);
int DasEqCDE_XchgList(std::vector<CalDataSet>& list, TabStream_Class& s);

// The DAS calibration's one point list.
std::vector<CalDataSet>& DasCalPoints();
