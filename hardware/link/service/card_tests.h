// The service tests of the plug-in cards behind the controller, through the
// port-byte commands: a pair of 24-bit digital I/O cards wired port to port
// (IoCardTest) and an analog input card checked with a digital I/O card that
// drives a test voltage source and the input multiplexer (AdCardTest). Each
// writes its report into the program folder ("io_cardtest.log",
// "ad_cardtest.log") and goes on to the end after a defect. The remote
// commands "io_cardtest" and "ad_cardtest".
#pragma once
#include <string>

// 0 passed, 1 failed (a fuse missing, a pattern or reading wrong, an
// address refused), -1 the report could not be created (nothing tested).
int IoCardTest(int card1, int card2);
int AdCardTest(int ad_card, int io_card);

// The gain of index 0..15 and the code written to the card for it.
int AdGain(int index);
int AdGainCode(int index);

void DDE_IoCardTest();
void DDE_AdCardTest();
