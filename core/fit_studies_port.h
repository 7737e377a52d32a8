// What lower layers ask of the fit studies, which lie above the fit, the
// data and the graphs: the fit window's repeated-fit analysis (commands
// 5031 and 5032) and the analysis's record in the environment file. Without
// their owner the commands do nothing and the environment file keeps the
// record it read as it was (envgen).
#pragma once

#include "core/ports.h"

// The studies' records in the environment file: the repeated-fit analysis
// and the uniqueness study (block 43), the MSE surface study (block 47).
enum class FitStudyRecord { kRepeatedFit, kUniqueness, kMseSurface };

class FitStudiesPort {
 public:
  virtual ~FitStudiesPort() = default;
  // The repeated-fit analysis of the main instance (variant 0, command 5031)
  // or of the variant (1, command 5032) with the fit type; its result code.
  virtual int RepeatedFitAnalysis(int variant, int type);
  // The fit window's studies by command: the Monte Carlo data simulation
  // (5021, started on its worker thread), the uniqueness study (5023), the
  // MSE surface (5024 the standard study, 5033 the research study) and the
  // BARC surface (5028); their result code.
  virtual int RunStudy(int command);
  // Exchanges a study's environment record in the exchange's current
  // direction; false when nobody owns it (the caller then keeps it itself).
  virtual bool ExchangeEnvironment(FitStudyRecord record);
};

namespace ports {
FitStudiesPort& FitStudies();
// nullptr puts the default back.
void RegisterFitStudies(FitStudiesPort* port);
bool FitStudiesIsDefault();
}  // namespace ports
