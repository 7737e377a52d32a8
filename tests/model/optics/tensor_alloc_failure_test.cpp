// The laboratory tensors of a layer are formed in records of the call: with
// no memory to be had for the layer's own records they are still the
// layer's values, the point does not fail, and the layer holds no record
// (an evaluation writes nothing of it).
#include <gtest/gtest.h>

#include <new>

#include "model/optics/calc_context.h"
#include "core/float_error.h"
#include "model/optics/layer_base.h"
#include "tests/model/test_layers.h"

namespace {
bool g_failNothrowNew = false;
}  // namespace

// The tensor set holder allocates with the non-throwing new; this test
// binary lets it fail on request.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_failNothrowNew) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace {

TEST(TensorAllocFailureTest, TheLabTensorsNeedNoRecordOfTheLayer) {
  FloatErrorFlag = 0;
  FixedEpsLayer l({2.0, 0.5});
  OrientationRecord o;
  Tensor3 t;
  Matrix6 m;
  const double w = 5000.0;
  g_failNothrowNew = true;
  l.GetEpsTensorLab(TheCalcContext, &w, &o, &t);
  l.GetMatrix6Lab(TheCalcContext, &w, &o, &m);
  l.GetTensorLabB(TheCalcContext, &w, &o, &t);
  g_failNothrowNew = false;
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(l.tensorSet.Get(), nullptr);
  EXPECT_EQ(t.m[0].re, 2.0);  // the layer's value, never garbage
  EXPECT_EQ(m.eps.m[0].re, 2.0);
  l.GetEpsTensorLab(TheCalcContext, &w, &o, &t);
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(l.tensorSet.Get(), nullptr);
}

}  // namespace
