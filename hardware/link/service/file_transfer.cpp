/*
 * Moves files to and from the controller block by block, each block a complete command from
 * CommandStart to CommandEnd, while a running 16-bit checksum is kept for one closing check
 * command. SendFile and SendZipFile both end in SendFileBytes, the latter by way of a temporary
 * file in the program folder. ReceiveFile fills an atomic file and commits it after the check. The
 * remote commands read their arguments, borrow the link through ServiceEstablish, answer in
 * DDE_Return and give the link back through ServiceHandBack.
 */
#include "hardware/link/service/file_transfer.h"

#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/sys_init_flags.h"
#include "core/time_utils.h"
#include "hardware/link/command_link.h"
#include "hardware/link/link_setup.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

namespace {

constexpr int kWriteBlock = 0x6100;
constexpr int kReadBlock = 0x6101;
constexpr int kCheckFile = 0x6103;
constexpr int kCheckAfterSend = 0x6104;
constexpr int kCheckAfterReceive = 0xA5AF;

// The name as the controller takes it: counted with its terminating zero.
void SendName(const std::string& name) { SendStr(name.c_str(), static_cast<int>(name.size()) + 1); }

// The controller's answer to a check. Status and error decide the outcome; size and sum are only
// quoted in the error texts.
struct CheckReply {
  int status = 0, error = 0;
  std::int32_t size = 0;
  unsigned sum = 0;
};

// The comparison is left to the controller: it gets the size and sum reckoned here and answers
// with a status. The reply must be read in this order, 2 + 2 + 4 + 2 = 10 bytes, the length given
// to SendCmd.
CheckReply CheckFile(int sub_code, const std::string& remote_name, std::int32_t size,
                     std::uint16_t sum, int timeout_ms) {
  CheckReply r;
  CommandStart(kCheckFile, 0);
  SendShort(kCheckFile);
  SendShort(sub_code);
  SendName(remote_name);
  SendLong(size);
  SendShort(sum);
  SendCmd(timeout_ms, 10);
  r.status = RecvShort() & 0xFFFF;
  r.error = RecvShort() & 0xFFFF;
  r.size = RecvLong();
  r.sum = static_cast<unsigned>(RecvShort()) & 0xFFFFu;
  CommandEnd();
  return r;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Cleared only once the file is open, so a failed open leaves the caller's bytes as they were.
  out->clear();
  std::uint8_t buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    out->insert(out->end(), buf, buf + n);
  // fread gives 0 both at the end of the file and on an error; ferror tells them apart. An empty
  // file is a success with no bytes.
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// Takes the sum so far and returns it carried on, so blocks can be chained. Bytes 01 02 03 from
// 0xAAAA: XOR 0x0201 gives 0xA8AB, then XOR 0x0003 gives 0xA8A8. The zero padding happens per
// call, so chained blocks equal one pass over the whole file when each block but the last has an
// even length, as with 5120.
std::uint16_t FileBlockChecksum(std::uint16_t sum, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 2) {
    const unsigned lo = bytes[i], hi = i + 1 < n ? bytes[i + 1] : 0u;
    sum = static_cast<std::uint16_t>(sum ^ (lo | (hi << 8)));
  }
  return sum;
}

// The lower bound keeps the send loop moving: a requested size of 0 becomes 100, and 9000 becomes
// 5120.
int FileBlockSizeClamp(int block_size) { return std::clamp(block_size, 100, 5120); }

int SendFile(const std::string& local_path, const std::string& remote_name, int block_size,
             int quiet) {
  // Offline counts as done before the file is even opened, so a wrong path is not reported then.
  if (OfflineMode.load() != 0) return 1;
  std::vector<std::uint8_t> bytes;
  if (!ReadWholeFile(local_path, &bytes)) {
    CommErrorLogBox(StrPrintf("SendFile could not open \"%s\" for reading!", local_path.c_str()));
    return 0;
  }
  return SendFileBytes(bytes, remote_name, block_size, quiet);
}

int SendFileBytes(const std::vector<std::uint8_t>& bytes, const std::string& remote_name,
                  int block_size, int quiet) {
  if (OfflineMode.load() != 0) return 1;
  block_size = FileBlockSizeClamp(block_size);
  std::uint16_t sum = kFileChecksumStart;
  // Empty input skips the loop: no write command goes out, only the check with size 0 and the
  // starting sum.
  for (std::size_t at = 0; at < bytes.size();) {
    // The last block carries the rest: 12000 bytes in blocks of 5120 go as 5120, 5120 and 1760.
    const int n = static_cast<int>(std::min<std::size_t>(block_size, bytes.size() - at));
    CommandStart(kWriteBlock, 0);
    SendShort(kWriteBlock);
    SendName(remote_name);
    // The length 3 counts the two letters and the terminating zero. Because later blocks append,
    // they must go in order and none may be sent twice.
    SendStr(at == 0 ? "wb" : "ab", 3);
    SendStr(bytes.data() + at, n);
    SendCmd(5000, 8);
    const int status = RecvShort() & 0xFFFF, error = RecvShort() & 0xFFFF;
    const std::int32_t written = RecvLong();
    CommandEnd();
    // The first refused block ends the transfer. At this point at still counts only the bytes
    // accepted before it, which the text gives as total.
    if (status != kStatusAccepted || error != 0) {
      if (quiet == 0) {
        CommErrorLogBox(StrPrintf(
            "SendFile Error!\nReturnCmd = 0x%hX  Error = 0x%hX   BytesWritten = %ld\ntotal=%d, "
            "NBR=%d, block=%d",
            static_cast<unsigned short>(status), static_cast<unsigned short>(error),
            static_cast<long>(written), static_cast<int>(at), n, block_size));
      }
      return 0;
    }
    sum = FileBlockChecksum(sum, bytes.data() + at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
  }
  const std::int32_t size = static_cast<std::int32_t>(bytes.size());
  const CheckReply r = CheckFile(kCheckAfterSend, remote_name, size, sum, 5000);
  if (r.status == kStatusAccepted && r.error == 0) return 1;
  CommErrorLogBox(StrPrintf(
      "SendFile Check Error!\nReturnCmd = 0x%hX  Error = %hX\nRSize %ld\nRSum %x\nSize %ld\nSum %x",
      static_cast<unsigned short>(r.status), static_cast<unsigned short>(r.error),
      static_cast<long>(r.size), r.sum, static_cast<long>(size), static_cast<unsigned>(sum)));
  return 0;
}

// Asks for blocks at a rising offset until an empty one arrives, so a file takes one command more
// than it has blocks: 6000 bytes at 5120 come as 5120, 880 and 0.
int ReceiveFile(const std::string& remote_name, const std::string& local_path, int block_size) {
  if (OfflineMode.load() != 0) return 1;
  block_size = FileBlockSizeClamp(block_size);
  std::string why;
  // A file a client names is never written through a symbolic link.
  const auto links = DDE_mode.load() != 0 ? platform::AtomicFile::Links::kRefuse
                                          : platform::AtomicFile::Links::kFollow;
  std::unique_ptr<platform::AtomicFile> out =
      platform::AtomicFile::Create(local_path, "wb", links, why);
  if (!out) {
    CommErrorLogBox(StrPrintf("Could not open \"%s\" for writting!", local_path.c_str()));
    return 0;
  }
  std::vector<char> block(static_cast<std::size_t>(block_size));
  std::uint16_t sum = kFileChecksumStart;
  std::int32_t count = 0;
  for (;;) {
    CommandStart(kReadBlock, 0);
    SendShort(kReadBlock);
    SendName(remote_name);
    SendLong(count);
    SendLong(block_size);
    SendCmd(10000, block_size + 12);
    const int status = RecvShort() & 0xFFFF, error = RecvShort() & 0xFFFF;
    const std::int32_t n = RecvLong();
    int carried = 0;
    RecvStr(block.data(), block_size, &carried);
    const bool bad_reply = ReceiveErrorFlag() != 0;
    CommandEnd();
    // A block that is not what its count says (or larger than asked) is a
    // failed block, not data.
    if (status != kStatusAccepted || error != 0 || bad_reply || n < 0 || n > block_size ||
        carried != n) {
      CommErrorLogBox(
          StrPrintf("ReceiveFile Error!\nReturnCmd = %hX  Error = %hX   NumBytesRead = %ld",
                    static_cast<unsigned short>(status), static_cast<unsigned short>(error),
                    static_cast<long>(n)));
      return 0;  // the temporary file goes with out
    }
    // An empty block is the normal end of the file; negative and oversized counts have already
    // been refused above.
    if (n == 0) break;
    if (std::fwrite(block.data(), 1, static_cast<std::size_t>(n), out->stream()) !=
        static_cast<std::size_t>(n)) {
      CommErrorLogBox(StrPrintf("Could not open \"%s\" for writting!", local_path.c_str()));
      return 0;
    }
    sum = FileBlockChecksum(sum, reinterpret_cast<const std::uint8_t*>(block.data()),
                            static_cast<std::size_t>(n));
    // The count is both the offset of the next request and, at the end, the size given to the
    // check.
    count += n;
  }
  const CheckReply r = CheckFile(kCheckAfterReceive, remote_name, count, sum, 10000);
  if (r.status != kStatusAccepted || r.error != 0) {
    CommErrorLogBox(StrPrintf(
        "ReceiveFile Check Error!\nReturnCmd = %hX  Error = %hX\nRSize %ld\nRSum %x\nSize %ld\nSum "
        "%x",
        static_cast<unsigned short>(r.status), static_cast<unsigned short>(r.error),
        static_cast<long>(r.size), r.sum, static_cast<long>(count), static_cast<unsigned>(sum)));
    return 0;
  }
  // Last step on purpose: local_path is replaced only now, and a failed commit fails the receive
  // although the controller's check agreed.
  if (!out->Commit(why)) {
    CommErrorLogBox(StrPrintf("Could not open \"%s\" for writting!", local_path.c_str()));
    return 0;
  }
  return 1;
}

int UnZipFile(const std::string& archive, const std::string& password, const std::string& item,
              const std::string& target_name) {
  // Logs and returns 0, so a failing path can end in one statement. It does not close the archive;
  // the caller does that first.
  auto fail = [&](const std::string& text) {
    LogMessageS(text);
    CommLogWrite(text, 0);
    return 0;
  };
  unzFile zip = unzOpen(archive.c_str());
  if (zip == nullptr)
    return fail(StrPrintf("UnZipFile Error could not open \"%s\" for reading!", archive.c_str()));
  // Case-insensitive item names (2).
  int r = unzLocateFile(zip, item.c_str(), 2);
  if (r != UNZ_OK) {
    unzClose(zip);
    return fail(StrPrintf("UnZipFile Error #1 item \"%s\" not found (%d)", item.c_str(), r));
  }
  // The target is a plain name in the program folder, whatever the item's
  // stored path says.
  const std::string name = target_name.empty() ? item : target_name;
  // The item's own name goes through the same test when it stands in for an empty target_name, so
  // an item stored as "dir/a.bin" can be unpacked only under a given target name.
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
      name == "..") {
    unzClose(zip);
    return fail(StrPrintf("UnZipFile Error #2 \"%s\" is not a plain file name", name.c_str()));
  }
  r = password.empty() ? unzOpenCurrentFile(zip)
                       : unzOpenCurrentFilePassword(zip, password.c_str());
  std::string why;
  std::unique_ptr<platform::AtomicFile> out;
  // The output is created only after the item has opened, so an item that cannot be opened leaves
  // the folder untouched.
  if (r == UNZ_OK)
    out = platform::AtomicFile::Create(platform::ProgramFolder() + name, "wb",
                                       platform::AtomicFile::Links::kRefuse, why);
  bool ok = r == UNZ_OK && out != nullptr;
  if (ok) {
    char buf[65536];
    // unzReadCurrentFile returns a byte count, 0 at the end or a negative error. The test n > 0
    // comes first so that a negative value is never turned into a huge size for fwrite.
    for (int n; ok && (n = unzReadCurrentFile(zip, buf, sizeof buf)) != 0;) {
      ok = n > 0 && std::fwrite(buf, 1, static_cast<std::size_t>(n), out->stream()) ==
                        static_cast<std::size_t>(n);
    }
    // The archive's own check of the item (its CRC) ends the read.
    ok = unzCloseCurrentFile(zip) == UNZ_OK && ok && out->Commit(why);
  }
  unzClose(zip);
  if (!ok) return fail(StrPrintf("UnZipFile Error #3 \"%s\" %s", item.c_str(), why.c_str()));
  return 1;
}

int SendZipFile(const std::string& archive, const std::string& password, const std::string& item,
                const std::string& remote_name, int block_size, int quiet) {
  if (OfflineMode.load() != 0) return 1;
  // Every item unpacks to this one name whatever it is called in the archive, so two of these
  // sends must not overlap.
  if (UnZipFile(archive, password, item, "firmtemp.tmp") == 0) {
    CommLogWrite(StrPrintf("SendZipFile could not send \"%s\".", item.c_str()), 0);
    return 0;
  }
  WaitWithMessages(1000);
  const std::string temp = platform::ProgramFolder() + "firmtemp.tmp";
  const int r = SendFile(temp, remote_name, block_size, quiet);
  // Deleted whether or not the send worked. SendFile has read it whole and closed it by then.
  std::remove(temp.c_str());
  return r;
}

bool ServiceEstablish(bool* opened) {
  *opened = false;
  // The link is already up: *opened stays false, and ServiceHandBack will leave it open.
  if (SysInitFlagsHave(11) != 0) return true;
  if (EstablishLink(0) != 0) {
    // A failed attempt is closed right here, because with *opened still false ServiceHandBack
    // would not do it.
    CommandLinkClose(1);
    DDE_Return = "Error:  Hardware COULD NOT be Initialized!";
    return false;
  }
  *opened = true;
  return true;
}

void ServiceHandBack(bool opened) {
  if (opened) CommandLinkClose(1);
}

namespace {

// A controller file name: printable, not empty, short enough for its field.
bool RemoteNameUsable(const std::string& name) {
  // The unsigned loop variable below matters: bytes from 128 up pass, whereas as negative char
  // values they would fall under 32 and be refused.
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name)
    if (c < 32 || c == 127) return false;
  return true;
}

// "filesend" (send true) and "fileget".
void FileCommand(bool send) {
  // A send names the local file with sendfile= and the controller's with
  // copyto=; a get the controller's with getfile= and the local with copyto=.
  std::string local_name, remote_name;
  // The largest size the clamp allows, for a command without blocksize=.
  int block = 5120;
  const bool have_local = DDE_GetFileName(local_name, send ? "sendfile=" : "copyto=");
  const bool have_remote = DDE_GetStringCase(remote_name, send ? "copyto=" : "getfile=");
  if (!have_local || !have_remote) {
    // An error text already in the reply is kept, as it says more than the general one. rfind from
    // position 0 tests only the beginning of the string.
    if (DDE_Return.rfind("Error", 0) != 0) DDE_Return = "Error: Incorrect Parameters!";
    return;
  }
  DDE_GetInt(block, "blocksize=");
  if (!RemoteNameUsable(remote_name)) {
    DDE_Return = "Error: Incorrect Parameters!";
    return;
  }
  const std::string path = RemoteFilePath(local_name);
  std::string why;
  // Only a get writes on this computer, so only a get asks for permission, and it does so before
  // the link is opened.
  if (!send && !RemoteWriteAllowed(path, why)) {
    DDE_Return = "FileError=1, Error: FileGet Failed!.\r\nError: " + why;
    return;
  }
  bool opened = false;
  if (!ServiceEstablish(&opened)) return;
  const std::uint32_t start = TickMs();
  // Emptied so that whatever it holds afterwards was written during the transfer; a failure reply
  // appends that text as its detail.
  DDE_Return.clear();
  const int ok =
      send ? SendFile(path, remote_name, block, 0) : ReceiveFile(remote_name, path, block);
  const std::string left = DDE_Return;
  if (ok != 0) {
    DDE_Return =
        StrPrintf("FileError=0, File copied in %5.d msec.", static_cast<int>(TickMs() - start));
  } else {
    DDE_Return = std::string(send ? "FileError=1, Error: FileSend Failed!.\r\n"
                                  : "FileError=1, Error: FileGet Failed!.\r\n") +
                 left;
  }
  ServiceHandBack(opened);
}

}  // namespace

void DDE_FileSend() { FileCommand(true); }
void DDE_FileGet() { FileCommand(false); }
