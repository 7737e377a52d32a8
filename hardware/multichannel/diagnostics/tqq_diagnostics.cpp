#include "hardware/multichannel/diagnostics/tqq_diagnostics.h"

#include <cstring>
#include <string>

#include "core/save_targets.h"
#include "hardware/multichannel/diagnostics/tqq_fourier_noise.h"
#include "hardware/multichannel/diagnostics/tqq_nonlin.h"
#include "hardware/multichannel/diagnostics/tqq_raw_data.h"

bool TqqDiagnosticQuery(const char* query, int revs) {
  if (std::strcmp(query, "fouriernoise") == 0) {
    TqqFourierNoise(revs);
    return true;
  }
  if (std::strcmp(query, "nlcorrect") == 0) {
    TqqNonlinCorrect(revs);
    return true;
  }
  if (std::strcmp(query, "rawdata") == 0) {
    TqqRawData(revs);
    return true;
  }
  return false;
}

std::string TqqDiagnosticFilePath(const std::string& named, std::string* error) {
  // A client names a file of the output folder, never a place: a folder
  // part, a drive or a relative step would let it write anywhere.
  const bool bare = !named.empty() && named.find_first_of("/\\:") == std::string::npos &&
                    named != "." && named != "..";
  if (!bare) {
    *error = "The file name \"" + named +
             "\" is refused: give a bare file name, which is written to the output folder";
    return "";
  }
  return RemoteFilePath(named);
}
