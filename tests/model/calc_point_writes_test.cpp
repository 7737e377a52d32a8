// The point calculation reads the model and the data and writes only its
// context: a spectrum of points that set their own instrument type, a fixed
// polariser and the angle in a defined ambient, through the short route and
// the general one (an average over thickness, bandwidth and angle), leaves
// every byte of the model record, its options, the layers' thicknesses and
// the data set as it found them, and the layers' bytes too (no face fields
// are kept outside the absorption analysis, no epsilon cache is filled
// outside a fit).
#include <cstring>
#include <functional>
#include <vector>

#include "model/optics/calc_context.h"
#include "model/optics/opt_sys_layer.h"
#include "tests/model/calc_spectrum_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

template <class T>
Bytes BytesOf(const T& object) {
  const auto* p = reinterpret_cast<const unsigned char*>(&object);
  return Bytes(p, p + sizeof(T));
}

Bytes BytesOf(const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  return Bytes(b, b + n);
}

class CalcPointWritesTest : public zt::CalcSpectrumTest {
 protected:
  // Every byte the model owns outside its layers, the data set's record and
  // its points.
  struct Snapshot {
    Bytes model, options, set, points;
    std::vector<double> thicknesses;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    Snapshot s;
    for (const Model& m : {std::cref(Models[0]), std::cref(Models[1])}) {
      const Bytes model = BytesOf(m), options = BytesOf(m.options);
      s.model.insert(s.model.end(), model.begin(), model.end());
      s.options.insert(s.options.end(), options.begin(), options.end());
      for (int i = -m.backCount; i < m.layerCount; ++i) {
        s.thicknesses.push_back(m.layers[i]->thickness);
        s.thicknesses.push_back(m.layers[i]->growthRate);
      }
    }
    s.set = BytesOf(set_);
    s.points = BytesOf(set_.points, sizeof(DataPoint) * static_cast<size_t>(set_.numPoints));
    return s;
  }
  std::vector<Bytes> LayerBytes() {
    std::vector<Bytes> out;
    for (const Model& m : {std::cref(Models[0]), std::cref(Models[1])})
      for (int i = -m.backCount; i < m.layerCount; ++i)
        out.push_back(BytesOf(static_cast<const void*>(m.layers[i]), sizeof(IndexLayer)));
    return out;
  }
};

TEST_F(CalcPointWritesTest, ASpectrumLeavesTheModelAndTheDataAsTheyWere) {
  Spectrum();
  const Snapshot before = Take();
  // Outside the absorption analysis the walk keeps no face fields in the
  // layers, so the program's context leaves the layers' bytes alone too.
  const std::vector<Bytes> layers = LayerBytes();
  int computed = 0;
  for (int k = 0; k < set_.numPoints; ++k) {
    double y[2];
    CalcGenPoint(y, &ModelOf(k), &set_, k, 0);
    ASSERT_EQ(FloatErrorFlag.load(), 0) << k;
    computed += y[0] != 1.0 || y[1] != 0.0;
  }
  EXPECT_EQ(computed, set_.numPoints);
  EXPECT_TRUE(Take() == before);
  EXPECT_TRUE(LayerBytes() == layers);
}

TEST_F(CalcPointWritesTest, AContextOfItsOwnLeavesTheLayersAsTheyWereToo) {
  Spectrum();
  const Snapshot before = Take();
  const std::vector<Bytes> layers = LayerBytes();
  auto cx = std::make_unique<CalcContext>();
  CalcContext::MakePrivate(*cx);
  double own[16][2];
  for (int k = 0; k < set_.numPoints; ++k) {
    const CalcStatus status = CalcGenPoint(*cx, own[k], &ModelOf(k), &set_, k, 0);
    ASSERT_TRUE(status.ok()) << k << " " << status.reason;
  }
  EXPECT_TRUE(Take() == before);
  EXPECT_TRUE(LayerBytes() == layers);
  // The program's context (with the layers' caches) gives the same pairs.
  for (int k = 0; k < set_.numPoints; ++k) {
    double y[2];
    CalcGenPoint(y, &ModelOf(k), &set_, k, 0);
    EXPECT_EQ(std::memcmp(y, own[k], sizeof y), 0) << k;
  }
}

// A point that fails says why, and only the program's entry writes the
// error flag and shows the box the calculation always showed.
TEST_F(CalcPointWritesTest, AFailedPointReturnsItsStatusAndReason) {
  Model& m = Build(0, {Layer({3.87, 0.02}, 0.0)});
  m.options.AmbientOnTop = 1;  // an ambient and no substrate below it
  Point(0, 0, 5000.0f, 70.0f);
  PrepareModelsAndInvalidate(CalcCx(), &m);
  auto cx = std::make_unique<CalcContext>();
  CalcContext::MakePrivate(*cx);
  double y[2];
  const CalcStatus status = CalcGenPoint(*cx, y, &m, &set_, 0, 0);
  EXPECT_EQ(status.code, 1);
  EXPECT_TRUE(status.shown);
  EXPECT_STREQ(status.reason, "Model has a defined ambient, but no substrate is present.");
  EXPECT_EQ(FloatErrorFlag.load(), 0);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_EQ(y[1], 0.0);
  // The next point of the context starts clean.
  m.options.AmbientOnTop = 0;
  EXPECT_TRUE(CalcGenPoint(*cx, y, &m, &set_, 0, 0).ok());
}

}  // namespace
