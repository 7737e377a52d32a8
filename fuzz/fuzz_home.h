// What every fuzz target shares: a throwaway program folder, made before the
// first input and removed when the run ends, which is also the working
// folder, so that logs, settings and files named without a folder land there
// and nowhere else; and undefined-behaviour reports that stop the run like
// the address checks do.
#pragma once
#include <string>
#include <vector>

namespace fuzz {

// The throwaway program folder, with a trailing '/'.
const std::string& Home();

// The folders libFuzzer itself writes in (the starting folder, the corpus
// folders, where crash inputs go), absolute, each with a trailing '/'.
const std::vector<std::string>& FuzzerFolders();

}  // namespace fuzz
