/*
 * Reads and writes the model sections of the environment file. Each section is a run of exchange
 * calls that serves both directions, filling the variables when EnvDirection is 0 and writing them
 * otherwise, so the order of the calls is the file format. A failed step latches an error that
 * EnvOk reports. The model section walks the stack slot by slot through EnvFileIOLayer and
 * GridTable, then adds the superlattices and options. A layer copy runs the same exchange through
 * memory streams, under a lock and with the shared exchange state put back afterwards.
 */
#include "model/layer_companions.h"
#include "model/env_file_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/averaging_windows.h"
#include "core/tracked_memory.h"
#include "model/coupled_layer.h"
#include "model/layer_kinds.h"
#include "model/material_table.h"
#include "model/model_editor.h"

namespace {

// Version of the options' own block.
constexpr double kOptionsBlockVersion = 1.0;
// Sixteen calls of EnvFileIOLayer may be open at once and the seventeenth is refused; the
// outermost layer and a placeholder written for a hole count too.
constexpr int kMaxLayerNesting = 16;
// Most points a table read from a file may have.
constexpr int kMaxTablePoints = 1000000;

// Exchanges a fixed block whole, then ends it with a zero, so that text read from a damaged file
// cannot run past its array. The size must be at least 1.
void Text(char* block, int size) {
  EnvFileIOBytes(block, size);
  block[size - 1] = '\0';
}

// The order in these lists is the order in the file. WinEffects and WinEffects2 both pass through
// here, so a field added or moved changes two sections at once.
void WindowEffectsIO(WindowEffects_Class& w) {
  double* d[] = {&w.Ret1,    &w.Ret2,    &w.Disp1,   &w.Disp2, &w.Disp3, &w.Pol,
                 &w.Ret5,    &w.Ret6,    &w.Ret7,    &w.Disp1_2, &w.Disp2_2, &w.Disp3_2,
                 &w.Ret5_2,  &w.Ret6_2,  &w.Ret7_2};
  for (double* v : d) EnvFileIODoubles(v, 1);
  EnvFileIODoubles(w.DelOff, 7);
  EnvFileIODoubles(&w.DelSplit, 1);
  EnvFileIODoubles(w.DelOff_2, 7);
  int* i[] = {&w.delOffUse, &w.winEffectsUse, &w.offsetMode, &w.winEffectsMode, &w.zoneAveMode,
              &w.zoneModes[0], &w.zoneModes[1], &w.zoneModes[2]};
  for (int* v : i) EnvFileIOInt(v);
  double* rt[] = {&w.RT5, &w.RT6, &w.RT7, &w.RT2b, &w.RT3b, &w.RT4b,
                  &w.RT5b, &w.RT6b, &w.RT7b, &w.RtRefEnergy};
  for (double* v : rt) EnvFileIODoubles(v, 1);
}

// The exchange of the grid table of one layer (reading allocates it).
void GridTable(LayerBase* layer) {
  // Without a table the count is written as 0, so that the reader expects no pairs after the
  // present flag.
  int count = layer->gridTable != nullptr ? layer->gridCount : 0;
  EnvFileIOInt(&count);
  EnvFileIOInt(&layer->gridMode);
  std::int32_t present = layer->gridTable != nullptr ? 1 : 0;
  EnvFileIOInts(&present, 1);
  if (!EnvOk()) return;
  if (EnvDirection == 0) {
    // The count comes from the file and sizes an allocation, so it is bounded before use.
    if (count < 0 || count > WvlLimits.abs_max) {
      EnvLatchError();
      return;
    }
    if (present != 0) {
      // The table gets room for the current wavelength capacity even when fewer pairs are stored:
      // a count of 200 with a capacity of 1000 allocates for 1000 and reads 200.
      const int n = std::max(count, WvlCapacity.load());
      if (n > 0 && LayerGridTableAlloc(layer, n) == 0) {
        EnvLatchError();
        return;
      }
    }
  }
  if (layer->gridTable != nullptr && count > 0) {
    count = std::min(count, layer->gridCount);
    for (int k = 0; k < count && EnvOk(); ++k) {
      // The pair is loaded in both directions, but stored back only when reading.
      double pair[2] = {layer->gridTable[k].re, layer->gridTable[k].im};
      EnvFileIODoubles(pair, 2);
      if (EnvDirection == 0) layer->gridTable[k] = Complex{pair[0], pair[1]};
    }
  }
}

// Goes field by field, so that padding in MaterialPoint cannot reach the file, and stops at the
// first latched error.
void TablePoints(MaterialPoint* p, int n) {
  for (int k = 0; k < n && EnvOk(); ++k) {
    EnvFileIOFloats(&p[k].wvl, 1);
    EnvFileIOFloats(&p[k].a, 1);
    EnvFileIOFloats(&p[k].b, 1);
  }
}

// Reading: a fresh point array of `count` entries (0 allowed); false latches.
bool NewTablePoints(MaterialTable& t, int count) {
  // Checked before the old array is deleted: a refused count leaves the table as it was.
  if (count < 0 || count > kMaxTablePoints) {
    EnvLatchError();
    return false;
  }
  // Pointer and count are cleared first, so a failed allocation leaves an empty table instead of a
  // count without points.
  delete[] t.points;
  t.points = nullptr;
  t.count = 0;
  if (count > 0) {
    t.points = new (std::nothrow) MaterialPoint[static_cast<std::size_t>(count)]();
    if (t.points == nullptr) {
      EnvLatchError();
      return false;
    }
  }
  t.count = count;
  return true;
}

}  // namespace

