// What capacity growth and memory reallocation must reach in the subsystems
// above core: the data sets' point arrays, the fit work arrays, the graph
// arrays, the models' layer arrays and per-wavelength tables. Each owner
// registers its routines at start-up; an unregistered routine is skipped,
// so with nothing registered a growth only records the new capacity.
//
// Routines that allocate take the new capacity and return false when an
// allocation failed; they must then leave their arrays as they were (make
// the new block before freeing the old), because the capacity is only
// recorded once every owner has grown.
#pragma once
#include <cstddef>
#include <functional>

// The data sets as capacity growth sees them: every slot of every page, one
// experimental and one generated set each.
struct DataSlotAccess {
  int slot_count = 0;          // all slots of all pages
  std::size_t point_size = 0;  // bytes of one point
  // The set's point array, null while the set is not allocated.
  std::function<void*(int slot, bool generated)> points;
  // The number of points the set holds.
  std::function<int(int slot, bool generated)> count;
  // Attaches a new point array holding count points (the old one is freed
  // by the caller).
  std::function<void(int slot, bool generated, void* points, int count)> attach;
};

struct CapacityHooks {
  DataSlotAccess data_slots;

  // Growth of one capacity: reallocate for the new size.
  std::function<bool(int layers)> model_layer_arrays;          // models' layer arrays
  std::function<bool()> fit_arrays;                             // FitArraysAllocate
  std::function<bool()> graph_arrays;                           // GraphArraysAllocate
  std::function<bool(int wavelengths)> model_wavelength_tables;  // per-wavelength tables

  // The steps of reallocating everything, in MemoryReinit's order.
  std::function<void()> free_all_data_sets;     // DataSets_FreeAll
  std::function<void()> free_model_arrays;      // the models' arrays
  std::function<void()> allocate_exp_set0;      // DataSet_Allocate (exp 0)
  std::function<void()> allocate_gen_set0;      // DataSet_Allocate (gen 0)
  std::function<void()> init_data_types;        // DataTypes_Init
  std::function<void()> reset_all_models;       // ResetAllModels
  // Then the fit wavelength list is rebuilt (FitPort::BuildWavelengthList)
  // and the windows repainted (WindowPort::RepaintWindows).
  std::function<void()> mark_studies_empty;     // repeated-fit analysis and MSE surface
};

// The registered routines; owners assign their members at start-up.
CapacityHooks& GetCapacityHooks();

// Forgets every routine (tests).
void ResetCapacityHooks();
