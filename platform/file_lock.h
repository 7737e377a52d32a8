// An exclusive lock on a file, held while the object lives. The system lets
// go of it when the process ends, however it ends, so a crashed program
// leaves no stale lock behind; the file itself may stay.
#pragma once
#include <string>

namespace platform {

class FileLock final {
 public:
  enum class Result {
    kTaken,          // held; the file holds this process's id
    kHeldElsewhere,  // another process (or another lock object) holds it
    kFailed,         // the file could not be opened or locked
  };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on path (created when missing) without waiting. With
  // kHeldElsewhere *detail is what the file says (the holder's process id),
  // with kFailed why it failed.
  Result TryLock(const std::string& path, std::string* detail);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
