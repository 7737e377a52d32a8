// Link set-up: the communication library is "loaded" (the built-in
// transport created), configured, pointed at the controller by a
// connection string built from [Hardware] remote, opened, its versions
// checked, and for a remote controller watched by the keep-alive thread;
// and closed again. Owns the communication log "druxcm32.log".
#pragma once
#include <atomic>
#include <string>

inline constexpr const char* kCommLibraryName = "druxcm32.dll";

// Set while this process has begun to set the link up (SendCmd tells -996
// from -997 by it).
extern std::atomic<int> LinkSetupBegun;
// 1 when the connection string names a serial port, the serial library or
// TCP/IP; 0 for the local controller library.
extern std::atomic<int> RemoteLink;
// Link type passed to HardComInit: 0 local library, 1 serial, 2 serial
// library, 3 TCP/IP.
extern std::atomic<int> LinkType;
// The library's version in thousandths (1001 at start).
extern std::atomic<int> CommLibraryVersion;
// 0 while the controller reprograms itself: the connection string then
// carries the time-out 0.
extern std::atomic<int> ConnectTimeoutEnabled;
// The controller's link port for a TCP/IP link (0 otherwise): where the
// wait after a reprogramming probes whether the controller answers again.
extern std::atomic<int> ControllerLinkPort;
// Firmware feature flags: the remote hardware version in use is at least
// 6252, 6257, 6258.
extern std::atomic<int> HardVer6252;
extern std::atomic<int> HardVer6257;
extern std::atomic<int> HardVer6258;

// The controller's address for a TCP/IP link, "%03i.%03i.%03i.%03i", else "".
std::string ControllerIpText();
void ControllerIpTextSet(const std::string& text);

// HardDLLInit's own codes beyond the documented ones.
inline constexpr int kLinkSpecUnusable = -8192;  // a specification that names no link
inline constexpr int kLinkSpecRefused = -16384;  // remote= that names another host

int HardDLLInit(int skip_version_check, const std::string& link_spec, int version_check);
int CommandLinkStart(int skip_version_check);
int EstablishLink(int skip_version_check);
int CommandLinkClose(int free_library);
int HardDLLLoad();
int HardDLLSetup();
int HardConnectString(const std::string& link_spec, int* type_out, std::string* string_out);
int HardDLLUnload(int free_library);
int ControlComStatusGet(std::string& text);

// The communication log; CommErrorLog also shows the text as a logged error
// box, CommErrorLogBox as an error box.
void CommLogWrite(const std::string& text, int without_time_stamp);
void CommErrorLog(const std::string& text);
void CommErrorLogBox(const std::string& text);
void CommErrorLogString(const std::string& text);
std::string FormatSystemError(int code);

// The remote command "scriptrecord": records the link's frames and replies.
void DDE_ScriptRecord();
// After the link was set up again: recording goes on into the file the
// last "scriptrecord" started (appending), when there is one.
void ScriptRecordResume();

// Back to the start: library released, flags and texts cleared (tests).
void ResetLinkSetup();
