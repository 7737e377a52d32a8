// Saving a file whole or not at all. The new content goes to a temporary
// file in the target's folder; only when every byte was written, flushed
// and synced to the disk does a rename put it in the target's place. Any
// write, flush, sync or close error leaves the old file as it was and the
// temporary file removed, so a full disk or a pulled drive never costs the
// user the file being replaced.
//
// The target must be a regular file or missing: a folder, a pipe or a device
// is refused before anything is written. A file is never written with
// execute bits: a new file gets read and write bits (less the umask), a
// replaced file keeps its read and write bits. Paths are stored paths
// (paths.h); relative ones are taken as the caller gives them.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

class AtomicFile {
 public:
  enum class Links {
    kFollow,  // a symbolic link as target: its final target is replaced
    kRefuse,  // a symbolic link as target is refused (files named by clients)
  };

  // Opens the temporary file for the target. mode "w" or "wt": a text stream
  // as OpenFile gives it (line feeds written as CR LF); "wb": binary. Null
  // with error set to a text for the user when the target is refused or the
  // temporary file cannot be made.
  static std::unique_ptr<AtomicFile> Create(const std::string& stored, const char* mode,
                                            Links links, std::string& error);

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Abandons an uncommitted file: the temporary file is removed and the
  // target stays as it was.
  ~AtomicFile();

  // The stream to write the new content to; valid until Commit.
  std::FILE* stream() const { return stream_; }
  // The path the content will have (the resolved target).
  const std::string& target() const { return target_; }

  // Flushes, syncs and closes the temporary file and renames it over the
  // target. False (error set, old file kept) when anything failed.
  bool Commit(std::string& error);

 private:
  AtomicFile() = default;
  void Abandon();

  std::FILE* stream_ = nullptr;
  std::shared_ptr<void> cookie_;  // the stream's write state, outlives it
  int fd_ = -1;
  std::string temp_;
  std::string target_;
  bool committed_ = false;
};

// Removes the temporary files that saves into folder left behind when their
// process ended before finishing ("." name ".~PID-N.tmp" of a process that
// no longer runs); those of running processes stay. The count removed.
int RemoveStaleTempFiles(const std::string& folder);

// Test seam: after this many more bytes, every write of an atomic file fails
// as on a full disk (ENOSPC). A negative count switches the failure off.
void SetAtomicWriteFailureForTests(long long afterBytes);

}  // namespace platform
