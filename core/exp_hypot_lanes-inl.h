// ExpKernel and HypotKernel of core/exp_hypot_kernels.h over the lanes of a
// vector: every lane gets the bits of the scalar kernel for its argument.
// The operations are the scalar kernel's, one for one and in the same order
// (no fused multiply-add: the file that includes this one is compiled
// without contraction); arguments outside a kernel's range go to the C
// library lane by lane, as the scalar kernel sends them.
//
// Included once per target by a file that uses Highway's foreach_target.
#if defined(ZOLTA_CORE_EXP_HYPOT_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZOLTA_CORE_EXP_HYPOT_LANES_INL_H_
#undef ZOLTA_CORE_EXP_HYPOT_LANES_INL_H_
#else
#define ZOLTA_CORE_EXP_HYPOT_LANES_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/exp_hypot_kernels.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zolta_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The lanes outside `fast` from the C library's function of one or two
// arguments.
template <class D, class V = hn::Vec<D>, class M, class F>
HWY_INLINE V LibraryLanes(D d, M fast, V out, V x, V y, F f) {
  HWY_ALIGN double xs[hn::MaxLanes(d)], ys[hn::MaxLanes(d)], os[hn::MaxLanes(d)],
      fs[hn::MaxLanes(d)];
  hn::Store(x, d, xs);
  hn::Store(y, d, ys);
  hn::Store(out, d, os);
  hn::Store(hn::VecFromMask(d, fast), d, fs);
  for (size_t i = 0; i < hn::Lanes(d); ++i)
    if (fs[i] == 0.0) os[i] = f(xs[i], ys[i]);
  return hn::Load(d, os);
}

// e^x in every lane.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V ExpLanes(D d, V x) {
  namespace k = exp_hypot_detail;
  const hn::RebindToUnsigned<D> du;
  const hn::RebindToSigned<D> di;
  const auto fast = hn::Lt(hn::Abs(x), hn::Set(d, kExpFastBound));
  const V xr = hn::IfThenElse(fast, x, hn::Zero(d));  // lanes done below get a harmless value
  const V shifted =
      hn::Add(hn::Mul(xr, hn::Set(d, k::kThirtyTwoOverLn2)), hn::Set(d, k::kRoundShift));
  const V n = hn::Sub(shifted, hn::Set(d, k::kRoundShift));
  const V r =
      hn::Sub(hn::Sub(xr, hn::Mul(n, hn::Set(d, k::kLn2Hi))), hn::Mul(n, hn::Set(d, k::kLn2Lo)));
  const V r2 = hn::Mul(r, r);
  const auto c = [&](int i) { return hn::Set(d, k::kExpPoly[i]); };
  const V q = hn::Add(hn::Add(c(0), hn::Mul(r, c(1))),
                      hn::Mul(r2, hn::Add(hn::Add(c(2), hn::Mul(r, c(3))), hn::Mul(r2, c(4)))));
  const V p = hn::Add(r, hn::Mul(r2, q));
  const auto kBits = hn::Sub(hn::BitCast(du, shifted), hn::Set(du, k::kRoundShiftBits));
  const auto j = hn::And(kBits, hn::Set(du, uint64_t{31}));
  const auto index = hn::BitCast(di, hn::Add(j, j));
  const double* table = &k::kExp2Table[0][0];
  const V hi = hn::GatherIndex(d, table, index);
  const V lo = hn::GatherIndex(d, table + 1, index);
  const V e = hn::Add(hi, hn::Add(lo, hn::Mul(hi, p)));
  const V scale =
      hn::BitCast(d, hn::Add(hn::ShiftLeft<47>(hn::Sub(kBits, j)), hn::Set(du, k::kExponentOne)));
  const V out = hn::Mul(e, scale);
  if (HWY_LIKELY(hn::AllTrue(d, fast))) return out;
  return LibraryLanes(d, fast, out, x, x, [](double a, double) { return std::exp(a); });
}

// sqrt(x^2 + y^2) in every lane.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V HypotLanes(D d, V x, V y) {
  namespace k = exp_hypot_detail;
  const V ax = hn::Abs(x), ay = hn::Abs(y);
  const V low = hn::Set(d, k::kHypotLow), high = hn::Set(d, k::kHypotHigh);
  const auto fast = hn::And(hn::And(hn::Ge(ax, low), hn::Le(ax, high)),
                            hn::And(hn::Ge(ay, low), hn::Le(ay, high)));
  const V one = hn::Set(d, 1.0);
  const V xr = hn::IfThenElse(fast, ax, one);  // lanes done below get harmless values
  const V yr = hn::IfThenElse(fast, ay, one);
  const auto xLarger = hn::Ge(xr, yr);
  const V a = hn::IfThenElse(xLarger, xr, yr);
  const V b = hn::IfThenElse(xLarger, yr, xr);
  const V split = hn::Set(d, k::kSplit);
  const V two = hn::Set(d, 2.0);
  const auto squareError = [&](V v, V sq) {  // exp_hypot_detail::SquareError
    const V s = hn::Mul(v, split);
    const V hi = hn::Sub(s, hn::Sub(s, v));
    const V lo = hn::Sub(v, hi);
    return hn::Add(hn::Add(hn::Sub(hn::Mul(hi, hi), sq), hn::Mul(hn::Mul(two, hi), lo)),
                   hn::Mul(lo, lo));
  };
  const V a2 = hn::Mul(a, a), b2 = hn::Mul(b, b);
  const V h = hn::Sqrt(hn::Add(a2, b2));
  const V h2 = hn::Mul(h, h);
  const V delta =
      hn::Add(hn::Sub(hn::Sub(h2, a2), b2),
              hn::Sub(hn::Sub(squareError(h, h2), squareError(a, a2)), squareError(b, b2)));
  const V out = hn::Sub(h, hn::Div(delta, hn::Mul(two, h)));
  if (HWY_LIKELY(hn::AllTrue(d, fast))) return out;
  return LibraryLanes(d, fast, out, x, y, [](double a, double b) { return std::hypot(a, b); });
}

}  // namespace HWY_NAMESPACE
}  // namespace zolta_lanes
HWY_AFTER_NAMESPACE();

#endif  // ZOLTA_CORE_EXP_HYPOT_LANES_INL_H_
