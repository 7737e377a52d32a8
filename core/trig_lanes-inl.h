// SinCos and Atan2 of core/trig_kernels.h over the lanes of a vector: every
// lane gets the bits of the scalar kernel for its argument. The operations
// are the scalar kernel's, one for one and in the same order (no fused
// multiply-add: the file that includes this one is compiled without
// contraction); the arguments the scalar kernel hands to the C library
// (zeros, infinities, NaN, |x| > kSinCosFastBound; for Atan2 magnitudes
// outside [2^-500, 2^500)) are handed to it lane by lane here too.
//
// Included once per target by a file that uses Highway's foreach_target.
#if defined(ZOLTA_CORE_TRIG_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ZOLTA_CORE_TRIG_LANES_INL_H_
#undef ZOLTA_CORE_TRIG_LANES_INL_H_
#else
#define ZOLTA_CORE_TRIG_LANES_INL_H_
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/trig_kernels.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zolta_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

template <class D, class V = hn::Vec<D>>
HWY_INLINE V PolyLanes(D d, const double (&c)[7], V z) {
  const V z2 = hn::Mul(z, z);
  const V z4 = hn::Mul(z2, z2);
  const V a = hn::Add(hn::Set(d, c[0]), hn::Mul(hn::Set(d, c[1]), z));
  const V b = hn::Add(hn::Set(d, c[2]), hn::Mul(hn::Set(d, c[3]), z));
  const V e = hn::Add(hn::Set(d, c[4]), hn::Mul(hn::Set(d, c[5]), z));
  return hn::Add(hn::Add(a, hn::Mul(z2, b)),
                 hn::Mul(z4, hn::Add(e, hn::Mul(z2, hn::Set(d, c[6])))));
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V PolyLanes(D d, const double (&c)[6], V z) {
  const V z2 = hn::Mul(z, z);
  const V z4 = hn::Mul(z2, z2);
  const V a = hn::Add(hn::Set(d, c[0]), hn::Mul(hn::Set(d, c[1]), z));
  const V b = hn::Add(hn::Set(d, c[2]), hn::Mul(hn::Set(d, c[3]), z));
  const V e = hn::Add(hn::Set(d, c[4]), hn::Mul(hn::Set(d, c[5]), z));
  return hn::Add(hn::Add(a, hn::Mul(z2, b)), hn::Mul(z4, e));
}

template <class D, class V = hn::Vec<D>>
HWY_INLINE V PolyLanes(D d, const double (&c)[4], V z) {
  const V z2 = hn::Mul(z, z);
  const V a = hn::Add(hn::Set(d, c[0]), hn::Mul(hn::Set(d, c[1]), z));
  const V b = hn::Add(hn::Set(d, c[2]), hn::Mul(hn::Set(d, c[3]), z));
  return hn::Add(a, hn::Mul(z2, b));
}

// s = sin x, c = cos x in every lane.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void SinCosLanes(D d, V x, V& s, V& c) {
  namespace k = trig_kernels_detail;
  const hn::RebindToUnsigned<D> du;
  using VU = hn::Vec<decltype(du)>;
  // The scalar kernel's own range: 0 < |x| <= bound (NaN fails both).
  const V ax = hn::Abs(x);
  const auto fast = hn::And(hn::Gt(ax, hn::Zero(d)), hn::Le(ax, hn::Set(d, kSinCosFastBound)));
  const V xr = hn::IfThenElse(fast, x, hn::Set(d, 1.0));  // lanes done below get a harmless value

  const V shifted = hn::Add(hn::Mul(xr, hn::Set(d, k::kTwoOverPi)), hn::Set(d, k::kRoundShift));
  const VU q = hn::BitCast(du, shifted);
  const V kk = hn::Sub(shifted, hn::Set(d, k::kRoundShift));
  const V t1 = hn::Sub(xr, hn::Mul(kk, hn::Set(d, k::kPio2Part1)));
  const V kp2 = hn::Mul(kk, hn::Set(d, k::kPio2Part2));
  const V hi = hn::Sub(t1, kp2);
  const V lo =
      hn::Sub(hn::Sub(hn::Sub(hn::Sub(t1, hi), kp2), hn::Mul(kk, hn::Set(d, k::kPio2Part3))),
              hn::Mul(kk, hn::Set(d, k::kPio2Part4)));
  const V z = hn::Mul(hi, hi);
  const V h = hn::Mul(hn::Set(d, 0.5), z);
  const V one = hn::Set(d, 1.0);
  const V w = hn::Sub(one, h);
  const V sn =
      hn::Add(hi, hn::Add(hn::Mul(hn::Mul(hi, z), PolyLanes(d, k::kSinPoly, z)), hn::Mul(lo, w)));
  const V cs = hn::Add(
      w, hn::Add(hn::Sub(hn::Sub(one, w), h),
                 hn::Sub(hn::Mul(hn::Mul(z, z), PolyLanes(d, k::kCosPoly, z)), hn::Mul(hi, lo))));

  const VU sb = hn::BitCast(du, sn);
  const VU cb = hn::BitCast(du, cs);
  const VU one_u = hn::Set(du, 1);
  const VU two_u = hn::Set(du, 2);
  const VU swap = hn::Sub(hn::Zero(du), hn::And(q, one_u));
  const VU so = hn::Xor(hn::Or(hn::AndNot(swap, sb), hn::And(cb, swap)),
                        hn::ShiftLeft<62>(hn::And(q, two_u)));
  const VU co = hn::Xor(hn::Or(hn::AndNot(swap, cb), hn::And(sb, swap)),
                        hn::ShiftLeft<62>(hn::And(hn::Add(q, one_u), two_u)));
  s = hn::BitCast(d, so);
  c = hn::BitCast(d, co);
  if (HWY_UNLIKELY(!hn::AllTrue(d, fast))) {
    HWY_ALIGN double xs[hn::MaxLanes(d)], ss[hn::MaxLanes(d)], cc[hn::MaxLanes(d)];
    hn::Store(x, d, xs);
    hn::Store(s, d, ss);
    hn::Store(c, d, cc);
    HWY_ALIGN double fs[hn::MaxLanes(d)];
    hn::Store(hn::VecFromMask(d, fast), d, fs);
    for (size_t i = 0; i < hn::Lanes(d); ++i) {
      if (fs[i] != 0.0) continue;
      ss[i] = std::sin(xs[i]);
      cc[i] = std::cos(xs[i]);
    }
    s = hn::Load(d, ss);
    c = hn::Load(d, cc);
  }
}

