// The configuration file of a program beside the product that is handed its
// instrument file (the controller simulator): made the file every reading of
// core/profile_files.h reads, before the first one.
#pragma once
#include <string>

void HardwareCnfPathSet(const std::string& path);
