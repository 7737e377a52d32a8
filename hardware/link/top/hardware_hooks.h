// Hardware services used from several places: the detector gain and the
// read-back of the motor positions at initialisation.
#pragma once

// A command of the code alone (the code also as its only word) with a
// 2-byte reply; the send's result.
int SendBareCommand(int code, int timeout_ms);
// index < 0: 1 at once, nothing sent. Offline: 1. Else controller command
// 0xB003 (the spectroscopic family's 0, then the index); 1.
int SetGainIndex(int index);
// When the spectroscopic motor file state is 0, the stored calibration and
// positions are read back (DruxGetCal 0).
void MotorFileRestore();