void MaterialTable_EnvExchange(MaterialTable& t) {
  EnvProgressMark = 501.03;
  // The first section holds e1, e2, so the table counts as epsilon until the second section's flag
  // is read.
  if (EnvDirection == 0) t.holdsEpsilon = 1;
  int count = t.points != nullptr ? t.count : 0;
  EnvFileIOInt(&count);
  Text(t.name, sizeof t.name);
  if (!EnvOk()) return;
  EnvProgressMark = 501.04;
  if (EnvDirection == 0) {
    if (!NewTablePoints(t, count)) return;
    TablePoints(t.points, count);
  } else if (t.holdsEpsilon == 0 && count > 0) {
    // The first section always carries e1, e2.
    std::vector<MaterialPoint> eps(t.points, t.points + count);
    // Squares a copy, so the table in memory keeps its n, k: a = 2, b = 1 is written as 3, 4.
    for (MaterialPoint& p : eps) {
      const Complex e = ComplexSquare(Complex{p.a, p.b});
      p.a = static_cast<float>(e.re);
      p.b = static_cast<float>(e.im);
    }
    TablePoints(eps.data(), count);
  } else {
    TablePoints(t.points, count);
  }
  EnvProgressMark = 501.05;
}

// Must follow MaterialTable_EnvExchange on the same table: this section stores no point count and
// takes the one the first section left in t.count.
void MaterialTable_EnvExchange2(MaterialTable& t) {
  EnvProgressMark = 501.11;
  EnvFileIODoubles(&t.spareValue, 1);
  int flag = t.holdsEpsilon;
  EnvFileIOInt(&flag);
  if (!EnvOk()) return;
  EnvProgressMark = 501.12;
  // For an n, k table the points follow unsquared; a reading replaces the squared ones with them,
  // so no square root is needed.
  if (flag == 0) {
    const int count = t.points != nullptr ? t.count : 0;
    if (EnvDirection == 0 && !NewTablePoints(t, count)) return;
    EnvProgressMark = 501.13;
    TablePoints(t.points, count);
  }
  // Set after the points, and only if they were read without an error; any nonzero flag becomes 1.
  if (EnvDirection == 0 && EnvOk()) t.holdsEpsilon = flag != 0 ? 1 : 0;
  EnvProgressMark = 501.14;
}

// Does not exchange the kind: the caller reads or writes it first, as EnvFileIOModel does. Writing
// a null layer returns null without an error. A reading may return a layer although an error was
// latched on the way, so the caller takes ownership and still has to ask EnvOk. The nesting depth
// is a shared static, so calls must not overlap on two threads.
LayerBase* EnvFileIOLayer(int kind, LayerBase* layer) {
  // Layers hold layers (constituents, base materials); a damaged file must
  // not nest them without end.
  static int depth = 0;
  if (depth >= kMaxLayerNesting) {
    EnvLatchError();
    return nullptr;
  }
  // Lowers the depth on each way out, early returns included.
  struct Nest {
    Nest() { ++depth; }
    ~Nest() { --depth; }
  } nest;
  if (EnvDirection == 0) {
    layer = kind >= 0 ? CreateLayerByKind(static_cast<unsigned>(kind)) : nullptr;
    if (layer == nullptr) {
      // The load goes on with a placeholder; CopyThroughFile, in contrast, treats this count as a
      // failure.
      ++EnvUnreadableLayers;
      layer = CreateLayerByKind(17);
    }
    if (layer == nullptr) {
      EnvLatchError();
      return nullptr;
    }
  } else if (layer == nullptr) {
    // A missing layer (a hole in the stack, an empty constituent slot) is
    // written as a placeholder so that the reader stays in step.
    LayerBase* placeholder = CreateLayerByKind(17);
    if (placeholder == nullptr) {
      EnvLatchError();
      return nullptr;
    }
    EnvFileIOLayer(17, placeholder);
    delete placeholder;
    return nullptr;
  }
  // Pass 1 only; passes 2 to 6 are separate, and ExchangeWhole adds them for a copy.
  LayerEnvExchange(*layer, 1);
  EnvFileIODoubles(&layer->thickness, 1);
  EnvFileIODoubles(&layer->growthRate, 1);
  Text(layer->name, sizeof layer->name);
  Text(layer->comment, sizeof layer->comment);
  return layer;
}

