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
double VuvLevel = -1.0, VuvWvl = -1.0;
double PurgeWvl = 0, PurgeTarget = 0;
int BaselineSample = 0, BaselineSampleXY = 0;
double BaselineSampleAng = 0, BaselineSampleX = 0, BaselineSampleY = 0;
std::uint32_t AutoSaveTick = 0;

void ScanState_ResetForTests() {
  RecordRetarderPairs = RecordIntensities = 0;
  RTAngExit = AngOffsetDet = AngOffsetSamp = 0;
  AppendToData = CycleCount = WvlListReverse = RTTiltMap = 0;
  GraphUpdateCycles = 1;
  MapXY = MapRT = MapList = 0;
  VuvVerified = VuvForced = 0;
  VuvLevel = VuvWvl = -1.0;
  PurgeWvl = PurgeTarget = 0;
  BaselineSample = BaselineSampleXY = 0;
  BaselineSampleAng = BaselineSampleX = BaselineSampleY = 0;
  AutoSaveTick = 0;
}
