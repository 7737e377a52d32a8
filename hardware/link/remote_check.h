// The keep-alive of a remote controller (serial or TCP/IP link): a thread
// that sets the controller's time-outs once and then exchanges a check at a
// fixed interval; a lost link or a controller that restarted is marked in
// the initialisation flags and reported. The acquisition asks the same
// question after each data reply (RemoteLostCheck). And the controller's
// small display.
#pragma once
#include <atomic>
#include <cstdint>

// 1 while the thread watches.
extern std::atomic<int> RemoteCheckRunning;
// Set by CommandLinkClose; cleared by the thread when it starts and by
// RemoteLostCheck.
extern std::atomic<int> RemoteCheckStopRequest;
// While set (1 at start), no reset report is interpreted: set by
// CommandLinkClose and the acquisition-card set-up, cleared when the ramp
// motors fail to start.
extern std::atomic<int> ResetCheckSuppressed;

int RemoteCheckThreadStart();
void RemoteCheckThread();
// Stops the thread (stop request and event), waiting up to 15 s for it to
// end; reports when it does not.
void RemoteCheckThreadStop();
// 1 when the data reply may be used, 0 when data collection must end.
int RemoteLostCheck(int send_result, int status, int holding_link);

int RemoteDisplayText(const char* text);
int RemoteDisplayText2(int mode, int position1, const char* text1, int position2,
                       const char* text2);
int RemoteDisplayStatus(int code);

// The remote command "lcd_print": its argument text on the display.
void DDE_LcdPrint();

// Back to the start (tests): the thread stopped, flags as at start.
void ResetRemoteCheck();
