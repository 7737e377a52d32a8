/*
 * Turns the Jones matrices of a calculated point into Mueller matrices, adding multiple passes,
 * angle or wavelength style averaging and patterned mixtures in successive classes.
 * JonesCalculator forms matrix products on demand and sums the passes, Integrator averages such
 * results over its nodes, PatternedIntegrator mixes several integrators, and ModelCalculatorClass
 * can answer with a preset result instead. Results are cached behind done flags, so Reset must
 * come before new input matrices are used. Isotropic results use a compact form with only Mueller
 * elements 0, 1, 10 and 11 filled, and code that combines them with full matrices must expand them
 * first.
 */
#include "model/optics/model_calculator.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/math_constants.h"
#include "model/optics/model_messages.h"
#include "model/optics/model_options.h"

namespace {

// Entries added per growth, shared by the node, integrator, patterning item and element arrays.
constexpr int kGrowStep = 10;
// Calculators are made by every calculation context, on any thread.
std::atomic<int> g_integratorSerial{0};

// Squared magnitude, so the limits built on it are in units of intensity, not amplitude.
inline double Norm(Complex z) { return z.re * z.re + z.im * z.im; }
inline Complex MulConj(Complex a, Complex b) {  // a conj(b)
  return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im};
}
inline Complex Mad(Complex a, Complex b, Complex c, Complex d) {  // a b + c d
  return ComplexAdd(ComplexMul(a, b), ComplexMul(c, d));
}

// Falls back to one default-constructed record when the integrator has no options, so callers can
// read fields without a null check.
const ModelOptions& OptionsOf(const Integrator& it) {
  static const ModelOptions defaults;
  const ModelOptions* o = it.OptionsInUse();
  return o != nullptr ? *o : defaults;
}

}  // namespace

// ---- record operations ----------------------------------------------------

void JonesMul(int iso, const JonesMatrix& a, const JonesMatrix& b, JonesMatrix& out) {
  // The isotropic branch writes only the two diagonal elements and leaves e[1] and e[2] of out as
  // they were. Code that later reads all four elements must not rely on those two.
  if (iso) {
    const Complex p = ComplexMul(a.e[0], b.e[0]);
    const Complex s = ComplexMul(a.e[3], b.e[3]);
    out.e[0] = p;
    out.e[3] = s;
    return;
  }
  // Collected in a local first because the in-place forms below pass out as one of the factors;
  // writing directly would spoil elements still to be read.
  JonesMatrix t;
  t.e[0] = Mad(a.e[0], b.e[0], a.e[1], b.e[2]);
  t.e[1] = Mad(a.e[0], b.e[1], a.e[1], b.e[3]);
  t.e[2] = Mad(a.e[2], b.e[0], a.e[3], b.e[2]);
  t.e[3] = Mad(a.e[2], b.e[1], a.e[3], b.e[3]);
  out = t;
}

void JonesMulInPlace(int iso, JonesMatrix& a, const JonesMatrix& b) { JonesMul(iso, a, b, a); }
// The product replaces the right factor here, while JonesMulInPlace replaces the left one. Matrix
// order matters in the full case, so the two are not interchangeable.
void JonesPreMulInPlace(int iso, const JonesMatrix& a, JonesMatrix& b) { JonesMul(iso, a, b, b); }

double JonesMaxNorm(int iso, const JonesMatrix& j) {
  if (iso) return std::max(Norm(j.e[0]), Norm(j.e[3]));
  return std::max(std::max(Norm(j.e[0]), Norm(j.e[1])), std::max(Norm(j.e[2]), Norm(j.e[3])));
}

// With iso set, the other twelve elements keep their old values. Callers that need a wholly zero
// matrix pass 0 whatever the sample is.
void MuellerClear(int iso, RMat4& m) {
  if (iso) {
    m.m[0] = m.m[1] = m.m[10] = m.m[11] = 0.0;
    return;
  }
  for (double& v : m.m) v = 0.0;
}

