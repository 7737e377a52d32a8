// The handles of the current row in the general oscillator graph and the
// rules by which dragging one changes the row. Every computation works on a
// copy of the row brought to form 0, so that energies are in eV and
// amplitudes are form-0 amplitudes; the result goes back to the row's own
// type and form.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "layers/dispersion/genosc_layer.h"

namespace {

// The imaginary part of the form-0 "Drude" term with amplitude 1.
double DrudeIm(double E, double br) { return br * br / (E * (E * E + br * br)); }

// A pixel coordinate from a distance in pixels; far values are held where
// an int can take them (such handles are not drawn).
int Pixel(double v) {
  // A NaN passes through std::clamp unchanged, and casting it to int would be undefined, so it is
  // caught first.
  if (std::isnan(v)) return 0;
  v = std::clamp(v + 0.5, -1e8, 1e8);
  return static_cast<int>(v);
}

// v limited to [low, high], the lower limit winning when they cross.
double Limit(double v, double low, double high) { return std::max(std::min(v, high), low); }

}  // namespace

// The family fixes what each handle index means in GenOsc_ComputeHandles, GenOsc_PlaceHandles and
// GenOsc_ApplyDrag, so a type may join one only if its form-0 parameters have the same layout.
GenOscFamily GenOsc_Family(int type) {
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
    case 10: return kGenOscPeak;
    case 6:
    case 14:
    case 15: return kGenOscDrude;
    case 7:
    case 16:
    case 26: return kGenOscGap;
    case 21: return kGenOscPSemiM0;
    case 24:
    case 25: return kGenOscTanguy;
    case 27:
    case 28:
    case 30: return kGenOscShoulders;
    case 29: return kGenOscPSemiM3;
    default: return kGenOscNoHandles;
  }
}

// Finds the broadening by bisection on the ratio of the two values, in which the amplitude
// cancels. For Ea < Eb the ratio falls from (Eb/Ea)^3 at small broadening to Eb/Ea at large. With
// Ea = 1, Eb = 2, va = 5 and vb = 1 the result is broadening 1, where DrudeIm is 0.5 and 0.1, and
// amplitude 10.
int GenOsc_DrudeThroughPoints(double Ea, double va, double Eb, double vb, double* amplitude,
                              double* broadening) {
  if (va == 0.0 || vb == 0.0) {
    *amplitude = 0.0;
    return 1;
  }
  // The curve falls with energy, so a value at Eb as large as the one at Ea has no solution; the
  // outputs stay untouched and 0 tells the caller so.
  if (std::fabs(vb) >= std::fabs(va)) return 0;
  const double target = va / vb;
  double low = 1e-8, high = 1e9;
  // About 60 halvings bring 1e9 below 1e-9. For a very large broadening neighbouring doubles are
  // further apart than that, and the limit of 100 steps ends the loop.
  for (int i = 0; i < 100 && high - low >= 1e-9; ++i) {
    const double mid = 0.5 * (low + high);
    const double ratio = DrudeIm(Ea, mid) / DrudeIm(Eb, mid);
    if (target > ratio) {
      high = mid;
    } else {
      low = mid;
    }
  }
  const double br = 0.5 * (low + high);
  *broadening = br;
  *amplitude = va / DrudeIm(Ea, br);
  return 1;
}

double GenOscLayer::GenOsc_RowE2(const GenOscRow& row, double E) {
  GenOscRow r = row;
  r.enabled = 1;
  if (!(E > 1e-8)) E = 1e-8;
  const double L = 12400.0 / E;
  return GenOsc_OscTermOf(r, L, 1.0 / L).im;
}

namespace {

// The row as the handles see it: form 0, the Drude family as "Drude".
GenOscRow FormZero(GenOscLayer& layer, const GenOscRow& row) {
  GenOscRow s = row;
  s.enabled = 1;
  if (GenOsc_Family(row.type) == kGenOscDrude) {
    // Types 14 and 15 become type 6 here, so GenOsc_ApplyDrag can treat p[0] as amplitude and p[1]
    // as broadening for the whole family.
    layer.GenOsc_ConvertOsc(s, 6, 0);
  } else if (row.form != 0) {
    layer.GenOsc_ConvertOsc(s, row.type, 0);
  }
  // These two types take the gap from the layer. The handle code reads p[3] and p[1] directly, so
  // the copy must hold the current Egap before any position is worked out.
  if (s.type == 16) s.parms[3] = layer.Egap;
  if (s.type == 25) s.parms[1] = layer.Egap;
  return s;
}

}  // namespace

