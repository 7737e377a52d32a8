/*
 * Decides which points of a data set belong to a plotted quantity and works out the number drawn
 * for each. A point has to pass the current group of a map set and then a test of its type before
 * its value is computed. The value 1e30 means that the point is left out, so a caller has to test
 * for it before scaling or drawing. The group reference is shared state: GraphSetMapWvlAngle fills
 * it, and both the membership test and the value function read it.
 */
#include "graphs/graph_quantity.h"

#include <cmath>
#include <cstring>

#include "core/complex.h"
#include "core/interface_optics.h"
#include "core/spectral_units.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "graphs/graph_state.h"

GraphGroupRef GraphGroupReference;

void GraphSetMapWvlAngle(double wavelength, double angle) {
  GraphGroupReference.valid = 1;
  GraphGroupReference.wavelength = wavelength;
  GraphGroupReference.angle = angle;
}

namespace {
constexpr double kNotPlotted = 1e30;
constexpr double kDegToRad = 3.14159265358979323846 / 180;

// A type outside the table gives -1, which fails the class tests below instead of indexing past
// the table.
int ClassOf(int type) { return type >= 0 && type < kDataTypeCount ? DataTypeClass[type] : -1; }

// Only the first type of a pair has a partner here, so a pair of points gives one absorption value
// and not two.
int AbsorptionPartner(int type) {
  switch (type) {
    case 4: return 7;
    case 5: return 8;
    case 6: return 9;
    case 160: return 161;
    default: return -1;
  }
}

// Wavelength and angle are compared exactly, so both points of a pair must carry identical values.
// The first match wins when there are duplicates, and -1 means none.
int FindPartner(const DataSet* set, const DataPoint& p, int partnerType) {
  for (int i = 0; i < set->numPoints; ++i) {
    const DataPoint& q = set->points[i];
    if (q.type == partnerType && q.wvl == p.wvl && q.angle == p.angle) return i;
  }
  return -1;
}

// Only the two map modes are filtered. With a reference of 5000 and 65, a point at 5000.05 and
// 65.005 passes, one at 5000.2 does not.
bool InCurrentGroup(const DataSet* set, const DataPoint& p) {
  if (set->mode != kModeRTScan && set->mode != kModeXYScan) return true;
  if (GraphGroupReference.valid == 0) return true;
  return std::fabs(p.wvl - GraphGroupReference.wavelength) <= 0.1 &&
         std::fabs(p.angle - GraphGroupReference.angle) <= 0.01;
}

bool Member(const DataSet* set, const DataPoint& p, int quantity) {
  const int cls = ClassOf(p.type);
  if (quantity >= 6019 && quantity <= 6031) return cls == 1;
  switch (quantity) {
    case 6032: return cls == 2;
    case 6033: return cls == 3;
    case 6034: {
      const int partner = AbsorptionPartner(p.type);
      // GraphPointValue uses the partner's index without testing it, so this search must stay part
      // of the membership test.
      return partner >= 0 && FindPartner(set, p, partner) >= 0;
    }
    case 6035: return p.type == 16;
    case 6036: return p.type == 17;
    // The plotted logarithm has no finite value at zero wavelength, so such points are kept out
    // here.
    case 6037: return p.type == 17 && p.wvl > 0;
    case 6040: return cls == 0;
    case 6056: return cls == 4;
    case 6057: return cls == 5;
    case 6058: return p.type >= 184 && p.type <= 187;
    default: return false;
  }
}

double ClampE(double v) { return v < -9.99e6 ? -9.99e6 : (v > 9.99e6 ? 9.99e6 : v); }

// Deviations: the first for 6019, 6021, 6023, 6025, 6027, 6029; the second otherwise.
bool FirstDeviation(int quantity) { return quantity <= 6029 && (quantity - 6019) % 2 == 0; }
}  // namespace

// The pairing is not symmetric: 6030 and 6031 both lead to 6029, which leads back to 6030 only. A
// quantity without a partner returns itself.
int GraphPartnerQuantity(int q) {
  switch (q) {
    case 6019: return 6020;
    case 6020: return 6019;
    case 6021: return 6022;
    case 6022: return 6021;
    case 6023: return 6024;
    case 6024: return 6023;
    case 6025: return 6026;
    case 6026: return 6025;
    case 6027: return 6028;
    case 6028: return 6027;
    case 6032: return 6033;
    case 6033: return 6032;
    case 6029: return 6030;
    case 6030:
    case 6031: return 6029;
    default: return q;
  }
}

