/*
 * Exercises the tracked allocator and the capacity growth built on it, with failures injected
 * through SetAllocFailureHook. FakeSets supplies the data arrays: Register connects its pointers
 * and counts to the hooks, a grow or shrink call then replaces its blocks, and ExpectConsistent
 * checks their sizes and contents. Capacities, tracking list, hooks and progress codes are
 * globals, so the MemoryTest fixture calls the reset functions after each test. A test that needs
 * another starting capacity sets it before allocating its sets, because Allocate sizes each block
 * from DataPointCapacity at that moment.
 */
#include "core/tracked_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/app_busy.h"
#include "core/capacity_hooks.h"
#include "platform/message_box.h"
#include "tests/support/port_fakes.h"
#include "tests/support/test_home.h"

namespace {

// Bytes per point. A block must measure capacity times this, for example 20,000 * 52 = 1,040,000
// bytes.
constexpr std::size_t kPointSize = 52;
constexpr int kSlots = 4;

// Data sets as the data subsystem will register them: per slot an
// experimental and a generated point array with a count.
struct FakeSets {
  // The second index is the generated flag used as a number: 0 experimental, 1 generated. A null
  // pointer marks a set that was not allocated.
  void* points[kSlots][2] = {};
  int count[kSlots][2] = {};

  // n must not exceed the current capacity, since the loop writes n points into a block of that
  // size. A failed ASSERT leaves only this function, not the calling test.
  void Allocate(int slot, bool generated, int n) {
    void* p = VirtualAllocTracked(static_cast<std::size_t>(DataPointCapacity.load()) * kPointSize);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < n; ++i)  // each point marked with its index
      std::memcpy(static_cast<char*>(p) + i * kPointSize, &i, sizeof i);
    points[slot][generated] = p;
    count[slot][generated] = n;
  }
  // The hooks keep this object's address, so it must stay in place and alive while a capacity call
  // can run.
  void Register() {
    DataSlotAccess& ds = GetCapacityHooks().data_slots;
    ds.slot_count = kSlots;
    ds.point_size = kPointSize;
    ds.points = [this](int s, bool g) { return points[s][g]; };
    ds.count = [this](int s, bool g) { return count[s][g]; };
    // Only stores the new pointer and count. Freeing the old block is up to the growth code, which
    // the entry count in AutomaticDataGrowthCopiesEverySetAndRecordsCodes confirms.
    ds.attach = [this](int s, bool g, void* p, int n) {
      points[s][g] = p;
      count[s][g] = n;
    };
  }
  // Every allocated array holds the capacity and its points are intact.
  void ExpectConsistent(int capacity) const {
    for (int s = 0; s < kSlots; ++s) {
      for (int g = 0; g < 2; ++g) {
        if (points[s][g] == nullptr) continue;
        // An untracked pointer has size 0, so this also proves that the block is still in the
        // tracking list.
        EXPECT_EQ(VGAListBlockSize(points[s][g]), static_cast<std::size_t>(capacity) * kPointSize)
            << "slot " << s << " kind " << g;
        EXPECT_LE(count[s][g], capacity);
        // Samples every 997th point to stay quick: 15,000 points are probed at 16 indices, from 0
        // to 14,955.
        for (int i = 0; i < count[s][g]; i += 997) {
          int v = -1;
          std::memcpy(&v, static_cast<const char*>(points[s][g]) + i * kPointSize, sizeof v);
          ASSERT_EQ(v, i) << "slot " << s << " kind " << g;
        }
      }
    }
  }
};

class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers each box at once, so no test waits for a user, and keeps the text for checking.
    platform::SetBoxResponder([this](const platform::BoxRequest& box) {
      boxes_.push_back(box.text);
      return IDOK;
    });
  }
  void TearDown() override {
    // The responder holds a pointer to this fixture, so it is removed before the fixture is
    // destroyed.
    platform::SetBoxResponder(nullptr);
    ResetCapacityHooks();
    ResetTrackedMemory();
    ResetAppBusy();
  }
  zt::TestHome home_;
  std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(MemoryTest, ZeroSizeCommitsOneZeroedByte) {
  auto* p = static_cast<unsigned char*>(VirtualAllocTracked(0));
  ASSERT_NE(p, nullptr);
  // A request for 0 bytes is raised to 1, so the caller still gets a distinct block that can be
  // tracked and freed.
  EXPECT_EQ(VGAListBlockSize(p), 1u);
  EXPECT_EQ(p[0], 0);
  auto* big = static_cast<unsigned char*>(VirtualAllocRetry(1 << 20));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big[12345], 0);
  VirtualFreeTracked(p);
  VirtualFreeTracked(big);
  VirtualFreeTracked(nullptr);
  EXPECT_TRUE(VGAList.entries.empty());
  EXPECT_EQ(VGAList.total_bytes, 1u + (1u << 20));  // the running total never falls
}

