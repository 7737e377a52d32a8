// Interim: the hardware stop flag, until the remote-command side that keeps
// it has landed. Removed then.
#pragma once
#include <atomic>

extern std::atomic<int> HardCancelFlag;
