// Two threads, each with a calculation context of its own, compute an
// optical system whose value-setting element lies below the sample it
// affects: each point reads the value an earlier point of the same context
// set. The values live in each context's record, so the threads give the
// bits of one and neither writes the program's values (under
// ThreadSanitizer, a write to the user values or the global field during a
// point would be reported).
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "hardware/user_values/user_value_store.h"
#include "model/optics/element_values.h"
#include "model/optics/opt_sys_layer.h"
#include "tests/model/gen_calc_fixture.h"

namespace {

constexpr Complex kElementValuesThreadsSi{3.875, 0.016};

// Sets user1 and the field strength to its Rot1, the way the setters do.
class SetterElement final : public OptSysLayer {
 public:
  RMat4 ElementMueller(CalcContext& cx) override {
    ElementValueRecord& r = ElementValuesToSet(cx);
    r.user.user1 = Rot1;
    r.field.magField = Rot1;
    ElementValuesChanged(cx);
    return MuellerIdentity();
  }
};

// A film of index 1.5 + 0.1 user1 + 0.01 field strength.
class UserValueFilm final : public LayerBase {
 public:
  UserValueFilm() {
    thickness = 900.0;
    cacheOn = 0;
  }
  Complex* GetEpsilon(CalcContext& cx, Complex* out, double) override {
    const double n = 1.5 + 0.1 * ElementUserValue(cx, 1) + 0.01 * ElementField(cx).magField;
    *out = {n * n, 0.0};
    return out;
  }
};

class ElementValuesThreadsTest : public GenCalcTest {};

TEST_F(ElementValuesThreadsTest, TwoThreadsCarryTheirOwnValuesFromPointToPoint) {
  UserValueStore::ResetForTests();
  GlobalMagneticField = MagneticFieldRecord{};
  auto film = std::make_unique<UserValueFilm>();
  Build(1, {Layer(kElementValuesThreadsSi, 0), film.get()});
  owned_.push_back(std::move(film));
  auto setter = std::make_unique<SetterElement>();
  setter->Rot1 = 2.0;
  auto calcmod = std::make_unique<OptSysLayer>();
  calcmod->sampleModel = 2;
  Build(0, {Layer(kElementValuesThreadsSi, 0), setter.get(), calcmod.get()});
  owned_.push_back(std::move(setter));
  owned_.push_back(std::move(calcmod));
  for (int k = 0; k < 16; ++k) Point(k, 0, 4000.0f + 150.0f * k, 55.0f + k);
  for (int slot = 0; slot < 2; ++slot) PrepareModelsAndInvalidate(CalcCx(), &Models[slot]);

  // Three runs in a context of their own: the first point of the first run
  // sees the program's value, every later point the one the element set.
  const auto run = [&](std::vector<double>& y, bool makePrivate) {
    auto cx = std::make_unique<CalcContext>();
    if (makePrivate) CalcContext::MakePrivate(*cx);
    y.assign(3 * 32, 0.0);
    for (int r = 0; r < 3; ++r)
      if (CalcGenPoints(*cx, y.data() + 32 * r, &Models[0], &set_, 0, 16, 0) != 16) return false;
    return true;
  };
  std::vector<double> one, results[2];
  ASSERT_TRUE(run(one, true));
  EXPECT_NE(one[0], one[32]);  // the first point, before and after the value was set
  bool ok[2] = {false, false};
  std::thread a([&] { ok[0] = run(results[0], true); });
  std::thread b([&] { ok[1] = run(results[1], false); });
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_TRUE(ok[t]) << t;
    EXPECT_EQ(std::memcmp(results[t].data(), one.data(), one.size() * sizeof(double)), 0) << t;
  }
  EXPECT_EQ(UserValueStore::Get(1), 0.0);
  EXPECT_EQ(GlobalMagneticField.magField, 0.0);

  // The program's context hands the values back when its entry ends.
  double y[2];
  CalcGenPoint(y, &Models[0], &set_, 0, 0);
  EXPECT_EQ(y[0], one[0]);
  EXPECT_EQ(UserValueStore::Get(1), 2.0);
  EXPECT_EQ(GlobalMagneticField.magField, 2.0);
  EXPECT_EQ(TheCalcContext.ElementValues.held, 0);
  UserValueStore::ResetForTests();
  GlobalMagneticField = MagneticFieldRecord{};
}

}  // namespace