TEST_F(MemoryTest, ReallocKeepsTheLeadingBytes) {
  // The marker current at allocation time is stored as the entry's code, which the last check
  // reads back.
  AllocProgressMarker = 42.5;
  auto* p = static_cast<char*>(VirtualAllocTracked(8));
  std::memcpy(p, "abcdefgh", 8);
  EXPECT_EQ(VirtualReallocTracked(p, 8, 1), p);  // same size: the same block
  auto* q = static_cast<char*>(VirtualReallocTracked(p, 4, 1));
  EXPECT_EQ(std::string(q, 4), "abcd");
  auto* r = static_cast<char*>(VirtualReallocTracked(q, 16, 0));
  EXPECT_EQ(r[0], 0);  // without copy: zeroed
  // The moved block's old address must leave the list, or it would be counted and freed again
  // later.
  EXPECT_EQ(VGAListBlockSize(q), 0u);
  int untracked = 0;
  // A local's address has no list entry, so there is no known size to copy and nothing that may be
  // freed; the call acts as a new allocation.
  void* fresh = VirtualReallocTracked(&untracked, 10, 1);
  EXPECT_EQ(VGAListBlockSize(fresh), 10u);
  ASSERT_EQ(VGAList.entries.size(), 2u);
  EXPECT_DOUBLE_EQ(VGAList.entries[0].code, 42.5);
}

TEST_F(MemoryTest, TrackingListGrowsByTwentyAndReportsWhenItCannot) {
  std::vector<void*> blocks;
  // The first 20 entries fill the initial list, and the 21st forces the step to 40.
  for (int i = 0; i < 21; ++i) blocks.push_back(VirtualAllocTracked(16));
  EXPECT_EQ(VGAList.capacity, 40);
  for (int i = 21; i < 40; ++i) blocks.push_back(VirtualAllocTracked(16));
  // The next entry needs room for 60 entries: fail exactly that.
  SetAllocFailureHook([](std::size_t size) { return size == 60 * sizeof(VGAEntry); });
  void* untracked = VirtualAllocTracked(16);
  ASSERT_NE(untracked, nullptr);
  // The caller still gets its memory when the list cannot grow; only the entry is missing. That is
  // why the test releases this block with std::free.
  EXPECT_EQ(VGAListBlockSize(untracked), 0u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Unable to increase VGAListSize from 40 to 60");
  EXPECT_NE(zt::ReadFileBytes(home_.file("memory.log")).find("Unable to increase VGAListSize from 40 to 60"),
            std::string::npos);
  std::free(untracked);
}

TEST_F(MemoryTest, LayerGrowthStepsToAutoMaxThenStops) {
  std::vector<int> seen;
  GetCapacityHooks().model_layer_arrays = [&](int n) {
    seen.push_back(n);
    return true;
  };
  LayerCapacity = 190;
  // 0 asks for an automatic step, which is cut off at 200. Explicit sizes may go beyond that, up
  // to 2000.
  EXPECT_EQ(GrowLayerCapacity(0), 1);
  EXPECT_EQ(LayerCapacity.load(), 200);
  EXPECT_EQ(GrowLayerCapacity(0), 0);  // AutoMax reached
  EXPECT_EQ(GrowLayerCapacity(5000), 1);  // a given size is clamped into AbsMin..AbsMax
  EXPECT_EQ(LayerCapacity.load(), 2000);
  // Two calls only: the request refused at 200 never reached the hook, and the hook received the
  // clamped 2000, not 5000.
  EXPECT_EQ(seen, (std::vector<int>{200, 2000}));
  // A failed reallocation keeps the capacity the arrays still have.
  GetCapacityHooks().model_layer_arrays = [](int) { return false; };
  EXPECT_EQ(GrowLayerCapacity(1000), 0);
  EXPECT_EQ(LayerCapacity.load(), 2000);
}

TEST_F(MemoryTest, FitParmAndWavelengthSteps) {
  int fit_calls = 0, graph_calls = 0;
  int wvl_seen = 0;
  GetCapacityHooks().fit_arrays = [&] { ++fit_calls; return true; };
  GetCapacityHooks().graph_arrays = [&] { ++graph_calls; return true; };
  GetCapacityHooks().model_wavelength_tables = [&](int n) {
    wvl_seen = n;
    EXPECT_EQ(AppBusyFlag.load(), 1);  // under the wait cursor
    return true;
  };
  FitParmCapacity = 1950;
  EXPECT_EQ(GrowFitParmCapacity(0), 1);
  EXPECT_EQ(FitParmCapacity.load(), 2000);  // AutoMax Fit Parms
  EXPECT_EQ(GrowWavelengthCapacity(0), 1);
  EXPECT_EQ(WvlCapacity.load(), 1000);
  EXPECT_EQ(wvl_seen, 1000);
  // Both growths rebuild the fit arrays, while the graph arrays are rebuilt for just one of them.
  EXPECT_EQ(fit_calls, 2);
  EXPECT_EQ(graph_calls, 1);
  EXPECT_EQ(AppBusyFlag.load(), 0);
  // Limits out of order are not applied.
  WvlLimits = {5000, 100, 33000};
  EXPECT_EQ(GrowWavelengthCapacity(7), 1);
  EXPECT_EQ(WvlCapacity.load(), 7);
}

TEST_F(MemoryTest, AutomaticDataGrowthCopiesEverySetAndRecordsCodes) {
  FakeSets sets;
  sets.Allocate(0, false, 15000);
  sets.Allocate(2, true, 3);
  sets.Register();
  int capacity_seen_by_graph = 0;
  GetCapacityHooks().graph_arrays = [&] {
    // Records that the new capacity is already in place when the graph arrays are rebuilt, as that
    // hook gets no size argument.
    capacity_seen_by_graph = DataPointCapacity.load();
    return true;
  };
  ASSERT_EQ(DataPointCapacity.load(), 20000);
  EXPECT_EQ(GrowDataPointCapacity(0), 1);
  // The automatic step is 25,000 points: 20,000 becomes 45,000.
  EXPECT_EQ(DataPointCapacity.load(), 45000);
  EXPECT_EQ(capacity_seen_by_graph, 45000);
  sets.ExpectConsistent(45000);
  EXPECT_EQ(sets.count[0][0], 15000);
  std::vector<double> codes;
  for (const VGAEntry& e : VGAList.entries) codes.push_back(e.code);
  // The live sets are slot 0 experimental and slot 2 generated, and their new blocks carry 300.0
  // and 302.1. std::find compares exactly, so the stored code must be the same double as the
  // literal.
  EXPECT_NE(std::find(codes.begin(), codes.end(), 300.0), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), 302.1), codes.end());
  EXPECT_DOUBLE_EQ(AllocProgressMarker.load(), 303.2);
  EXPECT_EQ(VGAList.entries.size(), 2u);  // the old arrays were freed
}

