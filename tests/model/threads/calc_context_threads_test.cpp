// Two threads, each with a calculation context of its own, compute the
// points of one model at the same time and get the pairs of one thread to
// the last bit: the point calculation writes only its context (under
// ThreadSanitizer any write to the shared model or data would be reported).
#include "tests/model/calc_spectrum_fixture.h"

namespace {

class CalcContextThreadsTest : public zt::CalcSpectrumTest {};

TEST_F(CalcContextThreadsTest, TwoThreadsWithTheirOwnContextsGiveTheBitsOfOne) {
  Spectrum();
  ExpectTwoThreadsGiveTheBitsOfOne(ModelOf, 20);
}

}  // namespace
