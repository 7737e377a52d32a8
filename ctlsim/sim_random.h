// The simulator's noise draws: the numbers std::normal_distribution<double>
// and std::uniform_real_distribution<double> of the standard library the
// simulator is built with (libstdc++) make from the same engine, bit for
// bit, without their run-time cost. libstdc++ derives its canonical value's
// bit count from two long double logarithms at every draw, which the
// optimiser does not fold at the level the sanitizer builds use: two logl
// calls per uniform number, four per normal pair.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>

namespace ctlsim {

// A number in [0, 1) from one output of a 64-bit engine, as
// std::generate_canonical<double, 53> makes it: the output, rounded to a
// double, over 2^64; a result rounded up to 1 becomes the largest double
// below 1.
template <typename Engine>
double SimCanonical(Engine& engine) {
  static_assert(Engine::min() == 0 && Engine::max() == std::numeric_limits<std::uint64_t>::max(),
                "one output must give all 64 bits, as std::mt19937_64's does");
  const double r = static_cast<double>(engine()) * 0x1p-64;
  return r >= 1.0 ? std::nextafter(1.0, 0.0) : r;
}

// std::uniform_real_distribution<double>(a, b)'s draw.
template <typename Engine>
double SimUniform(Engine& engine, double a, double b) {
  return SimCanonical(engine) * (b - a) + a;
}

// std::normal_distribution<double>(mean, stddev): Marsaglia's polar method,
// the second number of each pair kept for the next draw of this object.
class SimGauss {
 public:
  explicit SimGauss(double mean = 0.0, double stddev = 1.0) : mean_(mean), stddev_(stddev) {}

  template <typename Engine>
  double operator()(Engine& engine) {
    double ret;
    if (saved_available_) {
      saved_available_ = false;
      ret = saved_;
    } else {
      double x, y, r2;
      do {
        x = 2.0 * SimCanonical(engine) - 1.0;
        y = 2.0 * SimCanonical(engine) - 1.0;
        r2 = x * x + y * y;
      } while (r2 > 1.0 || r2 == 0.0);
      const double mult = std::sqrt(-2 * std::log(r2) / r2);
      saved_ = x * mult;
      saved_available_ = true;
      ret = y * mult;
    }
    return ret * stddev_ + mean_;
  }

 private:
  double mean_, stddev_;
  double saved_ = 0.0;
  bool saved_available_ = false;
};

}  // namespace ctlsim