TEST_F(MemoryTest, DataGrowthStopsAtAutoMaxAndClampsGivenSizes) {
  DataPointCapacity = 490000;
  EXPECT_EQ(GrowDataPointCapacity(0), 1);
  // A full step would give 515,000, so it is cut to 500,000, and the next automatic request is
  // refused.
  EXPECT_EQ(DataPointCapacity.load(), 500000);
  EXPECT_EQ(GrowDataPointCapacity(0), 0);
  EXPECT_EQ(GrowDataPointCapacity(100), 1);
  EXPECT_EQ(DataPointCapacity.load(), 500);  // AbsMin Data
}

TEST_F(MemoryTest, GrowingToFewerPointsCutsTheSet) {
  FakeSets sets;
  sets.Allocate(1, false, 18000);
  sets.Register();
  EXPECT_EQ(GrowDataPointCapacity(12000), 1);
  // The count has to drop with the block; left at 18,000 it would let readers run past 12,000
  // points.
  EXPECT_EQ(sets.count[1][0], 12000);
  sets.ExpectConsistent(12000);
}

TEST_F(MemoryTest, ShrinkKeepsTheLargestSetRoundedPlusTenThousand) {
  DataPointCapacity = 50000;
  FakeSets sets;
  sets.Allocate(0, false, 12345);
  sets.Allocate(3, true, 200);
  sets.Register();
  EXPECT_EQ(MemoryShrinkDataPoints(), 1);
  // 12,345 is rounded down to 10,000 and 10,000 is added. The sum always exceeds the largest
  // count, so no set loses points. A second call arrives at 20,000 again and so returns 0.
  EXPECT_EQ(DataPointCapacity.load(), 20000);
  sets.ExpectConsistent(20000);
  EXPECT_EQ(MemoryRecovering.load(), 0);
  EXPECT_EQ(MemoryShrinkDataPoints(), 0);  // nothing more to gain
}

