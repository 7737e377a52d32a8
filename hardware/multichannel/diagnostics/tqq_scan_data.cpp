/*
 * Starts an acquisition on the controller and later copies the buffered block sums into
 * comma-separated files. The DDE handlers parse the arguments and pass them to the workers, which
 * check the hardware first and show their own messages. An acquisition has to come before a fetch,
 * because fetching only reads what the controller's buffer holds. The file text is built
 * completely in memory and written after the last block has passed its checks.
 */
#include "hardware/multichannel/diagnostics/tqq_scan_data.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/message_boxes.h"
#include "core/profile_files.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "hardware/link/command_link.h"
#include "hardware/link/remote_check.h"
#include "hardware/multichannel/acquire/tqq_acquire.h"
#include "hardware/multichannel/diagnostics/tqq_diagnostics.h"
#include "hardware/multichannel/tqq/det_config.h"
#include "hardware/multichannel/tqq/tqq_cal_files.h"
#include "hardware/multichannel/tqq/tqq_psg.h"
#include "platform/atomic_file.h"
#include "remote/dde_args.h"

namespace {

// One block of the controller's buffer as the 0xB034 reply gives it.
struct ScanBlock {
  // The number the controller reports, compared with the one asked for.
  int number = 0;
  // One entry per active channel in each of the four lists; the writers index them all by the size
  // of ad.
  std::vector<std::int32_t> ad, err;
  std::vector<int> startPulse, wheel;
};

// Fetches block b; false (message shown) when the link is lost, the
// controller reports another status, the block number differs or the
// reply is cut short: a failed block is no data.
bool FetchBlock(int b, ScanBlock* out) {
  // A negative count would become a huge size in the resize calls below.
  const int n = std::max(0, TqqChannels.actchannels);
  CommandStart(0xB034, 0);
  SendShort(0xB034);
  SendShort(b);
  // Two longs and two shorts per channel make 12 bytes, plus status and block number: 100 channels
  // give 1204.
  const int sent = SendCmd(15000, 12 * n + 4);
  const int status = RecvShort() & 0xFFFF;
  if (RemoteLostCheck(sent, status, 0) == 0) {
    CommandEnd();
    return false;
  }
  out->number = RecvShort();
  out->ad.resize(static_cast<std::size_t>(n));
  out->err.resize(out->ad.size());
  out->startPulse.resize(out->ad.size());
  out->wheel.resize(out->ad.size());
  // The reply holds whole lists one after another, not channel by channel, so the order of these
  // four loops is the wire layout.
  for (auto& v : out->ad) v = RecvLong();
  for (auto& v : out->err) v = RecvLong();
  for (auto& v : out->startPulse) v = static_cast<std::int16_t>(RecvShort());
  for (auto& v : out->wheel) v = static_cast<std::int16_t>(RecvShort());
  const bool cut = ReceiveErrorFlag() != 0;
  CommandEnd();
  // The status is judged before the number and the length, so a refused request is reported by its
  // status. The command has already ended, so these returns leave nothing open.
  if (status != kTqqAcqValid) {
    ShowErrorBoxS(
        StrPrintf("SendScanData: the controller answered status %d for block %d; "
                  "nothing was written.",
                  status, b));
    return false;
  }
  if (out->number != b || cut) {
    ShowErrorBoxS(StrPrintf("SendScanData: block %d came back %s; nothing was written.", b,
                            cut ? "cut short" : StrPrintf("as block %d", out->number).c_str()));
    return false;
  }
  return true;
}

// The whole file or nothing: a failed write keeps whatever was there.
bool WriteText(const std::string& path, const std::string& text, const char* openError) {
  std::string error;
  auto file = platform::AtomicFile::Create(path, "wt", platform::AtomicFile::Links::kRefuse, error);
  // A file that cannot be opened gives the caller's fixed message; a failed commit gives the
  // detailed text in error.
  if (file == nullptr) {
    ShowErrorBox(openError);
    return false;
  }
  std::fputs(text.c_str(), file->stream());
  if (!file->Commit(error)) {
    ShowErrorBoxS(error);
    return false;
  }
  return true;
}

// Shows its own message, so callers simply return 0.
bool Initialised() {
  if (SysInitFlagsHave(0x3FFF) != 0) return true;
  ShowErrorBox("Hardware is NOT Initialized!");
  return false;
}

}  // namespace