void GenOscLayer::GenOsc_ComputeHandles(const GenOscRow& row, double lo, double hi,
                                        GenOscHandleSet& set) {
  set = GenOscHandleSet{};
  const GenOscFamily family = GenOsc_Family(row.type);
  // The set is already cleared at this point, so this return, like those for a centre out of
  // range, leaves count 0 and GenOsc_ApplyDrag then refuses every handle.
  if (family == kGenOscNoHandles || !(hi > lo)) return;
  const GenOscRow s = FormZero(*this, row);
  const double* p = s.parms;
  auto e2 = [&](double E) { return GenOsc_RowE2(s, E); };
  auto put = [&](int i, double E, double v) {
    set.h[i].E = E;
    set.h[i].e2 = v;
    if (i + 1 > set.count) set.count = i + 1;
  };
  auto onCurve = [&](int i, double E) { put(i, E, e2(E)); };
  auto outline = [&](double a, double b, int n) {
    a = std::clamp(a, lo, hi);
    b = std::clamp(b, lo, hi);
    for (int i = 0; i < n && set.outlineCount < GenOscHandleSet::kMaxOutline; ++i) {
      const double E = n > 1 ? a + (b - a) * i / (n - 1) : a;
      set.outlineE[set.outlineCount] = E;
      set.outlineE2[set.outlineCount] = e2(E);
      ++set.outlineCount;
    }
  };
  auto outside = [&](double centre) { return centre < lo || centre > hi; };
  switch (family) {
    case kGenOscPeak: {
      const double en = p[1], br = p[2];
      if (outside(en)) return;
      const double top = e2(en);
      set.kind = 1;
      put(0, en, top);
      put(1, en, 0.0);
      put(2, en + br / 2, top / 2);
      put(3, en - br / 2, top / 2);
      outline(en - 2 * br, en, 15);
      outline(en, en + 2 * br, 15);
      break;
    }
    case kGenOscDrude:
      set.kind = 3;
      onCurve(0, lo + 0.05 * (hi - lo));
      onCurve(1, lo + 0.5 * (hi - lo));
      outline(lo, hi, 31);
      break;
    case kGenOscGap: {
      const double en = std::max(p[1], 1e-8), eg = p[3];
      if (outside(en)) return;
      set.kind = 2;
      put(0, en, e2(en));
      put(1, en, 0.0);
      put(2, en + p[2], 0.0);
      // Type 16 takes its gap from the layer, so it gets no handle for it and count stays 3. Other
      // types keep the handle at least 0.001 eV left of the centre.
      if (s.type != 16) put(3, std::min(en - 0.001, eg), 0.0);
      outline(eg, hi, 31);
      break;
    }
    case kGenOscPSemiM0: {
      // With c = 2, b = 0.05, wr = 2.5 and pr = 0.5, handle 2 lies at 1.9, handle 3 at 3.25 and
      // handle 4 at 4.5. The outline spends 11 points on the narrow part near c and 19 on the long
      // rest.
      const double c = p[1], b = p[2], wr = p[3], pr = p[4];
      if (outside(c)) return;
      set.kind = 2;
      put(0, c, e2(c));
      put(1, c, 0.0);
      onCurve(2, std::max(c - 2 * b, 1e-8));
      onCurve(3, c + (1 - pr) * wr);
      onCurve(4, c + wr);
      outline(c - 3 * b, c + 2 * b, 11);
      outline(c + 2 * b, c + wr + b, 19);
      break;
    }
    case kGenOscTanguy: {
      const double c = p[1], br = p[2];
      if (outside(c)) return;
      set.kind = 2;
      put(0, c, e2(c));
      put(1, c, 0.0);
      onCurve(2, std::max(c - 2 * br, 1e-8));
      outline(c - 5 * br, c + 2 * br, 15);
      outline(c + 2 * br, hi, 15);
      break;
    }
    case kGenOscShoulders: {
      const double a = p[0], c = p[1], b = p[2], wl = p[3], wr = p[4];
      // The shoulder handles sit at these fractions of the widths: type 28 with c = 3 and both
      // widths 0.5 has them at 3.125 and 2.75. GenOsc_ApplyDrag repeats the fractions, and both
      // places must agree or a handle would not follow its drag.
      const double t = s.type == 28 ? 0.25 : 0.5, o = s.type == 27 ? 0.25 : 0.5;
      if (outside(c)) return;
      set.kind = 1;
      put(0, c, e2(c));
      put(1, c, 0.0);
      put(2, c + t * wr, p[6] * a);
      put(3, c - o * wl, p[5] * a);
      outline(c - wl - b, c, 15);
      outline(c, c + wr + b, 15);
      break;
    }
    case kGenOscPSemiM3: {
      const double c = p[1], b = p[2], wl = p[3], pl = p[4];
      if (outside(c)) return;
      set.kind = 2;
      put(0, c, e2(c));
      put(1, c, 0.0);
      onCurve(2, std::max(c + 2 * b, 1e-8));
      onCurve(3, c - (1 - pl) * wl);
      onCurve(4, c - wl);
      outline(c - wl - b, c - 2 * b, 19);
      outline(c - 2 * b, c + 3 * b, 11);
      break;
    }
    case kGenOscNoHandles: break;
  }
}