TEST_F(MemoryTest, FailedCommitShrinksThenGrowthStillLeavesEveryArrayAtTheCapacity) {
  // Growing 50,000 -> 75,000, the first commit for slot 1 fails; the report
  // shrinks every array to 20,000 (12,345 rounded down plus 10,000) and the
  // retry succeeds. Slot 0, grown before the shrink, was cut back by it.
  DataPointCapacity = 50000;
  FakeSets big;
  big.Allocate(0, false, 12345);
  big.Allocate(1, false, 100);
  big.Allocate(2, true, 50);
  big.Register();
  int failures_left = 1;
  int commits_at_new_size = 0;
  const std::size_t new_bytes = 75000 * kPointSize;
  SetAllocFailureHook([&](std::size_t size) {
    // Counts only requests of 75,000 * 52 = 3,900,000 bytes, so the smaller blocks made by the
    // shrink neither fail nor disturb the count.
    if (size != new_bytes) return false;
    if (++commits_at_new_size == 2 && failures_left > 0) {  // slot 1's first try
      --failures_left;
      return true;
    }
    return false;
  });
  EXPECT_EQ(GrowDataPointCapacity(0), 1);
  // The growth went over slot 0 again before recording 75,000.
  EXPECT_EQ(DataPointCapacity.load(), 75000);
  // Without the second pass slot 0 would still hold 20,000 points under a recorded capacity of
  // 75,000, and filling it would overrun the block.
  big.ExpectConsistent(75000);
  EXPECT_EQ(big.count[0][0], 12345);
}

TEST_F(MemoryTest, FailedGraphReallocationKeepsACapacityEveryArrayHolds) {
  FakeSets sets;
  sets.Allocate(0, false, 10);
  sets.Register();
  GetCapacityHooks().graph_arrays = [] { return false; };
  EXPECT_EQ(GrowDataPointCapacity(0), 0);
  EXPECT_EQ(DataPointCapacity.load(), 20000);
  // At least, not exactly: the data array may already have been enlarged when the graph hook
  // failed. The rule is that the recorded capacity never exceeds what an array holds.
  EXPECT_GE(VGAListBlockSize(sets.points[0][0]), 20000 * kPointSize);
}

TEST_F(MemoryTest, ExhaustedMemoryEndsTheProgramWithTheReport) {
  // The block runs in a child process, so its exit and its changed globals do not touch the other
  // tests. The message is matched as a regular expression against stderr, which is why the
  // responder prints the box there.
  EXPECT_EXIT(
      {
        platform::SetBoxResponder([](const platform::BoxRequest& box) {
          std::fprintf(stderr, "%s|flags=%u", box.text.c_str(), box.flags);
          return IDOK;
        });
        DataPointCapacity = 10000;  // nothing left to shrink
        AllocStepCode = 8;
        AllocProgressMarker = 100.05;
        SetAllocFailureHook([](std::size_t) { return true; });
        VirtualAllocTracked(4096);
      },
      ::testing::ExitedWithCode(1),
      "Attempts to free memory by reducing ZOLTA memory allocation failed.\n\n"
      "Out of Memory, ZOLTA must terminate.\nDrux allocation size=4096\n"
      "Tracking codes=8.000000, 10100.050000\n\\|flags=4112");
}

TEST_F(MemoryTest, ReinitRunsEveryStepInOrderUnlessACapacityIsAboveAbsMax) {
  std::vector<std::string> steps;
  CapacityHooks& h = GetCapacityHooks();
  auto step = [&](const char* name) {
    // Each entry joins the step's name with the AllocStepCode in force when it ran, so one
    // comparison checks both order and codes. name is captured by value because the parameter is
    // gone once step returns.
    return [&steps, name] { steps.push_back(name + ("@" + std::to_string(static_cast<int>(AllocStepCode.load())))); };
  };
  h.mark_studies_empty = step("studies");
  h.free_all_data_sets = step("free data");
  h.free_model_arrays = step("free models");
  h.allocate_exp_set0 = step("exp0");
  h.allocate_gen_set0 = step("gen0");
  h.fit_arrays = [&] { steps.push_back("fit@" + std::to_string(static_cast<int>(AllocStepCode.load()))); return true; };
  h.init_data_types = step("types");
  h.reset_all_models = step("models");
  h.graph_arrays = [&] { steps.push_back("graph@" + std::to_string(static_cast<int>(AllocStepCode.load()))); return true; };
  zt::FakeFitPort fit;
  // This callback takes an int, so the recorder is built and called on the spot instead of being
  // assigned directly.
  fit.buildWavelengthList = [&](int) { step("wvl")(); };
  zt::ScopedPort<FitPort> fitRegistered(fit);
  zt::FakeWindowPort windows;
  windows.repaintWindows = step("repaint");
  zt::ScopedPort<WindowPort> windowsRegistered(windows);
  EXPECT_EQ(MemoryReallocate(), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"studies@0", "free data@1", "free models@4", "exp0@6",
                                              "gen0@7", "fit@8", "types@9", "models@11", "graph@12",
                                              "wvl@12", "repaint@12"}));
  EXPECT_DOUBLE_EQ(AllocStepCode.load(), 13.0);
  steps.clear();
  // One above the layer maximum of 2000. Both calls must refuse before any step runs, because the
  // early steps free the data and the models.
  LayerCapacity = 2001;
  EXPECT_EQ(MemoryReinit(), 1);
  EXPECT_EQ(ReallocateKeepData(), 1);
  EXPECT_TRUE(steps.empty());
}
