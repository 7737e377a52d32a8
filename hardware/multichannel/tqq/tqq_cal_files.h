// The multichannel calibration files in the program folder: the dark
// offsets ("rce-dc.cnf", or the multi-revolution store "multirevdcoffset"),
// the rotating-compensator calibration ("rce-cal.cnf" with the per-channel
// "rce-comp.cnf" in format 4 or 2), the file configuration's "tqq-cal.cnf",
// and the table logs of the calibration fit. Every failure is a message and
// leaves the generator's constants as they were (a missing "rce-comp.cnf"
// resets them to "not calibrated": Attn -90, the rest 0).
#pragma once

#include <string>
#include <vector>

#include "hardware/multichannel/tqq/tqq_multirev.h"

// The acquisition path ([Hardware] "IntrNum", read by the hardware
// initialisation): -1 multi-revolution, -2 refused, else the card's interrupt.
extern int TqqIntrNum;
// The maximum gain number ([Hardware] "MaxGainNum", read by the hardware
// initialisation): the rows of the dark-offset file. The table has 10 rows;
// a larger number is taken as 10.
extern int TqqMaxGainNum;

// The multi-revolution record (its dark offsets: tqq_multirev.h).

// The store "<folder><name>.cal": -1 when the object is not set up, -2 when
// the file cannot be opened (or, reading, is not a whole store), else 0.
int MultiRevDcOffsetRead(const std::string& folder, const char* name);
int MultiRevDcOffsetWrite(const std::string& folder, const char* name);

void RceDcOffset_Read();
void RceDcOffset_Write();
// Reads the calibration of the configuration in force; always 0.
int TqqCalRead();
// Appends one line to "<program folder><table>.txt", made with its column
// titles when missing.
void TqqLogTableLine(const char* table, const char* titles, const char* text);

// Back to the start (tests).
void ResetTqqCalFiles();
