// The instrument communication library: the seven entries through which the
// link reaches the controller. Here the library is built in: a transport
// over TCP/IP or a serial line (hardware/link/comm_transport.h) that
// HardDLLLoad creates where the program would load a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CommLibrary {
 public:
  virtual ~CommLibrary() = default;
  // Opens the link the connection string names (link type 1 serial, 3
  // TCP/IP); 1 when open, any other value a failure.
  virtual int HardComInit(const char* connect, int link_type) = 0;
  virtual void HardComDeInit() = 0;
  // Sends the frame in buffer (its header gives the length, the expected
  // reply size and the time-out) and writes the reply length and the reply
  // over it, never more than room bytes. 0 when answered, -1 when the link
  // is lost (no answer within the time-out, end of stream), other negative
  // values for a bad frame or a bad reply; after a failure the reply length
  // is 0.
  virtual int DLLSendCmd(std::uint8_t* buffer, std::size_t room) = 0;
  // The library's version in thousandths.
  virtual int DLLSetup(int resetmode, int debug_dlg, int debug_log, int send_wait_time) = 0;
  virtual void DLLMode(int mode, int a, int b) = 0;
  // Non-zero when text holds the link status.
  virtual int ControlComStatus(std::string& text) = 0;
  // Records every frame and reply into file (mode 1 start, 2 append, 0 end
  // with an empty name); 0 on success.
  virtual int ScriptRecord(const char* file, int mode) = 0;
};

// The library in use (null when not loaded). Copies stay valid while a
// command that took one runs, even when the link is closed meanwhile.
std::shared_ptr<CommLibrary> CommLibraryLoaded();
void CommLibrarySet(std::shared_ptr<CommLibrary> library);
