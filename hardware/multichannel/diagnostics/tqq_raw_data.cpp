/*
 * Asks the controller for one block of raw samples and turns the binary reply into text. The
 * request type sets both the expected reply size and the parsing branch, so the two must agree
 * byte for byte. Values are read in the order they arrive, the command is closed, and only then is
 * a complete result handed to the clipboard and to DDE_Return. Each early return leaves DDE_Return
 * without sample data.
 */
#include "hardware/multichannel/diagnostics/tqq_raw_data.h"

#include <cstdint>
#include <string>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/remote_check.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "platform/clipboard.h"
#include "remote/dde_args.h"

namespace {

// The types answered with a plain array of 16-bit samples. The same test sizes the reply and picks
// the parser below.
bool SampleType(int t) { return t == 1 || t == 2 || t == 3 || t == 4 || t == 8 || t == 16; }

// The first width characters of a formatted value.
std::string Cell(const std::string& text, std::size_t width) { return text.substr(0, width); }

}  // namespace

void TqqRawData(int revs) {
  int type = 3, phase = 0;
  DDE_GetInt(type, "rawdata=");
  DDE_GetInt(phase, "phasedatatype=");
  const bool clip2 = DDE_HasKey("clipdata2");
  const bool clip = clip2 || DDE_HasWord("clipdata");
  const bool rce = RceDetConfig.rceFlag != 0;
  const long A = TqqChannels.actchannels, C = TqqChannels.total, n = TqqChannels.ptsperrev;
  if (type == 11) {
    ShowErrorBox("rawdata=11 (the phase-sensor samples) is not available yet");
    return;
  }
  // Expected reply size: two shorts and one float make 8 bytes, then two bytes per sample. Type 3
  // with rceFlag set carries two more floats, hence 16. Type 6 is 2 shorts, 2 floats, 11 shorts, a
  // long and 5 floats: 4 + 8 + 22 + 4 + 20 = 58.
  long bytes = 8;
  int timeout = 50000;
  if (SampleType(type) && rce)
    bytes = type == 3 ? 2 * C * n + 16 : 2 * A * n + 8;
  else if (SampleType(type))
    bytes = C == 48 ? 96 * n + 8 : 2 * (C + 4) * n + 8, timeout = 10000;
  else if (type == 6)
    bytes = 58;
  else if (type == 15)
    bytes = 2 * A * n + 8;
  CommandStart(0xB004, 0);
  SendShort(0xB004);
  SendShort(revs);
  SendShort(type);
  SendShort(phase);
  const int sent = SendCmd(timeout, static_cast<int>(bytes));
  const int first = RecvShort() & 0xFFFF;
  // A zero result means the link is lost; the command still has to be ended before leaving.
  if (RemoteLostCheck(sent, first, 0) == 0) {
    CommandEnd();
    return;
  }
  const int second = RecvShort();
  std::string reply, text;
  const char sep = clip2 ? '\n' : ',';
  if (SampleType(type)) {
    const float F = RecvFloat();
    reply = StrPrintf("%i,%f,", second, static_cast<double>(F));
    double scale = 1, offset = 0;
    if (type == 3 && rce) {
      scale = RecvFloat();
      offset = RecvFloat();
    }
    if (clip)
      text = StrPrintf("%d\n%f\n%d\n%d\n", second, static_cast<double>(F), static_cast<int>(C),
                       static_cast<int>(n));
    // With the clipboard the samples follow the four header lines in text, and reply keeps only
    // its short header.
    std::string& out = clip ? text : reply;
    // Must match the sample count behind the byte size above: with rceFlag clear and C = 48, n =
    // 100 that is 4800 samples in 9608 bytes.
    const long count = rce ? (type == 3 ? C : A) * n : (C == 48 ? 48 : C + 4) * n;
    // Without the clipboard a large array gives every fourth value.
    const bool thin = rce && !clip && A >= 500;
    for (long i = 0; i < count; ++i) {
      const int v = RecvShort();
      // The value is received before it is skipped, so the stream stays in step. Indices 0, 4, 8
      // and so on are kept.
      if (thin && i % 4 != 0) continue;
      if (!rce)
        out += Cell(StrPrintf("%5i%c", static_cast<std::int16_t>(v), sep), 6);
      else if (type == 16)
        out += Cell(StrPrintf("%5i\t%1i\t%1i%c", static_cast<std::int16_t>(v) >> 2, (v >> 1) & 1,
                              v & 1, sep),
                    10);
      else if (type == 3)
        out += Cell(StrPrintf("%9.5f%c", (v & 0xFFFF) / scale + offset, sep), 10);
      else
        out += Cell(StrPrintf("%5i%c", static_cast<std::int16_t>(v), sep), 6);
    }
    if (!out.empty() && out.back() == sep) out.pop_back();
  } else if (type == 6) {
    // Separate initialisers fix the order of the two reads; as arguments of one call their order
    // would be unspecified.
    const double f1 = RecvFloat(), f2 = RecvFloat();
    reply = StrPrintf("%i,%f\xB1%f,", second, f1, f2);
    for (int i = 0; i < 11; ++i) reply += StrPrintf("%i,", static_cast<std::int16_t>(RecvShort()));
    reply += StrPrintf("%li,", static_cast<long>(RecvLong()));
    float* s = TqqAcq.statusFloats.data();
    for (int i = 0; i < 5; ++i) s[i] = RecvFloat();
    reply +=
        StrPrintf("%f,%f,%f,%f,%f", static_cast<double>(s[0]), static_cast<double>(s[1]),
                  static_cast<double>(s[2]), static_cast<double>(s[3]), static_cast<double>(s[4]));
  } else if (type == 15) {
    reply = StrPrintf("%i,%f,", second, static_cast<double>(RecvFloat()));
    // Type 15 fills the clipboard text whether or not a clipboard key was given; the reply holds
    // only the header.
    for (long i = 0; i < A * n; ++i)
      text += StrPrintf("%6i\r\n", static_cast<std::int16_t>(RecvShort()));
  } else {
    reply = StrPrintf("%.5f", static_cast<double>(RecvFloat()));
  }
  // The error flag is taken while the command is open, and the command is ended before a message
  // can appear.
  const bool cut = ReceiveErrorFlag() != 0;
  CommandEnd();
  // A short reply is no data: its missing values would read as zeros.
  if (cut) {
    ShowErrorBoxS(
        StrPrintf("The raw data reply (type %d) was cut short; nothing was reported.", type));
    return;
  }
  if ((clip || type == 15) && !platform::SetClipboardText(text)) {
    ShowErrorBox("The clipboard could not take the raw data");
    return;
  }
  DDE_Return = reply;
}
