// The remote command "counterset": shifts or sets the three step counters
// of the controller's ramp motors (counter 0, counters 1 and 2) and reports
// the values in force and the configured ones. A counter takes its new
// value only once the controller has accepted the command that sets it.
#pragma once

// The two controller commands: 0 when the controller accepted, -1 when it
// did not (no reply, lost link, another status).
int Hard_SET_COUNTER0(int value, int previous, int steps, int delay);
int Hard_SET_COUNTER2(int value1, int previous1, int value2, int previous2, int steps, int delay);

// "counterset": the spectroscopic family's HardCounterSetDRUX.
void HardCounterSet();
void HardCounterSetDRUX();
// "counterset" of the multichannel family: its three timing counters.
void HardCounterSetTQQ();
// "hardsignal(stopmotor)" of the multichannel family: counter 0 set to 0
// stops the rotating element; "OK", or the error when the controller did not
// accept it (the motors-running flag then stays).
void TqqStopMotor();
