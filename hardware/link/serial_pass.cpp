/*
 * Runs a controller's serial port through single command-link transactions. Each function writes
 * its request, sends it with the reply size it expects, reads the reply and closes the command
 * before returning. A reply of any other length counts as a failure.
 */
#include "hardware/link/serial_pass.h"

#include "hardware/link/command_link.h"
#include "hardware/link/versions.h"

namespace {

int CommonVersion() { return VersionInfoGlobal().common_use; }

}  // namespace

int SerialPortOpen(int port, int baud) {
  const int version = CommonVersion();
  CommandStart(kCmdSerialOpen, 0);
  SendShort(kCmdSerialOpen);
  SendShort(port);
  SendLong(baud);
  if (version >= 1010) SendShort(3);
  if (version >= 1020) SendShort(400);
  const int head = SerialReplyHeadSize();
  const int sent = SendCmd(500, head);
  const bool whole = sent >= 0 && ReplyLength() == head;
  const int w1 = RecvShort() & 0xFFFF;
  const int w2 = head >= 4 ? RecvShort() & 0xFFFF : 0;
  CommandEnd();
  if (version < 1010) return whole && w1 == 0x400A ? 0 : 1;
  // Order matters: 0xD009 in the second word without 0x400A in the first gives 8, and so does
  // 0xD009 in the first word.
  if (!whole || (w1 != 0xD009 && w2 != 0xD009)) return 16;
  return w1 == 0x400A && w2 == 0xD009 ? 0 : 8;
}

int SerialTransfer(const std::uint8_t* out, int n, std::uint8_t* in, int m, int mode, int timeoutMs,
                   int linkTimeoutMs) {
  if (n < 0 || m < 0 || m > 255) return -1;
  CommandStart(kCmdSerialTransfer, 0);
  SendShort(kCmdSerialTransfer);
  SendShort(n);
  SendShort(m);
  SendShort(mode);
  SendLong(timeoutMs);
  for (int i = 0; i < n; ++i) SendShort(out[i]);
  const int size = SerialReplySize(m);
  const int sent = SendCmd(linkTimeoutMs, size);
  char bytes[257] = {};
  // Stands when the send fails or the reply is empty. The caller's buffer is written only on
  // result 0, so a failure leaves its bytes as they were.
  int result = kSerialNoReply;
  if (sent >= 0 && ReplyLength() > 0)
    result = ReplyLength() == size ? SerialReplyRead(m, bytes, sizeof bytes) : kSerialWrongLength;
  CommandEnd();
  if (result != 0) return result;
  for (int i = 0; i < m; ++i) in[i] = static_cast<std::uint8_t>(bytes[i]);
  return 0;
}

int SerialLineStatus(int linkTimeoutMs) {
  CommandStart(kCmdSerialLineStatus, 0);
  SendShort(kCmdSerialLineStatus);
  const int sent = SendCmd(linkTimeoutMs, 4);
  const bool whole = sent >= 0 && ReplyLength() == 4;
  RecvShort();
  const int status = RecvShort() & 0xFFFF;
  CommandEnd();
  return whole ? status : -1;
}
