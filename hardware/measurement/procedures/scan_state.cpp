/*
 * Defines the process-wide variables through which scan options, purge and baseline results and
 * timing are shared. The initial values here and those in the reset function must stay in step, so
 * a new variable needs an entry in both.
 */
#include "hardware/measurement/procedures/scan_state.h"

int RecordRetarderPairs = 0, RecordIntensities = 0;
double RTAngExit = 0;
double AngOffsetDet = 0, AngOffsetSamp = 0;
int AppendToData = 0;
int CycleCount = 0;
int WvlListReverse = 0;
int GraphUpdateCycles = 1;
int RTTiltMap = 0;
int MapXY = 0, MapRT = 0, MapList = 0;
int VuvVerified = 0, VuvForced = 0;
double PurgeWvl = 0, PurgeTarget = 0;
int BaselineSample = 0, BaselineSampleXY = 0;
double BaselineSampleAng = 0, BaselineSampleX = 0, BaselineSampleY = 0;
std::uint32_t AutoSaveTick = 0;
int RTReport = 0, ScanCounter = 0;
std::uint32_t DynStartTick = 0;
int DynStartValid = 0;
std::uint32_t ScanStartTick = 0, PassStartTick = 0, PointStartTick = 0, PointEndTick = 0;
int DynamicFit = 0, PointDelay = 0;

// Also resets VuvLevel and VuvWvl, which are declared with the load lock and not defined here.
void ScanState_ResetForTests() {
  RecordRetarderPairs = RecordIntensities = 0;
  RTAngExit = AngOffsetDet = AngOffsetSamp = 0;
  AppendToData = CycleCount = WvlListReverse = RTTiltMap = 0;
  // Kept out of the zero chains because its starting value is 1.
  GraphUpdateCycles = 1;
  MapXY = MapRT = MapList = 0;
  VuvVerified = VuvForced = 0;
  // -1 marks a purge not yet tested, since 0 could be mistaken for a reading.
  VuvLevel = VuvWvl = -1.0;
  PurgeWvl = PurgeTarget = 0;
  BaselineSample = BaselineSampleXY = 0;
  BaselineSampleAng = BaselineSampleX = BaselineSampleY = 0;
  AutoSaveTick = 0;
  RTReport = ScanCounter = DynStartValid = DynamicFit = PointDelay = 0;
  DynStartTick = ScanStartTick = PassStartTick = PointStartTick = PointEndTick = 0;
}
