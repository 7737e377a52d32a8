/*
 * Holds the shared settings path and direction, initially empty and read.
 */
#include "core/settings_target.h"

std::string SettingsFilePath;
std::atomic<int> SettingsDirection{0};

void ResetSettingsTarget() {
  SettingsFilePath.clear();
  SettingsDirection = 0;
}