void MuellerAddScaled(int iso, RMat4& m, const RMat4& n, double w) {
  if (iso) {
    for (int i : {0, 1, 10, 11}) m.m[i] += w * n.m[i];
    return;
  }
  for (int i = 0; i < 16; ++i) m.m[i] += w * n.m[i];
}

// The isotropic branch assigns four elements and leaves the rest alone, so the target should be
// cleared beforehand. For unit diagonal elements aa and dd are 1, giving m[0] = 1, m[1] = 0, m[10]
// = 1 and m[11] = 0.
void MuellerFromJones(int iso, RMat4& m, const JonesMatrix& j) {
  const Complex a = j.e[0], b = j.e[1], g = j.e[2], d = j.e[3];
  const double aa = Norm(a), dd = Norm(d);
  const Complex ad = MulConj(d, a);  // conj(a) d
  if (iso) {
    m.m[0] = (aa + dd) * 0.5;
    m.m[1] = (aa - dd) * 0.5;
    m.m[10] = ad.re;
    m.m[11] = ad.im;
    return;
  }
  const double bb = Norm(b), gg = Norm(g);
  const Complex ab = MulConj(a, b), gd = MulConj(g, d), ag = MulConj(a, g), bd = MulConj(b, d);
  const Complex cab = MulConj(b, a);  // conj(a) b
  const Complex cgd = MulConj(d, g);  // conj(g) d
  const Complex cbd = MulConj(d, b);  // conj(b) d
  const Complex bg = MulConj(b, g);
  const Complex cbg = MulConj(g, b);  // conj(b) g
  m.m[0] = (aa + bb + gg + dd) * 0.5;
  m.m[1] = (aa - bb + gg - dd) * 0.5;
  m.m[4] = (aa + bb - gg - dd) * 0.5;
  m.m[5] = (aa - bb - gg + dd) * 0.5;
  m.m[2] = ab.re + gd.re;
  m.m[6] = ab.re - gd.re;
  m.m[3] = cab.im + cgd.im;
  m.m[7] = cab.im - cgd.im;
  m.m[8] = ag.re + bd.re;
  m.m[9] = ag.re - bd.re;
  m.m[12] = ag.im - cbd.im;
  m.m[13] = ag.im + cbd.im;
  m.m[10] = ad.re + bg.re;
  m.m[15] = ad.re - bg.re;
  m.m[11] = ad.im - cbg.im;
  m.m[14] = -ad.im - cbg.im;
}

void MuellerAddFromJones(int iso, RMat4& m, const JonesMatrix& j, double w) {
  RMat4 t = {};
  MuellerFromJones(iso, t, j);
  MuellerAddScaled(iso, m, t, w);
}

RMat4 MuellerFromJonesPS(Complex rp, Complex rs) {
  RMat4 m = {};
  const double pp = Norm(rp), ss = Norm(rs);
  const Complex x = MulConj(rp, rs);
  m.m[0] = m.m[5] = (pp + ss) * 0.5;
  m.m[1] = m.m[4] = (pp - ss) * 0.5;
  m.m[10] = m.m[15] = x.re;
  m.m[11] = x.im;
  m.m[14] = -x.im;
  return m;
}

StokesVector MuellerTimesStokes(const RMat4& m, const StokesVector& s) {
  const double v[4] = {s.s1, s.s2, s.s3, s.s4};
  double r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = m.m[4 * i] * v[0] + m.m[4 * i + 1] * v[1] + m.m[4 * i + 2] * v[2] + m.m[4 * i + 3] * v[3];
  return {r[0], r[1], r[2], r[3]};
}

// Reads only the compact elements and supplies the others by symmetry, so it gives the right
// product without a prior MuellerSymmetrise. That holds only if iso really describes m.
StokesVector MuellerTimesStokesIso(int iso, const RMat4& m, const StokesVector& s) {
  if (!iso) return MuellerTimesStokes(m, s);
  const double m11 = m.m[0], m12 = m.m[1], m33 = m.m[10], m34 = m.m[11];
  return {m11 * s.s1 + m12 * s.s2, m12 * s.s1 + m11 * s.s2, m33 * s.s3 + m34 * s.s4,
          -m34 * s.s3 + m33 * s.s4};
}