int AcquireScanData(int revs) {
  if (!Initialised()) return 0;
  // Only the interrupt settings -1 and -2 are accepted here.
  if (TqqIntrNum != -1 && TqqIntrNum != -2) {
    ShowErrorBoxS(StrPrintf("AcquireScanData Not Supported with IRQ = %i.", TqqIntrNum));
    return 0;
  }
  if (revs <= 0) revs = 1;
  CommandStart(0xB035, 0);
  SendShort(0xB035);
  SendShort(revs);
  // The timeout is 15 s plus 3 s per whole second of rotation: 60 revolutions at 25 per second
  // count as 2, giving 21000 ms. The 8 bytes are the four shorts read below.
  const int sent = SendCmd(3000 * static_cast<int>(revs / TqqAcq.revRate) + 15000, 8);
  const int first = RecvShort() & 0xFFFF;
  if (RemoteLostCheck(sent, first, 0) == 0) {
    CommandEnd();
    return 0;
  }
  const int status = RecvShort() & 0xFFFF;
  const int setting = RecvShort();
  const int gain = RecvShort();
  // All four values are read and the command is closed before the status is judged, so no error
  // path leaves it open.
  CommandEnd();
  if (status == 1) {
    ShowErrorBoxLoggedFlag("The ellipsometer hardware has timed out in WaitForData().", 1);
    return 0;
  }
  // Another status is no acquisition either: the blocks would be stale.
  if (status != kTqqAcqValid) {
    ShowErrorBoxLoggedFlagS(
        StrPrintf("AcquireScanData: the controller answered status %d; nothing was acquired.",
                  status),
        1);
    return 0;
  }
  if (DDE_mode.load() != 0)
    DDE_Return = StrPrintf("GainSetting=%i,GainValue=%i,nrevs=%i", setting, gain, revs);
  return 1;
}

int SendScanData(int block, const std::string& path) {
  if (!Initialised()) return 0;
  if (path.empty()) {
    ShowErrorBox("SendScanData Error: No File Name");
    return 0;
  }
  ScanBlock b;
  if (!FetchBlock(block, &b)) return 0;
  // The first line carries the reported block number, and each channel row starts with its own
  // newline. The last newline is added after the loop.
  std::string text = StrPrintf("ScanNum,%i\n\nChannel #,AD Val,ErrBar,StartP,PWheel", b.number);
  for (std::size_t i = 0; i < b.ad.size(); ++i)
    text += StrPrintf("\n%d,%ld,%ld,%d,%d", static_cast<int>(i), static_cast<long>(b.ad[i]),
                      static_cast<long>(b.err[i]), b.startPulse[i], b.wheel[i]);
  text += "\n";
  if (!WriteText(path, text, "SendScanData:  File Open Error")) return 0;
  if (DDE_mode.load() != 0) DDE_Return = StrPrintf("ScanNum=%i", b.number);
  return 1;
}

int SendAllScanData(const std::string& path) {
  if (!Initialised()) return 0;
  if (path.empty()) {
    ShowErrorBox("SendScanData Error: No File Name");
    return 0;
  }
  int blocks = 13;
  // When the key's text holds no number, sscanf leaves blocks at 13.
  std::sscanf(HardwareCnfGet("Hardware", "NumDetScans", "13").c_str(), "%d", &blocks);
  std::string text = "Scan #,Channel #,AD Val,ErrBar,StartP,PWheel";
  // A negative count runs no round and gives a file with the heading only.
  for (int h = 0; h < std::max(0, blocks); ++h) {
    ScanBlock b;
    // The first failed block ends the whole job before anything is written, so an existing file
    // stays as it was.
    if (!FetchBlock(h, &b)) return 0;
    for (std::size_t i = 0; i < b.ad.size(); ++i)
      text += StrPrintf("\n%d,%d,%ld,%ld,%d,%d", h, static_cast<int>(i), static_cast<long>(b.ad[i]),
                        static_cast<long>(b.err[i]), b.startPulse[i], b.wheel[i]);
  }
  text += "\n";
  return WriteText(path, text, "SendAllScanData:  File Open Error") ? 1 : 0;
}

void DDE_AcquireScanData() {
  int revs = 1;
  DDE_GetInt(revs, "revs=");
  // Bounded here as well as in AcquireScanData, because TqqMeasRevs takes the value first:
  // "revs=0" is stored and run as 1.
  if (revs <= 0) revs = 1;
  TqqMeasRevs = revs;
  AcquireScanData(revs);
}

void DDE_SendScanData() {
  std::string named;
  const bool hasFile = DDE_GetFileName(named, "file=");
  if (!hasFile && DDE_HasKey("file=")) return;  // a name cut short: its error is the reply
  std::string scan;
  int block = 0;
  // The value is first tried as text and matched by its beginning, "all"; only otherwise is it
  // read as a block number.
  const bool all = DDE_GetString(scan, "scannum=") && scan.rfind("all", 0) == 0;
  const bool one = !all && DDE_GetInt(block, "scannum=");
  if (!hasFile || (!all && !one)) {
    DDE_Return = "Error: Incorrect Parameters!";
    return;
  }
  std::string error;
  const std::string path = TqqDiagnosticFilePath(named, &error);
  // An empty path means the name was refused, with the reason in error.
  if (path.empty()) {
    ShowErrorBoxS(error);
    return;
  }
  if (all)
    SendAllScanData(path);
  else
    SendScanData(block, path);
}