// Moving handles apart changes only their pixels; E and e2 stay true, and a drag is worked out
// from those.
void GenOscLayer::GenOsc_PlaceHandles(int type, GenOscHandleSet& set, const GenOscGraphScale& g,
                                      int hw, int hh) const {
  for (int i = 0; i < set.count; ++i) {
    set.h[i].x = Pixel((set.h[i].E - g.lowest) * g.pxPerEv);
    set.h[i].y = Pixel((set.h[i].e2 - g.e2Bottom) * g.pxPerE2);
  }
  for (int i = 0; i < set.outlineCount; ++i) {
    set.outlineX[i] = Pixel((set.outlineE[i] - g.lowest) * g.pxPerEv);
    set.outlineY[i] = Pixel((set.outlineE2[i] - g.e2Bottom) * g.pxPerE2);
  }
  GenOscHandle* h = set.h;
  const GenOscFamily family = GenOsc_Family(type);
  if ((family == kGenOscPeak || family == kGenOscShoulders) && set.count >= 4) {
    if (std::abs(h[2].x - h[3].x) < 2 * hw) {
      h[2].x = h[1].x + hw;
      h[3].x = h[1].x - hw;
    }
  } else if (family == kGenOscGap && set.count >= 3) {
    if (set.count >= 4 && std::abs(h[3].x - h[1].x) < 2 * hw) h[3].x = h[1].x - 2 * hw;
    if (std::abs(h[2].x - h[1].x) < hw) h[2].x = h[1].x + hw;
  } else if ((family == kGenOscPSemiM0 || family == kGenOscPSemiM3) && set.count >= 5) {
    const int side = family == kGenOscPSemiM0 ? 1 : -1;
    // Handle 2 lies on the curve and handle 1 on the axis, so they overlap only when both x and y
    // are close.
    if (std::abs(h[2].x - h[1].x) < hw && std::abs(h[2].y - h[1].y) < hw)
      h[2].x = h[1].x - side * hw;
    if (std::abs(h[4].x - h[1].x) < 2 * hw && std::abs(h[4].y - h[1].y) < 2 * hw)
      h[4].x = h[1].x + side * 2 * hw;
  }
  const int w = g.Width(), ht = g.Height();
  for (int i = 0; i < set.count; ++i) {
    if (w > 2 * hw) h[i].x = std::clamp(h[i].x, hw, w - hw);
    if (ht > 2 * hh) h[i].y = std::clamp(h[i].y, hh, ht - hh);
  }
}

