// Purge monitoring by signal level, with its live curve in the hardware
// window.
#pragma once
#include <atomic>
#include <vector>

#include "hardware/motion/loadlock/load_lock.h"

// 0 idle, 1 while monitoring runs, 999 the operator asked to record the
// curve (Ctrl+Shift+Space or Ctrl+Shift+Enter in the hardware window), 998
// recording: each reading becomes a point of the current experimental set.
inline constexpr int kPurgeRecordAsked = 999, kPurgeRecording = 998;
extern std::atomic<int> PurgeRecordingMode;

// fromLoad: called by the sample load (questions, and the target ends the
// monitoring); showCompletion: the "Purge Completed" box when the target is
// reached. The outcome is LoadLock_Class::result, the log and, during a
// remote command, the reply.
void PurgeMonitor(LoadLock_Class* l, int fromLoad, int showCompletion);
// The live curve of up to 200 values as the hardware window's frame.
void PurgeCurveDraw(const std::vector<float>& values);
// The hardware menu's purge monitoring (8050).
void DDE_PurgeMonitor();
