// An SRFit subclass that fits one NIST StRD problem with unit weights.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fit/srfit.h"
#include "tests/fit/nist_strd.h"

namespace nist {

// What the subclass sets on the fitter: every constant of the fitter is a
// default that a subclass may change.
struct Settings {
  double relStep = 1e-5;
  double meritTol = 1e-10;
  double meritFloor = 1e-10;
  double lambdaMin = 1e-6;
  int maxIter = 1000;
  double stepFloor = 1e-30;  // the smallest derivative step (the fitter's default is 1e-10)
  double boundScale = 1e3;   // bounds +-boundScale x (largest |start| + 1) unless given below
  std::vector<std::pair<double, double>> bounds;  // per parameter, when given
};

class NistFit final : public SRFit {
 public:
  NistFit(const Problem& problem, const Settings& settings)
      : problem_(problem), model_(Model(problem.name)), b_(problem.certified.size(), 0.0) {
    relStep = settings.relStep;
    meritTol = settings.meritTol;
    meritFloor = settings.meritFloor;
    lambdaMin = settings.lambdaMin;
    SRFit_Clear();
    for (std::size_t k = 0; k < b_.size(); ++k) {
      double lo, hi;
      if (k < settings.bounds.size()) {
        lo = settings.bounds[k].first;
        hi = settings.bounds[k].second;
      } else {
        const double size = std::max(std::fabs(problem.start1[k]), std::fabs(problem.start2[k])) + 1.0;
        hi = settings.boundScale * size;
        lo = -hi;
      }
      SRFit_AddParm(&b_[k], "b" + std::to_string(k + 1), lo, hi, 0, settings.stepFloor);
    }
  }

  void Start(const std::vector<double>& values) { std::copy(values.begin(), values.end(), b_.begin()); }
  const std::vector<double>& Values() const { return b_; }

  int NumPoints(int* maxCh) override {
    *maxCh = 1;
    return static_cast<int>(problem_.x.size());
  }
  int LoadPoint(int i) override {
    channels[0].measured = problem_.y[static_cast<std::size_t>(i)];
    channels[0].weight = 1.0;
    return 1;
  }
  void EvalPoint(int i) override {
    channels[0].model = model_(b_.data(), problem_.x[static_cast<std::size_t>(i)]);
  }
  // Every merit evaluation goes into meritLog when one is given: the run's log.
  double SRFit_ChiSqSubset() override {
    const double m = SRFit::SRFit_ChiSqSubset();
    if (meritLog != nullptr) meritLog->push_back(m);
    return m;
  }

  std::vector<double>* meritLog = nullptr;

 private:
  const Problem& problem_;
  ModelFn model_;
  std::vector<double> b_;  // the parameters the fitter moves
};

}  // namespace nist