// Handle positions are derived anew from row, so dE and de2 count from the row passed in, not from
// an earlier result. On a return of 0, out, newSet and status are untouched.
int GenOscLayer::GenOsc_ApplyDrag(const GenOscRow& row, int handle, double dE, double de2,
                                  double lo, double hi, double out[kGenOscParmCount],
                                  GenOscHandleSet* newSet, std::string* status) {
  const GenOscFamily family = GenOsc_Family(row.type);
  GenOscHandleSet before;
  GenOsc_ComputeHandles(row, lo, hi, before);
  if (family == kGenOscNoHandles || handle < 0 || handle >= before.count) return 0;
  const GenOscRow start = FormZero(*this, row);
  GenOscRow s = start;
  double* p = s.parms;
  const double a = p[0];
  auto e2 = [&](double E) { return GenOsc_RowE2(s, E); };
  const bool psemi =
      family == kGenOscPSemiM0 || family == kGenOscShoulders || family == kGenOscPSemiM3;
  // Sets the amplitude so that e2 at E is g; the PSemi shape amplitudes
  // keep their products with the amplitude.
  auto normalise = [&](double E, double g) {
    // Types 21 and 29 have one shape amplitude (AR, AL) in p5; the
    // shoulder types AL in p5 and AR in p6.
    const double kept5 = p[0] * p[5], kept6 = p[0] * p[6];
    // Evaluates the curve at amplitude 1 and scales: if that gives 1.5 and g is 3, the amplitude
    // becomes 2.
    p[0] = 1.0;
    const double v = e2(E);
    p[0] = v != 0.0 ? g / v : g;
    // A shoulder's height is the product of p[0] and its shape amplitude. If p[0] goes from 2 to
    // 4, p[5] goes from 0.5 to 0.25, and the shoulder keeps its height.
    if (psemi && p[0] != 0.0) {
      p[5] = kept5 / p[0];
      if (family == kGenOscShoulders) p[6] = kept6 / p[0];
    }
  };
  switch (family) {
    case kGenOscPeak:
      if (handle == 0) {
        p[1] += dE;
        normalise(p[1], a + de2);
      } else if (handle == 1) {
        p[1] += dE;
        normalise(p[1], a);
      } else {
        // The side handles sit half a broadening from the centre, so moving one outwards by 0.05
        // eV widens the peak by 0.1 eV; the left handle moves outwards with negative dE.
        p[2] = std::max(p[2] + (handle == 2 ? 2 * dE : -2 * dE), 1e-8);
        normalise(p[1], a);
      }
      break;
    case kGenOscDrude: {
      const double ea = before.h[0].E, eb = before.h[1].E;
      const double va = before.h[0].e2, vb = before.h[1].e2;
      if (!(va > 0.0) || !(vb > 0.0)) return 0;
      double amp = p[0], br = p[1];
      int wrote = 0;
      if (handle == 0) {
        // Only the dragged value changes. It is held above vb because GenOsc_DrudeThroughPoints
        // finds no solution otherwise.
        const double v = Limit(va + de2, vb + 1e-11, 1e12);
        wrote = GenOsc_DrudeThroughPoints(ea, v, eb, vb, &amp, &br);
      } else {
        // Both values are scaled by u / vb, so their ratio and the broadening stay and the
        // amplitude alone changes: 8 and 2 dragged up by 1 become 12 and 3.
        const double u = std::max(vb + de2, 1e-12);
        wrote = GenOsc_DrudeThroughPoints(ea, va * u / vb, eb, u, &amp, &br);
      }
      if (wrote == 0) return 0;
      p[0] = amp;
      p[1] = br;
      break;
    }
    case kGenOscGap: {
      const double en = std::max(p[1], 0.001), eg = std::min(p[3], en - 0.001);
      // The height at the centre must be read before any parameter changes, since e2 works on s
      // itself; normalise then restores it after the centre, width or gap has moved.
      const double g = e2(en);
      if (handle == 0) {
        p[1] = std::max(en + dE, eg + 0.01);
        normalise(p[1], g + de2);
      } else if (handle == 1) {
        p[1] = std::max(en + dE, eg + 0.01);
        normalise(p[1], g);
      } else if (handle == 2) {
        p[2] = std::max(en + p[2] + dE, en + 0.001) - en;
        normalise(p[1], g);
      } else {
        p[3] = std::min(eg + dE, en - 0.01);
        normalise(p[1], g);
      }
      break;
    }
    case kGenOscPSemiM0:
    case kGenOscTanguy:
    case kGenOscShoulders:
    case kGenOscPSemiM3: {
      const double c = p[1];
      const double g = e2(c);
      if (handle == 0 || handle == 1) {
        p[1] = c + dE;
        normalise(p[1], handle == 0 ? g + de2 : g);
      } else if (family == kGenOscShoulders) {
        const double t = s.type == 28 ? 0.25 : 0.5, o = s.type == 27 ? 0.25 : 0.5;
        if (handle == 2) {
          // The handle moves by dE while the width changes by dE / t: for type 28 a width of 0.5
          // dragged by 0.05 becomes (0.125 + 0.05) / 0.25 = 0.7.
          p[4] = std::max((p[4] * t + dE) / t, 0.01);
          if (a != 0.0) p[6] = std::max((a * p[6] + de2) / a, 0.001);
        } else {
          p[3] = std::max((p[3] * o - dE) / o, 0.01);
          if (a != 0.0) p[5] = std::max((a * p[5] + de2) / a, 0.001);
        }
      } else if (handle == 2) {
        if (family == kGenOscPSemiM3) {
          p[2] = std::max(p[2] + dE, 0.00001);
        } else {
          p[2] = std::max(p[2] - dE, 0.00001);
        }
        normalise(c, g);
      } else if (family == kGenOscPSemiM0) {
        double& wr = p[3];
        double& pr = p[4];
        if (handle == 3) {
          // The dragged position is kept inside the width and then turned back into a fraction: c
          // = 2, wr = 2.5, pr = 0.5 and dE = 0.5 give x = 3.75 and pr = 1 - 1.75 / 2.5 = 0.3.
          const double x = Limit(c + (1 - pr) * wr + dE, c + 0.01, c + wr - 0.01);
          if (wr != 0.0) pr = Limit(1 - (x - c) / wr, 0.05, 0.99);
          if (a != 0.0) p[5] = std::max((a * p[5] + de2) / a, 0.001);
        } else {
          wr = std::max({wr + dE, 0.01, 0.001 / (1 - pr)});
        }
      } else if (family == kGenOscPSemiM3) {
        double& wl = p[3];
        double& pl = p[4];
        if (handle == 3) {
          const double x = Limit(c - (1 - pl) * wl + dE, c - wl + 0.01, c - 0.01);
          if (wl != 0.0) pl = Limit(1 - (c - x) / wl, 0.05, 0.99);
          if (a != 0.0) p[5] = std::max((a * p[5] + de2) / a, 0.001);
        } else {
          wl = std::max({wl - dE, 0.01, 0.001 / (1 - pl)});
        }
      }
      break;
    }
    case kGenOscNoHandles: return 0;
  }
  if (newSet != nullptr) GenOsc_ComputeHandles(s, lo, hi, *newSet);
  if (status != nullptr) {
    status->clear();
    if (family != kGenOscDrude) {
      int changed[3], n = 0;
      for (int k = 0; k < 7 && n < 3; ++k)
        if (p[k] != start.parms[k]) changed[n++] = k;
      char text[200] = "";
      const double* b = start.parms;
      if (n == 1) {
        std::snprintf(text, sizeof text, "start=%.5g now=%.5g", b[changed[0]], p[changed[0]]);
      } else if (n == 2) {
        std::snprintf(text, sizeof text, "start=%.5g,%.5g now=%.5g,%.5g", b[changed[0]],
                      b[changed[1]], p[changed[0]], p[changed[1]]);
      } else if (n == 3) {
        std::snprintf(text, sizeof text, "start=%.5g,%.5g,%.5g now=%.5g,%.5g,%.5g", b[changed[0]],
                      b[changed[1]], b[changed[2]], p[changed[0]], p[changed[1]], p[changed[2]]);
      }
      *status = text;
    }
  }
  // Back to the row's own type and form; the carrier types come back from
  // "Drude" in form 0 first, then to their own form.
  GenOsc_ConvertOsc(s, row.type, row.form);
  if (s.form != row.form) GenOsc_ConvertOsc(s, row.type, row.form);
  for (int k = 0; k < kGenOscParmCount; ++k) out[k] = s.parms[k];
  return 1;
}