namespace {

// One copy at a time: the exchange state and the layer registry are the
// program's.
std::mutex g_copyLock;

// The exchange state of a save or load a copy must not disturb.
struct ExchangeState {
  // The values are taken when the object is built, so it must stand before the first
  // EnvExchange_Begin.
  int direction = EnvDirection;
  std::FILE* stream = EnvStream;
  double progress = EnvProgressMark;
  double error = EnvErrorMark;
  int unreadable = EnvUnreadableLayers;
  ~ExchangeState() {
    EnvDirection = direction;
    EnvStream = stream;
    EnvProgressMark = progress;
    EnvErrorMark = error;
    EnvUnreadableLayers = unreadable;
  }
};

// Gives the copy every value the layer base holds (those the file leaves
// out: the grid mode and table, the forms, the cache switches), but
// scratch records of its own.
void CopyBaseValues(LayerBase& copy, const LayerBase& layer) {
  // Assigns only the LayerBase part; what the derived class holds stays as it was read back or
  // constructed.
  copy = layer;
  // The assignment brought over the original's count, but no coupled layer refers to the new copy
  // yet.
  copy.couplingRefs = 0;
  copy.orientation.Release();
  copy.matrix6.Release();
  copy.tensorSet.Release();
}

// The layer's record in every pass of the file, in the direction set.
LayerBase* ExchangeWhole(int kind, LayerBase* layer) {
  // EnvFileIOLayer covers pass 1. When reading, the returned layer belongs to the caller even if a
  // later pass failed.
  layer = EnvFileIOLayer(kind, layer);
  for (int pass = 2; pass <= 6 && layer != nullptr && EnvOk(); ++pass)
    (void)LayerEnvExchange(*layer, pass);
  return layer;
}

}  // namespace

// The copy of a layer other than a coupled one (the lock held).
LayerBase* CopyThroughFile(LayerBase& layer) {
  // Restores the exchange state on each return, so a copy leaves no error or direction behind.
  ExchangeState keep;
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr) return nullptr;
  EnvExchange_Begin(out, 1);
  ExchangeWhole(layer.kind, &layer);
  const bool written = EnvOk() && EnvUnreadableLayers == 0;
  // The memory stream sets bytes and size reliably only once it is flushed or closed, so this
  // precedes fmemopen.
  std::fclose(out);
  LayerBase* copy = nullptr;
  std::FILE* in = written ? fmemopen(bytes, size, "rb") : nullptr;
  if (in != nullptr) {
    EnvExchange_Begin(in, 0);
    copy = ExchangeWhole(layer.kind, nullptr);
    // A placeholder or a partly read layer is no copy: a kind that cannot be created comes back as
    // kind 17 with one unreadable layer counted, and the result is null.
    if (copy != nullptr && (!EnvOk() || EnvUnreadableLayers != 0 || copy->kind != layer.kind)) {
      delete copy;
      copy = nullptr;
    }
    if (copy != nullptr) CopyBaseValues(*copy, layer);
    std::fclose(in);
  }
  // Freed after the reading stream is closed, since that stream works directly on this buffer.
  std::free(bytes);
  return copy;
}