void GraphQuantityTag(int q, char* buffer) {
  static const char* const kTags[] = {
      "\\sY\\n", "\\sD\\n", "Tan\\sY\\n", "Cos\\sD\\n", "<\\se\\n\\v1\\n>", "<\\se\\n\\v2\\n>",
      "<\\in\\n>", "<\\ik\\n>", "Re(\\sr\\n)", "Im(\\sr\\n)", "Cos2\\sY\\n", "Sin2\\sY\\nCos\\sD\\n",
      "Sin2\\sY\\nSin\\sD\\n", "Trans", "Refl"};
  if (q >= 6019 && q <= 6033) {
    // The tags are indexed by number, so their order must follow the quantities: 6032 takes entry
    // 13, the transmission tag.
    std::strcpy(buffer, kTags[q - 6019]);
  } else {
    buffer[0] = '\0';
  }
}

long double GraphPointKeyValue(const DataPoint& p, int key) {
  switch (key) {
    case 1: return AngstromToSpectral(p.wvl);
    case 2: return p.angle;
    case 3: return p.time;
    case 4: return p.stamp;
    case 15: return p.extra1;
    case 16: return p.extra2;
    default: return kNotPlotted;
  }
}

double GraphPointInQuantity(const DataSet* set, int index, int quantity) {
  const DataPoint& p = set->points[index];
  if (!InCurrentGroup(set, p)) return kNotPlotted;
  return Member(set, p, quantity) ? 0 : kNotPlotted;
}

double GraphPointValue(const DataSet* set, int index, int quantity, int deviation) {
  const DataPoint& p = set->points[index];
  if (p.selected != 1) return kNotPlotted;
  if (!InCurrentGroup(set, p) || !Member(set, p, quantity)) return kNotPlotted;
  if (ClassOf(p.type) == 1 && quantity >= 6019 && quantity <= 6031) {
    if (deviation) return FirstDeviation(quantity) ? p.sigma1 : p.sigma2;
    const double psi = p.value1 * kDegToRad, delta = p.value2 * kDegToRad;
    switch (quantity) {
      case 6019: return p.value1;
      case 6020: return p.value2;
      case 6021: return std::tan(psi);
      case 6022: return std::cos(delta);
      case 6023:
      case 6024:
      case 6025:
      case 6026: {
        const Complex e = PseudoEpsilon(p.value1, p.value2, p.angle);
        // The clamp comes before the square root, so 6025 and 6026 are bounded too and agree with
        // 6023 and 6024.
        const Complex c{ClampE(e.re), ClampE(e.im)};
        if (quantity == 6023) return c.re;
        if (quantity == 6024) return c.im;
        const Complex n = ComplexSqrt(c);
        return quantity == 6025 ? n.re : n.im;
      }
      case 6027: return std::tan(psi) * std::cos(delta);
      case 6028: return std::tan(psi) * std::sin(delta);
      // With psi 45 and delta 60 degrees, 6029 gives 0, 6030 gives 0.5 and 6031 about 0.866.
      case 6029: return std::cos(2 * psi);
      case 6030: return std::sin(2 * psi) * std::cos(delta);
      case 6031: return std::sin(2 * psi) * std::sin(delta);
      default: return 0;
    }
  }
  if (deviation) return p.sigma1;
  switch (quantity) {
    case 6034: {
      const int j = FindPartner(set, p, AbsorptionPartner(p.type));
      // Values of 0.3 and 0.6 for the two points give an absorption of 0.1.
      return 1.0 - p.value1 - set->points[j].value1;
    }
    case 6036: return std::log10(static_cast<double>(p.value1));
    case 6037: {
      const double w = p.wvl;
      // A wavelength of 10 and a value of 0.0001 give a product of 1, drawn as 0.
      return std::log10(w * w * w * w * p.value1);
    }
    default: return p.value1;
  }
}
