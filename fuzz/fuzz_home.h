// What every fuzz target shares: a throwaway program folder, made before the
// first input and removed when the run ends, which is also the working
// folder, so that logs, settings and files named without a folder land there
// and nowhere else; and undefined-behaviour reports that stop the run like
// the address checks do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz {

// The throwaway program folder, with a trailing '/'.
const std::string& Home();

// The folders libFuzzer itself writes in (the starting folder, the corpus
// folders, where crash inputs go), absolute, each with a trailing '/'.
const std::vector<std::string>& FuzzerFolders();

// A folder of that name in the program folder, made when missing; its path
// without a trailing '/', or empty when it cannot be made.
std::string Folder(const char* name);

// The input written to <folder>/block.txt and opened again for reading, so
// that a reader of files takes it; null when either step fails.
std::FILE* InputFile(const std::string& folder, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
