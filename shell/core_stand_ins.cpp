/*
 * Defines HardCancelFlag, which starts at 0 until a "hardcancel" request sets it.
 */
#include "shell/core_stand_ins.h"

std::atomic<int> HardCancelFlag{0};
