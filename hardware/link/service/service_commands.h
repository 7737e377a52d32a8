// The controller's service commands of the remote language: "dmalist",
// "multipackettest", "remotedelay", "remotequit", "calccomputerspeed" and
// "cmostime". Each checks its precondition and answers with a reply text;
// a lost link is an error reply, never a value.
#pragma once

void DDE_DmaList();
void DDE_MultiPacketTest();
void DDE_RemoteDelay();
void DDE_RemoteQuit();
void DDE_CalcComputerSpeed();
void DDE_CmosTime();
