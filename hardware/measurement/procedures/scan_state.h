// The scans' shared state that the remote options, the method lines and
// the recording read and write: the options of the running scan and the
// purge and baseline results of the last ones.
#pragma once
#include "hardware/motion/loadlock/load_lock.h"  // VuvLevel, VuvWvl
#include <cstdint>

// Options of the ellipsometric scan read from a remote command.
extern int RecordRetarderPairs;             // record the retarder's point pairs
extern int RecordIntensities;               // record the detector intensities
extern double RTAngExit;                    // exit angle of the scans, degrees (-90 .. 90)
extern double AngOffsetDet, AngOffsetSamp;  // detector-arm and sample-stage offsets
extern int AppendToData;                    // keep the points of the set
extern int CycleCount;                      // dynamic scan cycles so far
extern int WvlListReverse;                  // measure the list from its end
extern int GraphUpdateCycles;               // refresh the graph every n points
extern int RTTiltMap;                       // map the sample tilt (R&T)
extern int MapXY, MapRT, MapList;           // the kind of map of the last scan options

// The purge check of the last scan: verified or forced, at which level and
// wavelength (-1 before a test).
extern int VuvVerified, VuvForced;
extern double PurgeWvl, PurgeTarget;  // where and to what the purge is tested

// How the stored R&T baseline was taken: on the sample or not, at which
// angle, at a fixed X-Y position or not, and where.
extern int BaselineSample, BaselineSampleXY;
extern double BaselineSampleAng, BaselineSampleX, BaselineSampleY;

// The auto-save clock: TickMs of the last save (or of the scan's start).
extern std::uint32_t AutoSaveTick;

// The ellipsometric scan's flags and ticks (TickMs values).
extern int RTReport;     // publish every status text as dynamic data
extern int ScanCounter;  // scans started since the program started
// The time base of dynamic and time-marked data; it outlives the scan, so a
// later scan can continue its time stamps.
extern std::uint32_t DynStartTick;
extern int DynStartValid;
extern std::uint32_t ScanStartTick, PassStartTick;  // the scan's and the pass's start
extern std::uint32_t PointStartTick, PointEndTick;  // around the last one-point measurement
extern int DynamicFit;                              // fit every cycle of a dynamic scan
extern int PointDelay;                              // wait 200 ms before every point

// Everything above back to its start (tests).
void ScanState_ResetForTests();
