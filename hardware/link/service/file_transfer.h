// Files copied between the program's computer and the controller's disks
// in blocks verified by size and checksum, files unpacked from the
// program's zip archives, and the remote commands "filesend"/"sendfile"
// and "fileget"/"getfile".
//
// Controller commands: 0x6100 writes one block (name, "wb" for the first
// block and "ab" after it, the bytes), 0x6101 reads one (name, offset,
// size), 0x6103 checks a whole file (0x6104 after a send, 0xA5AF after a
// receive) against the local size and the block checksum: 0xAAAA XORed
// with every little-endian 16-bit word, an odd last byte paired with a
// zero byte. A block size is clamped to 100..5120 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::uint16_t kFileChecksumStart = 0xAAAA;
std::uint16_t FileBlockChecksum(std::uint16_t sum, const std::uint8_t* bytes, std::size_t n);
int FileBlockSizeClamp(int block_size);
// The whole of a local file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out);

// 1 on success (and offline), 0 on failure. quiet: no box for a failed
// block (the check's failure is always reported).
int SendFile(const std::string& local_path, const std::string& remote_name, int block_size,
             int quiet);
// The same for bytes already in memory (an image checked against its
// manifest is sent as it was checked).
int SendFileBytes(const std::vector<std::uint8_t>& bytes, const std::string& remote_name,
                  int block_size, int quiet);
// The received bytes go to a temporary file that takes local_path's place
// only once the controller's check agrees: a failed receive leaves no
// partial file and the previous one as it was. 1 (and offline) or 0.
int ReceiveFile(const std::string& remote_name, const std::string& local_path, int block_size);

// Unpacks one item of a zip archive (item names compared without regard to
// case) into the program folder, under target_name or the item's own name;
// 1 on success, 0 on failure (logged).
int UnZipFile(const std::string& archive, const std::string& password, const std::string& item,
              const std::string& target_name);
// Unpacks the item as "firmtemp.tmp", sends it and deletes it; 1 (and
// offline) or 0.
int SendZipFile(const std::string& archive, const std::string& password, const std::string& item,
                const std::string& remote_name, int block_size, int quiet);

// Remote commands "filesend"/"sendfile" and "fileget"/"getfile".
void DDE_FileSend();
void DDE_FileGet();

// The remote service commands open the link when the hardware is not
// initialised (false, reply "Error:  Hardware COULD NOT be Initialized!",
// when that fails); *opened tells whether this command opened it, and
// ServiceHandBack closes it again in that case, so a command leaves the
// link as it found it.
bool ServiceEstablish(bool* opened);
void ServiceHandBack(bool opened);