LayerBase* EnvFileLayerCopy(LayerBase& layer) {
  // Held for the whole copy. CopyThroughFile expects it held and does not lock again, as a
  // std::mutex cannot be taken twice by one thread.
  std::lock_guard<std::mutex> guard(g_copyLock);
  auto* coupled = dynamic_cast<CoupledLayer*>(&layer);
  if (coupled == nullptr) return CopyThroughFile(layer);
  // The file keeps only where a coupled layer points: its copy takes the
  // coupled layer's own values and refers to a copy of its reference.
  LayerBase* reference = nullptr;
  if (coupled->Reference() != nullptr) {
    // One level is enough, because a coupled layer is never itself a coupling target.
    reference = CopyThroughFile(*coupled->Reference());
    if (reference == nullptr) return nullptr;
  }
  auto* copy = new (std::nothrow) CoupledLayer();
  if (copy == nullptr) {
    delete reference;
    return nullptr;
  }
  CopyBaseValues(*copy, layer);
  // Comes after CopyThroughFile has zeroed the new reference's couplingRefs, so that the count
  // includes this copy. A null reference stays null.
  copy->SetReference(reference);
  return copy;
}

// Takes only what EnvFileLayerCopy returned: for a coupled layer it deletes the reference too,
// which in a model belongs to the stack.
void EnvFileLayerCopyFree(LayerBase* copy) {
  if (copy == nullptr) return;
  std::lock_guard<std::mutex> guard(g_copyLock);
  auto* coupled = dynamic_cast<CoupledLayer*>(copy);
  // Fetched before the delete, and freed after it, so that the coupled layer does not outlive the
  // layer that counts it.
  LayerBase* reference = coupled != nullptr ? coupled->Reference() : nullptr;
  delete copy;
  delete reference;
}

// The direction must agree with EnvDirection: this function branches on the argument, while the
// exchange calls and GridTable follow the global.
void EnvFileIOModel(Model* model, int direction) {
  Model& m = *model;
  Text(m.fileName, sizeof m.fileName);
  Text(m.title, sizeof m.title);
  int count = m.layerCount, back = m.backCount;
  EnvFileIOInt(&count);
  EnvFileIOInt(&back);
  if (!EnvOk()) return;
  if (direction == 0) {
    // Slots run from -back to count - 1, so the larger side decides: 5 layers with 2 behind need 5
    // and use -2 to 4. The counts are checked before Model_Clear, so refused ones leave the stack
    // in place.
    const int needed = std::max(count, back);
    if (count < 0 || back < 0 || needed > LayerLimits.abs_max) {
      EnvLatchError();
      return;
    }
    Model_Clear(m);
    if (LayerCapacity.load() < needed && GrowLayerCapacity(needed) == 0) {
      EnvLatchError();
      return;
    }
    int capacity = std::max(LayerCapacity.load(), needed);
    if (!Model_ResizeLayers(m, capacity) || m.layerStorage.capacity < needed) {
      EnvLatchError();
      return;
    }
  }
  const int keepLayer = CurrentLayerIndex;
  for (int i = -back; i < count && EnvOk(); ++i) {
    if (direction == 0) {
      // While reading, layerCount covers just the front layers already stored, so a load that
      // stops at slot 3 leaves a count of 3 and not the file's count.
      m.layerCount = i > 0 ? i : 0;
      m.calcCount = m.layerCount;
      m.backCount = back;
    }
    CurrentLayerIndex = i;
    LayerBase* layer = direction != 0 ? Model_Layer(m, i) : nullptr;
    // A hole is written as kind 17, matching the placeholder that EnvFileIOLayer writes for null.
    int kind = layer != nullptr ? layer->kind : 17;
    EnvFileIOInt(&kind);
    if (!EnvOk()) break;
    layer = EnvFileIOLayer(kind, layer);
    if (direction == 0) {
      if (layer == nullptr) break;
      // Stored even if an error was latched inside the layer, so that the model owns it.
      m.layers[i] = layer;
      if (i >= 0) m.layerCount = m.calcCount = i + 1;
    }
    if (layer != nullptr) {
      GridTable(layer);
    } else {
      // Stands in for the count, grid mode and present flag that GridTable reads; reached only
      // when writing.
      int zeros[3] = {0, 0, 0};
      EnvFileIOInts(zeros, 3);
    }
  }
  CurrentLayerIndex = 0;
  (void)keepLayer;
  EnvFileIOInt(&m.sl1On);
  EnvFileIOInt(&m.sl1First);
  EnvFileIOInt(&m.sl1Last);
  EnvFileIODoubles(&m.sl1Periods, 1);
  EnvFileIOInt(&m.sl2On);
  EnvFileIOInt(&m.sl2First);
  EnvFileIOInt(&m.sl2Last);
  EnvFileIODoubles(&m.sl2Periods, 1);
  std::int32_t reserved[2] = {0, 0};
  EnvFileIOInts(reserved, 2);
  if (direction == 0 && EnvOk()) {
    // Also covers an empty stack, for which the loop never ran.
    m.layerCount = m.calcCount = count;
    m.backCount = back;
  }
  ModelOptions_EnvExchangeInUse(m, ModelOptions_EnvExchange);
}