// Applies m to s and projects the outcome on a, as a row vector times matrix times column vector.
double StokesIntensity(int iso, const StokesVector& a, const RMat4& m, const StokesVector& s) {
  const StokesVector t = MuellerTimesStokesIso(iso, m, s);
  return a.s1 * t.s1 + a.s2 * t.s2 + a.s3 * t.s3 + a.s4 * t.s4;
}

// Expands the compact form into a full matrix: m[1] = 0.2 is copied to m[4], and m[11] = 0.3 gives
// m[14] = -0.3. On a truly anisotropic matrix this would destroy the off-block elements.
void MuellerSymmetrise(RMat4& m) {
  for (int i : {2, 3, 6, 7, 8, 9, 12, 13}) m.m[i] = 0.0;
  m.m[4] = m.m[1];
  m.m[5] = m.m[0];
  m.m[14] = -m.m[11];
  m.m[15] = m.m[10];
}

RMat4 MuellerIdentity() {
  return RMat4Set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// ---- JonesCalculator --------------------------------------------------------

int JonesCalculator::Reset() {
  isotropic = 1;
  modeWord = 0;
  // Clearing the flags is enough to force recalculation; the matrices keep their old contents
  // until they are written again.
  for (int& v : productsDone) v = 0;
  for (int& v : resultsDone) v = 0;
  return 0;
}

// Builds J[23] = J[9] J[11] J[8], then the start matrix J[20] = J[23] J[6] and the repeat matrix
// J[22] = J[23] J[5] for the backside series. J[21] is the first pass complete with its exit
// matrix J[7]. The norms are stored for the stopping test in Series.
void JonesCalculator::FormBacksideFamily() {
  if (productsDone[0]) return;
  const int iso = isotropic;
  JonesMul(iso, J[9], J[11], J[23]);
  JonesMulInPlace(iso, J[23], J[8]);
  JonesMul(iso, J[23], J[6], J[20]);
  JonesMul(iso, J[23], J[5], J[22]);
  JonesMul(iso, J[7], J[20], J[21]);
  norms[4] = JonesMaxNorm(iso, J[22]);
  norms[0] = JonesMaxNorm(iso, J[20]);
  productsDone[0] = 1;
}

namespace {
// J[19] = J[8] J[5] J[9] and the repeat matrix J[18] = J[19] J[11] serve both the transmission and
// the reverse family. Whichever family is formed first makes them, and the other sees its flag and
// skips the work.
void FormJ19(JonesCalculator& c, int iso) {
  JonesMul(iso, c.J[8], c.J[5], c.J[19]);
  JonesMulInPlace(iso, c.J[19], c.J[9]);
  JonesMul(iso, c.J[19], c.J[11], c.J[18]);
  c.norms[3] = JonesMaxNorm(iso, c.J[18]);
}
}  // namespace

void JonesCalculator::FormTransmissionFamily() {
  if (productsDone[1]) return;
  const int iso = isotropic;
  if (!productsDone[2]) FormJ19(*this, iso);
  JonesMul(iso, J[8], J[6], J[14]);
  JonesMul(iso, J[13], J[14], J[15]);
  norms[1] = JonesMaxNorm(iso, J[14]);
  productsDone[1] = 1;
}

void JonesCalculator::FormReverseFamily() {
  if (productsDone[2]) return;
  const int iso = isotropic;
  if (!productsDone[1]) FormJ19(*this, iso);
  JonesMul(iso, J[19], J[12], J[16]);
  norms[2] = JonesMaxNorm(iso, J[16]);
  productsDone[2] = 1;
}

// Cases 2 and 4 form their products first, while 8 and the default hand back matrices that must
// already have been filled in.
JonesMatrix& JonesCalculator::ConfigJones(int configuration) {
  switch (configuration) {
    case 2:
      FormBacksideFamily();
      return J[21];
    case 4:
      FormTransmissionFamily();
      return J[15];
    case 8:
      return J[10];
    default:
      return J[4];
  }
}

// The weight is applied once, when the result is formed. A later call with another weight gets the
// cached matrix until Reset.
const RMat4& JonesCalculator::FrontMueller(double weight) {
  if (!resultsDone[0]) {
    MuellerClear(0, front);
    MuellerFromJones(isotropic, front, J[4]);
    if (isotropic) {
      // Only the four elements an isotropic result fills are non-zero.
      for (int i : {0, 1, 10, 11}) front.m[i] *= weight;
    } else {
      for (double& v : front.m) v *= weight;
    }
    resultsDone[0] = 1;
  }
  return front;
}

namespace {
// Limits the pass count to 0 through 30, which also bounds the loop in Series.
double ClampPasses(double passes) { return passes <= 0.0 ? 0.0 : std::min(passes, 30.0); }
}  // namespace

// The incoherent sum of further passes: pass k adds out x Q, Q grows by the
// repeat matrix; stops when a pass can no longer contribute.
void JonesCalculator::Series(RMat4& result, const JonesMatrix& start, const JonesMatrix& repeat,
                             const JonesMatrix& out, double startIntensity, double repeatNorm,
                             double passes) {
  const int iso = isotropic;
  JonesMatrix q = start;
  JonesMatrix t;
  double intensity = startIntensity;
  double factor = 1.0;
  // For 2.5 passes the loop runs with k = 0, 1 and 2 and weights 1, 1 and 0.5, so a fractional
  // count adds part of the last pass.
  for (int k = 0; k < passes && intensity > 1e-20; ++k) {
    const double w = std::min(1.0, passes - k);
    JonesMul(iso, out, q, t);
    MuellerAddFromJones(iso, result, t, w);
    factor *= repeatNorm;
    // Stops once the accumulated repeat norm is negligible, independently of how strong the
    // starting intensity was.
    if (factor < 1e-10) break;
    // The repeat matrix goes on the left, so pass k uses out times repeat to the power k times
    // start. The product is skipped when no further pass will use it.
    if (passes - k > 1) JonesPreMulInPlace(iso, repeat, q);
    intensity *= repeatNorm;
  }
}

const RMat4& JonesCalculator::BacksideMueller(double passes, double weight) {
  if (resultsDone[2]) return backside;
  passes = ClampPasses(passes);
  // Copies the weighted front result, then adds the series to it, so weight scales the front part
  // but not the light from the back side.
  backside = FrontMueller(weight);
  FormBacksideFamily();
  Series(backside, J[20], J[22], J[7], norms[0], norms[4], passes);
  resultsDone[2] = 1;
  return backside;
}

const RMat4& JonesCalculator::TransmissionMueller(double passes, double weight) {
  if (resultsDone[1]) return transmission;
  passes = ClampPasses(passes);
  FormTransmissionFamily();
  // All sixteen elements are cleared because the isotropic conversion fills four, while the
  // scaling at the end runs over the whole matrix.
  MuellerClear(0, transmission);
  MuellerFromJones(isotropic, transmission, J[15]);
  if (passes > 0.0) {
    JonesMatrix q;
    // J[15] already holds the direct pass, so the series starts one repeat later; starting at
    // J[14] would count the direct pass twice.
    JonesMul(isotropic, J[18], J[14], q);
    Series(transmission, q, J[18], J[13], norms[1], norms[3], passes);
  }
  for (double& v : transmission.m) v *= weight;
  resultsDone[1] = 1;
  return transmission;
}

const RMat4& JonesCalculator::ReverseMueller(double passes, double weight) {
  if (resultsDone[3]) return reverse;
  passes = ClampPasses(passes);
  FormReverseFamily();
  MuellerClear(0, reverse);
  MuellerFromJones(isotropic, reverse, J[10]);
  // Scaling comes before Series, so weight acts on the direct term J[10] alone, unlike
  // transmission, where the whole sum is scaled.
  for (double& v : reverse.m) v *= weight;
  Series(reverse, J[16], J[18], J[13], norms[2], norms[3], passes);
  resultsDone[3] = 1;
  return reverse;
}

// ---- Integrator -------------------------------------------------------------

Integrator::Integrator() {
  // Only uniqueness of the number matters, so relaxed ordering is sufficient. The first integrator
  // gets 1.
  serial = g_integratorSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  GrowNodes();
  // The class name is spelled out because a constructor does not dispatch to a derived class's
  // override.
  Integrator::Reset();
}

double Integrator::BackReflInUse() const {
  // The stored value is used only while the model is still the one the options were bound to;
  // otherwise the options are looked up again.
  if (model != nullptr && model == optionsModel_ && options_ != nullptr) return backRefl_;
  return OptionsOf(*this).BackRefl;
}

// Nodes are kept for reuse and not reset here; NextNode resets each one as it hands it out.
int Integrator::Reset() {
  JonesCalculator::Reset();
  hasNodes = 0;
  lastNode = -1;
  for (int& v : cachedDone) v = 0;
  return 0;
}

bool Integrator::GrowNodes() {
  try {
    nodes.resize(static_cast<size_t>(nodeCapacity + kGrowStep));
  } catch (const std::bad_alloc&) {
    allocationFailed = 1;
    ModelErrorReport("Unable to allocate caclulator array.  ZOLTA32 is now unstable.");
    return false;
  }
  // Raised only after the resize has succeeded, so NextNode never indexes entries that were not
  // made.
  nodeCapacity += kGrowStep;
  return true;
}

// Returns null when storage can not grow, leaving lastNode unchanged. The first node switches the
// Mueller methods from the integrator's own matrices to averaging.
JonesCalculator* Integrator::NextNode() {
  if (lastNode + 1 >= nodeCapacity && !GrowNodes()) return nullptr;
  ++lastNode;
  hasNodes = 1;
  JonesCalculator* n = &nodes[static_cast<size_t>(lastNode)];
  n->Reset();
  return n;
}

template <typename F>
const RMat4& Integrator::Average(RMat4& result, int doneIndex, F nodeResult) {
  if (resultsDone[doneIndex]) return result;
  // The first node's flag is taken for all nodes, since it selects which elements are added. Nodes
  // of one integrator must therefore agree on it.
  isotropic = nodes[0].isotropic;
  MuellerClear(0, result);
  const WeightList* list = OptionsOf(*this).AvgWindow.get();
  const int n = lastNode + 1;
  for (int i = 0; i < n; ++i) {
    double w = 1.0 / n;
    // List weights apply only if the list length matches the node count; otherwise five nodes get
    // 0.2 each. The weights are used as given, without normalising their sum.
    if (list != nullptr && list->count == n) w = list->weights[static_cast<size_t>(i)];
    MuellerAddScaled(isotropic, result, nodeResult(nodes[static_cast<size_t>(i)]), w);
  }
  resultsDone[doneIndex] = 1;
  return result;
}

const RMat4& Integrator::FrontMueller(double weight) {
  if (!hasNodes) return JonesCalculator::FrontMueller(weight);
  return Average(front, 0, [&](JonesCalculator& c) -> const RMat4& { return c.FrontMueller(weight); });
}
const RMat4& Integrator::TransmissionMueller(double passes, double weight) {
  if (!hasNodes) return JonesCalculator::TransmissionMueller(passes, weight);
  return Average(transmission, 1, [&](JonesCalculator& c) -> const RMat4& {
    return c.TransmissionMueller(passes, weight);
  });
}
const RMat4& Integrator::BacksideMueller(double passes, double weight) {
  if (!hasNodes) return JonesCalculator::BacksideMueller(passes, weight);
  return Average(backside, 2, [&](JonesCalculator& c) -> const RMat4& {
    return c.BacksideMueller(passes, weight);
  });
}
const RMat4& Integrator::ReverseMueller(double passes, double weight) {
  if (!hasNodes) return JonesCalculator::ReverseMueller(passes, weight);
  return Average(reverse, 3, [&](JonesCalculator& c) -> const RMat4& {
    return c.ReverseMueller(passes, weight);
  });
}

// The raw matrix is obtained before Finish is entered. In these four wrappers the number after the
// target is the result slot, 0 to 3, and the last argument is the configuration code: 1 front, 2
// backside, 4 transmission, 8 reverse.
const RMat4& Integrator::FrontMuellerFinal(CalcContext& cx, double weight) {
  return Finish(cx, finishedFront, 0, FrontMueller(weight), 1);
}
const RMat4& Integrator::TransmissionMuellerFinal(CalcContext& cx, double passes, double weight) {
  return Finish(cx, finishedTransmission, 1, TransmissionMueller(passes, weight), 4);
}
const RMat4& Integrator::BacksideMuellerFinal(CalcContext& cx, double passes, double weight) {
  return Finish(cx, finishedBackside, 2, BacksideMueller(passes, weight), 2);
}
const RMat4& Integrator::ReverseMuellerFinal(CalcContext& cx, double passes, double weight) {
  return Finish(cx, finishedReverse, 3, ReverseMueller(passes, weight), 8);
}

const RMat4& Integrator::MuellerFor(CalcContext& cx, int configuration, int window) {
  const ModelOptions& o = OptionsOf(*this);
  // FirstRefl is a percentage: 50 gives a weight of 0.5.
  const double weight = o.FirstRefl / 100.0;
  const double back = BackReflInUse();
  switch (configuration) {
    case 2:
      return window ? BacksideMuellerFinal(cx, std::fabs(back), weight)
                    : BacksideMueller(std::fabs(back), weight);
    case 4: {
      // Transmission treats the sign as a switch: zero or a positive value asks for the full 30
      // passes, while -2.5 asks for 2.5. The backside and reverse cases use only the magnitude.
      const double passes = back >= 0.0 ? 30.0 : -back;
      return window ? TransmissionMuellerFinal(cx, passes, weight)
                    : TransmissionMueller(passes, weight);
    }
    case 8:
      return window ? ReverseMuellerFinal(cx, std::fabs(back), weight)
                    : ReverseMueller(std::fabs(back), weight);
    default: return window ? FrontMuellerFinal(cx, weight) : FrontMueller(weight);
  }
}

// Takes the phase of the product of two e[3] elements, less the reference, and wraps it by whole
// turns: -30 becomes 330. An exact 360 is left as it is. With nodes present the first one stands
// for all, as phases are not averaged.
double Integrator::TransmittedPhase() {
  const JonesCalculator& source = hasNodes ? nodes[0] : *this;
  const Complex z = ComplexMul(source.J[6].e[3], source.J[13].e[3]);
  double phase = ComplexArg(z) * MathConstants.RadToDeg - source.phaseReference;
  while (phase < 0.0) phase += 360.0;
  while (phase > 360.0) phase -= 360.0;
  return phase;
}

// ---- PatternedIntegrator ----------------------------------------------------

PatternedIntegrator::PatternedIntegrator() {
  GrowIntegrators();
  GrowIntegrators();
  PatternedIntegrator::Reset();
}

PatternedIntegrator::~PatternedIntegrator() = default;

int PatternedIntegrator::Reset() {
  Integrator::Reset();
  hasIntegrators = 0;
  currentIntegrator = -1;
  return 0;
}

// Integrators are held by pointer, so addresses already handed out stay valid when the array
// grows. If allocation fails partway through a step, the resize drops the incomplete step and the
// array matches integratorCapacity again.
bool PatternedIntegrator::GrowIntegrators() {
  try {
    for (int i = 0; i < kGrowStep; ++i) integrators.push_back(std::make_unique<Integrator>());
  } catch (const std::bad_alloc&) {
    integrators.resize(static_cast<size_t>(integratorCapacity));
    integratorAllocFailed = 1;
    ModelErrorReport("Unable to allocate integrator array.  ZOLTA32 is now unstable.");
    return false;
  }
  integratorCapacity += kGrowStep;
  return true;
}

Integrator* PatternedIntegrator::NextIntegrator() {
  if (currentIntegrator + 1 >= integratorCapacity && !GrowIntegrators()) return nullptr;
  ++currentIntegrator;
  hasIntegrators = 1;
  Integrator* it = integrators[static_cast<size_t>(currentIntegrator)].get();
  // A pooled integrator may still carry an earlier model and results, so it is bound to this one's
  // model and reset before use.
  it->ShareModel(*this);
  it->Reset();
  return it;
}

PatterningItem* PatternedIntegrator::NextPatterningItem() {
  if (currentItem + 1 >= itemCapacity) {
    try {
      items.resize(static_cast<size_t>(itemCapacity + kGrowStep));
    } catch (const std::bad_alloc&) {
      itemAllocFailed = 1;
      ModelErrorReport(
          "Unable to allocate patterning information array.  ZOLTA32 is now unstable.");
      return nullptr;
    }
    itemCapacity += kGrowStep;
  }
  ++currentItem;
  // A reused slot is overwritten with defaults, so fields the caller leaves unset do not carry
  // over from an earlier item.
  items[static_cast<size_t>(currentItem)] = PatterningItem{};
  return &items[static_cast<size_t>(currentItem)];
}

// The floating-point keys are compared exactly, so any difference, or a NaN, is a miss.
// StorePointCacheKey must be given the same values the next lookup will use.
int PatternedIntegrator::PointCacheHit(const Model* m, double wvl, double angle, double time,
                                       double stamp, int serial) const {
  return pointCacheEnabled && keySerial == serial && keyModel == m && keyWavelength == wvl &&
                 keyAngle == angle && keyTime == time && keyStamp == stamp
             ? 1
             : 0;
}

void PatternedIntegrator::StorePointCacheKey(const Model* m, double wvl, double angle, double time,
                                             double stamp, int serial_) {
  keyModel = m;
  keyWavelength = wvl;
  keyAngle = angle;
  keyTime = time;
  keyStamp = stamp;
  keySerial = serial_;
}

const JonesMatrix& PatternedIntegrator::JonesFor(CalcContext& cx, int configuration, int window) {
  if (hasIntegrators) return integrators[0]->JonesFor(cx, configuration, window);
  return Integrator::JonesFor(cx, configuration, window);
}

double PatternedIntegrator::TransmittedPhase() {
  if (hasIntegrators) return integrators[0]->TransmittedPhase();
  return Integrator::TransmittedPhase();
}

const JonesMatrix& PatternedIntegrator::JonesForIntegrator(CalcContext& cx, int index,
                                                           int configuration, int window) {
  // Backside requests are mapped to the front configuration, so coherent mixing adds front
  // amplitudes in both cases.
  const int c = (configuration == 1 || configuration == 2) ? 1 : configuration;
  return integrators[static_cast<size_t>(index)]->JonesFor(cx, c, window);
}

namespace {
// An integrator with nodes sets its own flag only while averaging, so before that the first node
// has to be asked.
int EffectiveIsotropic(const Integrator& it) {
  return it.hasNodes && it.lastNode >= 0 ? it.nodes[0].isotropic : it.isotropic;
}
}  // namespace

const RMat4& PatternedIntegrator::MixPatterning(CalcContext& cx, int configuration, int window) {
  if (!hasIntegrators) return Integrator::MuellerFor(cx, configuration, window);
  // The sum starts in compact form unless window is set, and turns full at the first anisotropic
  // item. It never goes back to compact within a call.
  int accIso = window ? 0 : 1;
  MuellerClear(0, mixed);
  for (int k = 0; k <= currentItem; ++k) {
    const PatterningItem& item = items[static_cast<size_t>(k)];
    if (item.weight == 0.0) continue;
    Integrator* a = integrators[static_cast<size_t>(item.integrator)].get();
    Integrator* b = item.coherent ? integrators[static_cast<size_t>(item.second)].get() : nullptr;
    const int aIso = EffectiveIsotropic(*a);
    const int bIso = b != nullptr ? EffectiveIsotropic(*b) : 1;
    if (accIso && (!aIso || !bIso)) {
      // What has been summed so far is expanded before the full elements of the new item are
      // added; otherwise the earlier items would be missing from elements such as m[5] and m[15].
      MuellerSymmetrise(mixed);
      accIso = 0;
    }
    if (!item.coherent) {
      // A copy, because expanding it in place would alter the matrix cached by the integrator.
      RMat4 r = a->MuellerFor(cx, configuration, window);
      if (a->isotropic && !accIso) MuellerSymmetrise(r);
      MuellerAddScaled(accIso, mixed, r, item.weight);
      continue;
    }
    // Coherent items add Jones amplitudes before the conversion to Mueller, which keeps the
    // interference: opposite amplitudes with weights of 0.5 each cancel to zero. Adding Mueller
    // matrices, as above, sums intensities instead.
    const JonesMatrix jb = JonesForIntegrator(cx, item.second, configuration, window);
    const int c = (configuration == 1 || configuration == 2) ? 1 : configuration;
    auto mix = [&](JonesCalculator& node, int nodeIso, double w) {
      JonesMatrix ja = node.ConfigJones(c);
      // Isotropic products never write these two elements, so old values could otherwise enter the
      // sum.
      if (nodeIso) ja.e[1] = ja.e[2] = Complex{0.0, 0.0};
      JonesMatrix sum;
      for (int e = 0; e < 4; ++e)
        sum.e[e] = ComplexAdd(ComplexMulReal(jb.e[e], item.secondAmplitudeWeight),
                              ComplexMulReal(ja.e[e], item.amplitudeWeight));
      MuellerAddFromJones(accIso, mixed, sum, w);
    };
    if (a->hasNodes) {
      const WeightList* list = OptionsOf(*a).AvgWindow.get();
      const int n = a->lastNode + 1;
      for (int i = 0; i < n; ++i) {
        // Each node is mixed with the second integrator separately and carries a share of the
        // item's weight: 0.4 over five equal nodes gives 0.08 each.
        double w = 1.0 / n;
        if (list != nullptr && list->count == n) w = list->weights[static_cast<size_t>(i)];
        JonesCalculator& node = a->nodes[static_cast<size_t>(i)];
        mix(node, node.isotropic, item.weight * w);
      }
    } else {
      mix(*a, a->isotropic, item.weight);
    }
  }
  // Tells later readers whether mixed is in compact or full form.
  isotropic = accIso;
  return mixed;
}

const RMat4& PatternedIntegrator::MuellerFor(CalcContext& cx, int configuration, int window) {
  return MixPatterning(cx, configuration, window);
}

// ---- ModelCalculator --------------------------------------------------------

ModelCalculatorClass::ModelCalculatorClass() { ModelCalculatorClass::Reset(); }

int ModelCalculatorClass::Reset() {
  PatternedIntegrator::Reset();
  resultPreset = 0;
  return 0;
}

const RMat4& ModelCalculatorClass::MuellerFor(CalcContext& cx, int configuration, int window) {
  // A preset result takes precedence over the calculation, whatever configuration or window is
  // asked for, until Reset clears the flag.
  if (resultPreset) return presetResult;
  return MixPatterning(cx, configuration, window);
}

bool ModelCalculatorClass::GrowElementStorage() {
  try {
    elements.resize(static_cast<size_t>(elementCapacity + kGrowStep));
  } catch (const std::bad_alloc&) {
    elementAllocFailed = 1;
    ModelErrorReport("Unable to allocate element storage array.  ZOLTA32 is now unstable.");
    return false;
  }
  // As with the other arrays, the capacity follows a successful resize only, so a failure leaves
  // the count at its earlier value.
  elementCapacity += kGrowStep;
  return true;
}
