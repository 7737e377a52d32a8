#include "core/sobol.h"

#include <algorithm>
#include <bit>
#include <iterator>

#include "core/message_boxes.h"
#include "core/random_numbers.h"

namespace {

constexpr int kDeg[kSobolDims] = {1, 2, 3, 3, 4, 4};  // degree of the primitive polynomial
constexpr std::uint32_t kPoly[kSobolDims] = {0, 1, 1, 2, 1, 4};  // its inner coefficients
// Initial direction numbers of bit levels 1 to 4; only the first `degree`
// levels of a dimension are used, the rest follow from the recurrence.
constexpr std::uint32_t kInitialIv[4 * kSobolDims] = {
    1, 1, 1, 1,  1,  1,   //
    3, 1, 3, 3,  1,  1,   //
    5, 7, 7, 3,  3,  5,   //
    15, 11, 5, 15, 13, 9  //
};

// Level j (1-based) of dimension k (0-based).
std::uint32_t& Iv(int j, int k) { return Sobol.iv[kSobolDims * (j - 1) + k]; }

constexpr SobolState InitialState() {
  SobolState s;
  for (int i = 0; i < 4 * kSobolDims; ++i) s.iv[i] = kInitialIv[i];
  return s;
}

void ComputeDirectionNumbers() {
  Sobol.fac = 1.0 / static_cast<double>(1u << kSobolBits);
  for (int k = 0; k < kSobolDims; ++k) {
    const int m = kDeg[k];
    for (int j = 1; j <= m; ++j) Iv(j, k) <<= (kSobolBits - j);
    for (int j = m + 1; j <= kSobolBits; ++j) {
      std::uint32_t ipp = kPoly[k];
      std::uint32_t i = Iv(j - m, k);
      i ^= (i >> m);
      for (int l = m - 1; l >= 1; --l) {
        if (ipp & 1u) i ^= Iv(j - l, k);
        ipp >>= 1;
      }
      Iv(j, k) = i;
    }
  }
}

void Restart() {
  std::fill(std::begin(Sobol.ix), std::end(Sobol.ix), 0u);
  Sobol.point_count = 0;
  // The first level of every dimension is 1 only before the table is scaled.
  if (Sobol.iv[0] == 1u) ComputeDirectionNumbers();
}

}  // namespace

// Constant-initialised, so the table is in place before any static constructor runs.
constinit SobolState Sobol = InitialState();

void SobolNext(int count, double* x) {
  if (count <= 0) {
    Restart();
    return;
  }
  if (Sobol.iv[0] == 1u) Restart();  // used before the start-up reset: same as a reset first
  std::uint32_t c = Sobol.point_count++;
  const int j = 1 + std::countr_one(c);
  if (j > kSobolBits) {
    // The table has no level 31: the sequence is exhausted after 2^30 - 1
    // points. Say so and start it over rather than read past the table.
    ShowErrorBox("MAXBIT too small in sobseq");
    std::fill(std::begin(Sobol.ix), std::end(Sobol.ix), 0u);
    Sobol.point_count = 1;
    c = 0;
  }
  const int level = 1 + std::countr_one(c);
  for (int k = 0; k < kSobolDims; ++k) Sobol.ix[k] ^= Iv(level, k);
  if (x == nullptr) return;
  const int dims = std::min(count, kSobolDims);
  for (int k = 0; k < dims; ++k) x[k] = static_cast<double>(Sobol.ix[k]) * Sobol.fac;
  for (int k = kSobolDims; k < count; ++k) x[k] = RandUniform();
}

void SobolResetForTests() {
  Sobol = InitialState();
}