void EnvFileIOModelHeader(MultiModelTable* t, int direction) {
  EnvFileIOInt(&t->count);
  EnvFileIOInts(t->columns, 6);
  std::uint8_t flags[60];
  // Row by row: the flag of row 2, column 3 is byte 15.
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 6; ++c) flags[r * 6 + c] = static_cast<std::uint8_t>(t->fixed[r][c]);
  EnvFileIOBytes(flags, 60);
  EnvFileIODoubles(&t->values[0][0], 60);
  if (direction == 0) {
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 6; ++c) t->fixed[r][c] = flags[r * 6 + c];
    // A count out of range is pulled to the nearest bound, 9 to 6 and -1 to 0, without latching an
    // error.
    if (t->count < 0 || t->count > 6) t->count = std::clamp(t->count, 0, 6);
  }
}

void ModelOptions_EnvExchange(ModelOptions* o) {
  double version = kOptionsBlockVersion;
  EnvFileIODoubles(&version, 1);
  // The lists below fix the file order; a field moved between or within them makes existing files
  // read wrongly.
  int* ints[] = {&o->NonIdealMode, &o->ConvProfile, &o->ConvPoints, &o->ThkUniLayer,
                 &o->PatternMode,  &o->EllipsometerType, &o->AmbientOnTop};
  for (int* v : ints) EnvFileIOInt(v);
  double* doubles[] = {&o->ThkUni,   &o->BndWidth,  &o->AngSprd,  &o->BackRefl, &o->FirstRefl,
                       &o->PolAngle, &o->SpareValue, &o->IrResolution};
  for (double* v : doubles) EnvFileIODoubles(v, 1);
  EnvFileIOInt(&o->ResolutionShow);
  double* more[] = {&o->WRetard,   &o->WAzimuth,  &o->WvlShift,  &o->WvlShift1,
                    &o->WvlShift2, &o->WvlShift3, &o->WvlShift4, &o->WvlShift5,
                    &o->MinDelta,  &o->AngOff};
  for (double* v : more) EnvFileIODoubles(v, 1);
  for (int& v : o->SpareInts) EnvFileIOInt(&v);
  EnvFileIODoubles(o->SpareDoubles, 5);
  EnvFileIOInt(&o->PatternLayer);
  double* pattern[] = {&o->PercPat, &o->PercSSPat, &o->SS_Pat, &o->SS_UnPat};
  for (double* v : pattern) EnvFileIODoubles(v, 1);
  EnvFileIOInt(&o->CoherentPatterning);
  WindowEffectsIO(o->WinEffects);
  // Depends on the options just read, so it comes last and is skipped after an error.
  if (EnvDirection == 0 && EnvOk()) ModelOptions_SetupAvgWindow(*o);
}

void ModelOptions_EnvExchangeInUse(Model& m, void (*exchange)(ModelOptions*)) {
  if (EnvDirection == 0) {
    exchange(&m.options);
    return;
  }
  // Writing goes through a copy, so the model's own options stay untouched.
  ModelOptions inUse = ModelOptionsInUseCopy(m);
  exchange(&inUse);
}

void ModelOptions_EnvIOExtra(ModelOptions* o) {
  EnvFileIOInt(&o->FixedPolOn);
  EnvFileIODoubles(&o->FixedPolAngle, 1);
}

void ModelOptions_EnvIOExtra2(ModelOptions* o) {
  // Cleared first, so that values of the previous options do not linger if the read falls short.
  if (EnvDirection == 0) {
    std::fill(std::begin(o->MinDevParms), std::end(o->MinDevParms), 0.0);
    o->SpareFlag = 0;
    o->SpareValue2 = 0.0;
  }
  EnvFileIODoubles(o->MinDevParms, 10);
  EnvFileIOInt(&o->SpareFlag);
  EnvFileIODoubles(&o->SpareValue2, 1);
}

void ModelOptions_EnvIOExtra3(ModelOptions* o) {
  if (EnvDirection == 0) o->WinEffects2 = WindowEffects_Class{};
  WindowEffectsIO(o->WinEffects2);
}