// atan(y / x) in (-pi, pi] in every lane.
template <class D, class V = hn::Vec<D>>
HWY_INLINE V Atan2Lanes(D d, V y, V x) {
  namespace k = trig_kernels_detail;
  const hn::RebindToUnsigned<D> du;
  const hn::RebindToSigned<D> di;
  using VU = hn::Vec<decltype(du)>;
  const V ax = hn::Abs(x);
  const V ay = hn::Abs(y);
  // Both magnitudes in [2^-500, 2^500) (NaN fails).
  const V lowest = hn::Set(d, 0x1p-500);
  const V highest = hn::Set(d, 0x1p500);
  const auto fast = hn::And(hn::And(hn::Ge(ax, lowest), hn::Lt(ax, highest)),
                            hn::And(hn::Ge(ay, lowest), hn::Lt(ay, highest)));
  const V one = hn::Set(d, 1.0);
  const V xr = hn::IfThenElse(fast, ax, one);  // lanes done below get harmless values
  const V yr = hn::IfThenElse(fast, ay, one);
  // a = min, b = max (for positive doubles the bit patterns order as the
  // values, so this is the scalar kernel's integer compare).
  const auto swap = hn::Gt(yr, xr);
  const V a = hn::IfThenElse(swap, xr, yr);
  const V b = hn::IfThenElse(swap, yr, xr);
  const VU clear = hn::Set(du, k::kClearLow6);
  const V bh = hn::BitCast(d, hn::And(hn::BitCast(du, b), clear));
  const V ah = hn::BitCast(d, hn::And(hn::BitCast(du, a), clear));

  const V rb = hn::Div(one, b);
  const V t32 = hn::Mul(hn::Mul(a, hn::Set(d, 32.0)), rb);
  const V rounded = hn::Add(t32, hn::Set(d, k::kRoundShift));
  const auto first = hn::Lt(t32, one);
  const VU kbits = hn::IfThenZeroElse(hn::RebindMask(du, first),
                                      hn::And(hn::BitCast(du, rounded), hn::Set(du, 63)));
  const V kd = hn::IfThenZeroElse(first, hn::Sub(rounded, hn::Set(d, k::kRoundShift)));
  const V inv32 = hn::Set(d, 1.0 / 32.0);
  const V num = hn::Sub(hn::Sub(a, hn::Mul(kd, hn::Mul(bh, inv32))),
                        hn::Mul(kd, hn::Mul(hn::Sub(b, bh), inv32)));
  const V den = hn::Add(hn::Add(b, hn::Mul(kd, hn::Mul(ah, inv32))),
                        hn::Mul(kd, hn::Mul(hn::Sub(a, ah), inv32)));
  const V u = hn::Div(num, den);

  // The first cell carries the rounding of u = a/b:
  // DivisionResidual(a, b, u) / b.
  const V split = hn::Set(d, 134217729.0);
  const V qs = hn::Mul(u, split);
  const V qh = hn::Sub(qs, hn::Sub(qs, u));
  const V ql = hn::Sub(u, qh);
  const V bs = hn::Mul(b, split);
  const V bhi = hn::Sub(bs, hn::Sub(bs, b));
  const V blo = hn::Sub(b, bhi);
  const V p = hn::Mul(u, b);
  const V err =
      hn::Add(hn::Add(hn::Add(hn::Sub(hn::Mul(qh, bhi), p), hn::Mul(qh, blo)), hn::Mul(ql, bhi)),
              hn::Mul(ql, blo));
  const V u_lo = hn::IfThenElseZero(first, hn::Mul(hn::Sub(hn::Sub(a, p), err), rb));
  const V v = hn::Mul(u, u);

  // Octant 2 * (x < 0) + swap, its row octant * 33 + k of the bases, and
  // its sign (negative in octants 1 and 2): a change of sign is exact, so
  // it is the scalar kernel's product by -1.
  const VU signx = hn::ShiftRight<63>(hn::BitCast(du, hn::IfThenElse(fast, x, one)));
  const VU swapu = hn::IfThenElseZero(hn::RebindMask(du, swap), hn::Set(du, 1));
  const VU octant = hn::Add(hn::Add(signx, signx), swapu);
  const VU row = hn::Add(hn::Add(hn::ShiftLeft<5>(octant), octant), kbits);
  const auto index = hn::BitCast(di, hn::Add(row, row));
  const double* table = &k::kAtanBase[0][0][0];
  const V base_hi = hn::GatherIndex(d, table, index);
  const V base_lo = hn::GatherIndex(d, table + 1, index);
  const VU flip = hn::ShiftLeft<63>(hn::Xor(signx, swapu));
  const V su = hn::BitCast(d, hn::Xor(hn::BitCast(du, u), flip));
  const V su_lo = hn::BitCast(d, hn::Xor(hn::BitCast(du, u_lo), flip));
  const V s = hn::Add(base_hi, su);
  const V e = hn::Add(hn::Sub(base_hi, s), su);
  const V tail = hn::Mul(hn::Mul(su, v), PolyLanes(d, k::kAtanPoly, v));
  const V r = hn::Add(s, hn::Add(hn::Add(hn::Add(e, base_lo), su_lo), tail));
  V out = hn::CopySign(r, y);
  if (HWY_UNLIKELY(!hn::AllTrue(d, fast))) {
    HWY_ALIGN double ys[hn::MaxLanes(d)], xs[hn::MaxLanes(d)], os[hn::MaxLanes(d)],
        fs[hn::MaxLanes(d)];
    hn::Store(y, d, ys);
    hn::Store(x, d, xs);
    hn::Store(out, d, os);
    hn::Store(hn::VecFromMask(d, fast), d, fs);
    for (size_t i = 0; i < hn::Lanes(d); ++i)
      if (fs[i] == 0.0) os[i] = std::atan2(ys[i], xs[i]);
    out = hn::Load(d, os);
  }
  return out;
}

}  // namespace HWY_NAMESPACE
}  // namespace zolta_lanes
HWY_AFTER_NAMESPACE();

#endif  // ZOLTA_CORE_TRIG_LANES_INL_H_
