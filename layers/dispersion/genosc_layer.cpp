/*
 * Sums a layer's dielectric function from an offset, two real poles and a list of oscillator rows,
 * and keeps that list, its fit parameters and its stored forms in step. Rows 1 to count are
 * summed; row 0 is the template that new rows copy. GetEpsilon asks GenOsc_OscTerm for the enabled
 * rows, which can answer from a memo when wavelength and parameters still match. Row parameters
 * are numbered 10 * row + k for the fitter, so code that moves rows must move their fit entries
 * too. LoadPoint supplies measured values and EvalPoint model values in the same channel order.
 */
#include "layers/dispersion/genosc_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "model/layer_parms.h"
#include "model/env_file_model.h"
#include "model/optics/layer_eval_state.h"
#include "model/layer_wvl_cache.h"
#include "model/optics/model.h"
#include "model/model_services.h"

namespace {

constexpr double kEmptyWvl = -9999.0;

constexpr std::size_t kLineLimit = 2000;

}  // namespace

GenOscLayer::GenOscLayer() {
  kind = 50;
  template_name = "LAYER_GENOSC_DLG";
  constantForm = 1;
  subLayerCount = 1;
  std::snprintf(name, sizeof name, "%s", "GenOsc");
  GenOscRow& t = rows[0];
  t.type = 0;
  t.form = 0;
  t.parms[0] = 1.0;
  t.parms[1] = 3.0;
  t.parms[2] = 0.2;
  t.enabled = 0;
  AllocWvlCache(1);
}

GenOscLayer::~GenOscLayer() {
  delete reference;
  FreeWvlCache();
}

void GenOscLayer::SetReference(LayerBase* layer) {
  // Without this test, passing the current reference again would delete it and keep a dangling
  // pointer. The layer owns reference and deletes it here and in the destructor.
  if (layer == reference) return;
  delete reference;
  reference = layer;
}

LayerBase** GenOscLayer::SubLayerSlot(int i) { return i == 0 ? &reference : nullptr; }

// ---- epsilon --------------------------------------------------------------

Complex GenOscLayer::GenOsc_OscTermOf(GenOscRow& row, double L, double invL) {
  if (row.enabled == 0) return {0.0, 0.0};
  // The gap is written into the row passed in, so callers that must leave the stored row alone
  // pass a copy.
  if (row.type == 16) row.parms[3] = Egap;
  if (row.type == 25) row.parms[1] = Egap;
  return GenOsc_RowTerm(row, L, invL);
}

Complex GenOscLayer::GenOsc_OscTerm(CalcContext& cx, int r, double L, double invL) {
  if (r < 0 || r > kGenOscMaxRows) return {0.0, 0.0};
  GenOscRow& row = rows[r];
  if (row.enabled == 0) return {0.0, 0.0};
  if (cx.LayerOwnCachesOff != 0) {
    // A context of its own writes nothing of the layer (other threads read
    // it at the same time): the gap and the derived widths go into a copy.
    GenOscRow own = row;
    ++cx.CalcCounters[3];
    return GenOsc_OscTermOf(own, L, invL);
  }
  // Must precede the look-up: a changed Egap then shows up as a changed parameter and the old
  // entry no longer matches.
  if (row.type == 16) row.parms[3] = Egap;
  if (row.type == 25) row.parms[1] = Egap;
  const int index = cx.CurrentWvlIndex();
  if (r == 0 || memo == nullptr || cx.InternalCacheOff != 0 || index < 0 ||
      index >= wvlCacheCount) {
    ++cx.CalcCounters[3];
    return GenOsc_RowTerm(row, L, invL);
  }
  // One block of 200 slots per wavelength: index 2 and row 5 use slot 2 * 200 + 4 = 404.
  MemoEntry& m = memo[static_cast<std::size_t>(index) * kGenOscMaxRows + (r - 1)];
  const double* p = row.parms;
  // Exact comparison makes changed rows miss by themselves, so edits, moved rows and fit steps
  // need no explicit clearing. Parameters 7 to 9 are not compared; a term that read them would
  // need them added here and in the store below.
  if (m.wvl == L && m.type == row.type && m.form == row.form && m.parms[0] == p[0] &&
      m.parms[1] == p[1] && m.parms[2] == p[2] && m.parms[3] == p[3] && m.parms[4] == p[4] &&
      m.parms[5] == p[5] && m.parms[6] == p[6]) {
    ++cx.CalcCounters[2];
    return m.value;
  }
  ++cx.CalcCounters[3];
  const Complex v = GenOsc_RowTerm(row, L, invL);
  // Stored after the evaluation: Gauss-Lorentz writes its derived widths
  // into parameters 4 and 5, and the next look-up compares against those.
  m.type = row.type;
  m.form = row.form;
  m.wvl = L;
  for (int k = 0; k < 7; ++k) m.parms[k] = p[k];
  m.value = v;
  return v;
}

Complex* GenOscLayer::GetEpsilon(CalcContext& cx, Complex* out, double wvl) {
  const double invL = 1.0 / wvl;
  const double e = invL * 1.24e4;
  ++cx.CalcCounters[0];
  // lastWvl_ belongs to the layer, so like the memo it is written only when the context may use
  // the layer's own caches.
  if (cx.LayerOwnCachesOff == 0) {
    if (wvl == lastWvl_) ++cx.CalcCounters[1];
    lastWvl_ = wvl;
  }
  Complex eps{E1Offset, 0.0};
  // A pole adds to the real part only: magnitude 10 at 7 eV adds 10 / (49 - 9) = 0.25 at 3 eV.
  // With magnitude 0 the term is skipped, and with it a division by zero where e meets the pole.
  if (PoleMag != 0.0) eps.re += PoleMag / (PolePos * PolePos - e * e);
  if (PoleMag2 != 0.0) eps.re += PoleMag2 / (PolePos2 * PolePos2 - e * e);
  const int n = count < kGenOscMaxRows ? count : kGenOscMaxRows;
  for (int r = 1; r <= n; ++r) {
    if (rows[r].enabled == 0) continue;
    eps = ComplexAdd(eps, GenOsc_OscTerm(cx, r, wvl, invL));
  }
  *out = eps;
  return out;
}

// ---- the memo -----------------------------------------------------------------

void GenOscLayer::AllocWvlCache(int n) {
  AllocLayerWvlCache(
      *this, memo, memoBlocks, n, kGenOscMaxRows, 513.01,
      [](MemoEntry& e) {
        e.wvl = kEmptyWvl;
        e.type = -1;
      },
      513.02);
}

void GenOscLayer::FreeWvlCache() { FreeLayerWvlCache(*this, memo, memoBlocks); }

// ---- fit parameters -----------------------------------------------------------

int GenOscLayer::FitParmAddress(int i, double** address, const char** parmName) {
  // A row parameter's name is built in this one static buffer, so the next such call overwrites it
  // and two threads must not build names at once.
  static char nameBuffer[64];
  if (address != nullptr) *address = nullptr;
  if (parmName != nullptr) *parmName = nullptr;
  // With count = 2 the valid numbers are 0 to 29. Both outputs are already null when a number is
  // rejected.
  if (i < 0 || i >= 10 * count + 10) return 0;
  double* a = nullptr;
  const char* nm = nullptr;
  switch (i) {
    case 0: a = &PolePos; nm = "PolePos"; break;
    case 1: a = &PoleMag; nm = "PoleMag"; break;
    case 2: a = &PolePos2; nm = "PolePos2"; break;
    case 3: a = &PoleMag2; nm = "PoleMag2"; break;
    case 4: a = &E1Offset; nm = "E1Offset"; break;
    case 5: a = &Egap; nm = "Egap"; break;
    default: break;
  }
  if (i >= 10) {
    // Number 23 is parameter 3 of row 2. The row's type decides whether that parameter exists; if
    // not, the address stays null, as it does for 6 to 9.
    const int r = i / 10, k = i % 10;
    const GenOscTypeInfo* info = r <= kGenOscMaxRows ? GenOsc_TypeInfo(rows[r].type) : nullptr;
    if (r <= count && info != nullptr && k < info->parmCount &&
        GenOsc_ParmValid(rows[r].type, k)) {
      std::snprintf(nameBuffer, sizeof nameBuffer, "%s%d", info->labels[k], r);
      a = &rows[r].parms[k];
      nm = nameBuffer;
    }
  }
  return GiveLayerParm(a, nm, address, parmName);
}

void GenOscLayer::FitParmRange(int i, float* low, float* high, float* step) {
  auto set = [&](double lo, double hi, double st) {
    // -99 means no value: the caller's number stays, which is why ResetRowFitBounds fills in low,
    // high and step beforehand.
    if (lo != -99.0 && low != nullptr) *low = static_cast<float>(lo);
    if (hi != -99.0 && high != nullptr) *high = static_cast<float>(hi);
    if (st != -99.0 && step != nullptr) *step = static_cast<float>(st);
  };
  switch (i) {
    case 0: case 2: set(0, 100, -99); return;
    case 1: case 3: set(0, 1000, 0.001); return;
    case 4: set(-10, 30, 0.0001); return;
    case 5: set(0, 100, 0.001); return;
    default: break;
  }
  if (i < 10) return;
  const int r = i / 10, k = i % 10;
  if (r > count || r > kGenOscMaxRows) return;
  const GenOscRange g = GenOsc_ParmRange(rows[r].type, k, rows[r].form);
  set(g.low, g.high, g.step);
}

int GenOscLayer::IndexInCurrentModel() const {
  if (CurrentModelIndex < 0 || CurrentModelIndex >= kModelCount) return kNotInModel;
  const Model& m = Models[CurrentModelIndex];
  if (m.layers == nullptr) return kNotInModel;
  // The layers pointer is indexed from -backCount, so a negative result is a valid position;
  // compare with kNotInModel instead of testing the sign.
  for (int i = -m.backCount; i < m.layerCount; ++i)
    if (m.layers[i] == this) return i;
  return kNotInModel;
}

namespace {

// Rewrites the entries of the fit list that are dispersion parameters of
// layer `layer` of the current model: edit changes an entry and answers
// whether it is stored back.
template <class Edit>
void EditLayerFitParms(int layer, Edit edit) {
  const int n = ports::Fit().ParmCount();
  for (int i = 0; i < n; ++i) {
    FitParmEntry e;
    if (!ports::Fit().GetParm(i, e) || e.kind != 1 || e.layer != layer || e.model != CurrentModelIndex)
      continue;
    if (edit(e)) ports::Fit().SetParm(i, e);
  }
}

}  // namespace

void GenOscLayer::ResetRowFitBounds(int r) {
  const int layer = IndexInCurrentModel();
  if (layer == kNotInModel) return;
  EditLayerFitParms(layer, [&](FitParmEntry& e) {
    // The second test matters for r = 0: parameters 0 to 5 belong to the layer, though they too
    // give 0 when divided by 10.
    if (e.parm / 10 != r || e.parm < 10) return false;
    // These values remain where FitParmRange gives none, so the entry's old limits do not survive
    // the reset.
    float lo = -1e8f, hi = 1e8f, st = 0.0f;
    FitParmRange(e.parm, &lo, &hi, &st);
    e.low = lo;
    e.high = hi;
    e.step = st;
    return true;
  });
}

// ---- list operations ------------------------------------------------------------

int GenOscLayer::GenOsc_AppendRow() {
  if (count >= kGenOscMaxRows) {
    ShowErrorBox("Maximum # of oscillators exceeded!");
    return 0;
  }
  ++count;
  rows[count] = rows[0];
  rows[count].enabled = 1;
  return count;
}

void GenOscLayer::GenOsc_DeleteRows(int first, int last) {
  if (first < 1) first = 1;
  if (last > count) last = count;
  if (first > last) return;
  // Deleting rows 2 and 3 of 5 moves row 4 to row 2, so a fit flag on 41 must end up on 21. The
  // steps keep this order: note the flags under their new numbers, clear those from first on, move
  // the rows, then set the noted flags again.
  const int removed = last - first + 1;
  const int layer = IndexInCurrentModel();
  const int model = CurrentModelIndex;
  // The flags of the rows that move down, by their new row.
  std::vector<int> moved;
  if (layer != kNotInModel) {
    for (int r = last + 1; r <= count; ++r)
      for (int k = 0; k < kGenOscParmCount; ++k)
        if (ports::Fit().IsFitParm(layer, 1, 10 * r + k, model) != 0)
          moved.push_back(10 * (r - removed) + k);
    for (int r = first; r <= count; ++r)
      for (int k = 0; k < kGenOscParmCount; ++k)
        ports::Fit().AddRemoveDefault(layer, 1, 10 * r + k, model, 0);
  }
  for (int r = first; r + removed <= count; ++r) rows[r] = rows[r + removed];
  for (int r = count - removed + 1; r <= count; ++r) rows[r] = GenOscRow{};
  count -= removed;
  for (int index : moved) ports::Fit().AddRemoveDefault(layer, 1, index, model, 1);
}

void GenOscLayer::GenOsc_SwapRows(int r) {
  if (r < 1 || r + 1 > count) return;
  const GenOscRow t = rows[r];
  rows[r] = rows[r + 1];
  rows[r + 1] = t;
  const int layer = IndexInCurrentModel();
  if (layer == kNotInModel) return;
  // The fit entries of the two rows follow them.
  EditLayerFitParms(layer, [&](FitParmEntry& e) {
    if (e.parm / 10 == r && e.parm >= 10) {
      // An entry is renumbered in place, so the rest of it, such as its limits, goes along: 12
      // becomes 22 and 22 becomes 12. Each entry is visited once and cannot be moved back.
      e.parm += 10;
    } else if (e.parm / 10 == r + 1) {
      e.parm -= 10;
    } else {
      return false;
    }
    return true;
  });
}

void GenOscLayer::GenOsc_CopyRow(int from, int to, int withFlags) {
  if (from < 0 || from > count || to < 0 || to > count || from == to) return;
  rows[to] = rows[from];
  // With row 0 as source or target the loop below would reach numbers 0 to 9, which are the
  // layer's own parameters and not a row's.
  if (withFlags == 0 || from == 0 || to == 0) return;
  const int layer = IndexInCurrentModel();
  if (layer == kNotInModel) return;
  const int model = CurrentModelIndex;
  for (int k = 0; k < kGenOscParmCount; ++k) {
    const int on = ports::Fit().IsFitParm(layer, 1, 10 * from + k, model);
    if (on != ports::Fit().IsFitParm(layer, 1, 10 * to + k, model))
      ports::Fit().AddRemoveDefault(layer, 1, 10 * to + k, model, on != 0 ? 1 : 0);
  }
}

void GenOscLayer::GenOsc_SetOscDefaults(GenOscRow& row) {
  row.form = 0;
  row.enabled = 1;
  for (int k = 0; k < 8; ++k) row.parms[k] = 0.0;
  double* p = row.parms;
  auto set = [p](std::initializer_list<double> values) {
    int k = 0;
    for (double v : values) p[k++] = v;
  };
  switch (row.type) {
    case 0: case 1: case 2: case 8: case 9: case 17: case 18: case 19: case 20:
      set({1, 3, 0.2});
      break;
    case 3: set({1, 10}); break;
    case 4: set({1, 0.124}); break;
    case 5: set({1.45, 0.01, 0, 0, 1.5, 3.1}); break;
    case 6: set({1, 0.2, 1}); break;
    case 7: set({20, 4, 0.5, 3.5}); break;
    case 10: set({1, 3, 0.2, 0, 1}); break;
    case 11: set({1, 2, 0.2, 3, 2}); break;
    case 12: set({1, 3, 0, 0}); break;
    case 13: set({1, 3, 0, 1e8}); break;
    case 14: case 15:
      set({0.1, 1, 1});
      GenOsc_ConvertOsc(row, row.type, row.form);
      break;
    case 16: set({20, 4, 0.5, Egap}); break;
    case 21: case 29: set({1, 2, 0.05, 2.5, 0.5, 0.5, 0}); break;
    case 22: case 23: set({10, 2, 0.05, 3.5}); break;
    case 24: set({20, 2, 0.005, 0.004, 0}); break;
    case 25: set({20, Egap, 0.005, 0.004, 0}); break;
    case 26: set({20, 4, 0.1, 2.5, 1, 0, 0.5}); break;
    case 27: set({1, 3, 0.1, 0.5, 0.5, 0.2, 0.4}); break;
    case 28: set({1, 3, 0.1, 0.5, 0.5, 0.4, 0.2}); break;
    case 30: set({1, 3, 0.1, 0.2, 0.2, 0.5, 0.5}); break;
    default: break;
  }
}

// ---- the fitter's points -----------------------------------------------------------

int GenOscLayer::NumPoints(int* maxChannelsOut) {
  if (maxChannelsOut != nullptr) *maxChannelsOut = 2;
  return static_cast<int>(refWvl.size());
}

int GenOscLayer::LoadPoint(int i) {
  // Both weights are set below even when one channel is used, so two channels must exist.
  if (i < 0 || i >= static_cast<int>(refWvl.size()) || channels.size() < 2) return 0;
  channels[0].weight = 1.0;
  channels[1].weight = 1.0;
  const std::size_t u = static_cast<std::size_t>(i);
  // Mode 1 fits both parts, e2 in channel 0 and e1 in channel 1; mode 2 fits e1 alone and other
  // modes e2 alone. EvalPoint must fill the channels in this same order, or model and measurement
  // would be compared crosswise.
  if (graphMode == 1) {
    channels[0].measured = refE2[u];
    channels[1].measured = refE1[u];
    return 2;
  }
  channels[0].measured = graphMode == 2 ? refE1[u] : refE2[u];
  return 1;
}

void GenOscLayer::EvalPoint(int i) {
  if (i < 0 || i >= static_cast<int>(refWvl.size()) || channels.size() < 2) return;
  Complex eps;
  if (fitCx_ == nullptr) return;
  GetEpsilon(*fitCx_, &eps, refWvl[static_cast<std::size_t>(i)]);
  if (graphMode == 1) {
    channels[0].model = eps.im;
    channels[1].model = eps.re;
  } else {
    channels[0].model = graphMode == 2 ? eps.re : eps.im;
  }
}

// ---- the material-file block ----------------------------------------------------------

void GenOscLayer::WriteMaterialBlock(std::FILE* stream) {
  // The template goes into the header line with its enabled flag fixed at 0; poles, offset and gap
  // follow on the second line and the graph range on the third. Rows start with their newline, so
  // the block ends without one.
  const GenOscRow& t = rows[0];
  std::fprintf(stream,
               "\nGENOSC\n%d %d %d %d %d %d %d %.15g %.15g %.15g %.15g %.15g %.15g %.15g\n%.15g "
               "%.15g %.15g %.15g %.15g %.15g\n %.15g %.15g %.15g",
               count, graphMode, graphUnit, restrictFlag, 0, t.type, t.form, t.parms[0],
               t.parms[1], t.parms[2], t.parms[3], t.parms[4], t.parms[5], t.parms[6], PolePos,
               PoleMag, PolePos2, PoleMag2, E1Offset, Egap, graphRange[0], graphRange[1],
               graphRange[2]);
  for (int r = 1; r <= count; ++r) {
    const GenOscRow& w = rows[r];
    std::fprintf(stream, "\n%d %d %d %.15g %.15g %.15g %.15g %.15g %.15g %.15g", w.enabled, w.type,
                 w.form, w.parms[0], w.parms[1], w.parms[2], w.parms[3], w.parms[4], w.parms[5],
                 w.parms[6]);
  }
}

namespace {

// Scans a row line: enabled, type, form, ten parameters, five extras; the
// row is cleared first so that missing trailing numbers read as 0.
void ScanRow(const std::string& line, GenOscRow& row) {
  row = GenOscRow{};
  double* p = row.parms;
  int* x = row.extra;
  std::sscanf(line.c_str(), "%d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d %d %d %d %d",
              &row.enabled, &row.type, &row.form, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6],
              &p[7], &p[8], &p[9], &x[0], &x[1], &x[2], &x[3], &x[4]);
}

}  // namespace

int GenOscLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  // Cleared first because a short header line may end before this field, and sscanf leaves unread
  // fields as they are.
  restrictFlag = 0;
  std::string line;
  if (!BlockReadLine(stream, line, kLineLimit)) return 1;
  int n = 0;
  GenOscRow& t = rows[0];
  t = GenOscRow{};
  double* p = t.parms;
  int* x = t.extra;
  std::sscanf(line.c_str(),
              "%d %d %d %d %d %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d %d %d %d %d", &n,
              &graphMode, &graphUnit, &restrictFlag, &t.enabled, &t.type, &t.form, &p[0], &p[1],
              &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9], &x[0], &x[1], &x[2], &x[3],
              &x[4]);
  t.enabled = 0;
  // An unknown type in the template is replaced, since appended rows would copy it; in the
  // ordinary rows a type that is too large is kept.
  if (t.type < 0 || t.type >= kGenOscTypeCount) {
    t.type = 0;
    t.form = 0;
  }
  // The table holds 200 oscillators; rows beyond them are not read.
  if (n < 0) n = 0;
  if (n > kGenOscMaxRows) n = kGenOscMaxRows;
  // The count grows only as rows are read, so finish checks rows that were really loaded, even
  // after an early end of file.
  count = 0;

  int invalid = 0;
  auto finish = [&]() {
    if (graphMode < 0 || graphMode > 2) graphMode = 1;
    for (int r = 1; r <= count; ++r) {
      if (rows[r].type < 0) {
        rows[r].type = 0;
        ++invalid;
      } else if (rows[r].type >= kGenOscTypeCount) {
        ++invalid;  // kept, evaluated as "Lorentz"
      }
    }
    if (invalid > 0) {
      ShowErrorBoxS(StrPrintf(
          "Error: Layer Loading: Genosc Layer detected %d invalid oscillator types out of %d "
          "oscillators.\nInvalid oscillators treated as Lorentz.\nProbably need more recent "
          "ZOLTA32 version to read .mat file.",
          invalid, count));
    }
    return 1;
  };

  if (!BlockReadLine(stream, line, kLineLimit)) return finish();
  std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf", &PolePos, &PoleMag, &PolePos2, &PoleMag2,
              &E1Offset, &Egap);
  if (!BlockReadLine(stream, line, kLineLimit)) return finish();
  std::sscanf(line.c_str(), "%lf %lf %lf", &graphRange[0], &graphRange[1], &graphRange[2]);
  // A file that ends early keeps the rows read so far (and only those).
  for (int r = 1; r <= n; ++r) {
    if (!BlockReadLine(stream, line, kLineLimit)) break;
    ScanRow(line, rows[r]);
    count = r;
  }
  return finish();
}

void GenOscLayer::EnvExchange() {
  double* poles[] = {&PolePos, &PoleMag, &PolePos2, &PoleMag2, &E1Offset, &Egap};
  // The same calls save and load, so their order and lengths are the stored layout; EnvDirection 0
  // means loading. Adding, dropping or reordering a call would shift everything read after it in
  // existing environments.
  for (double* v : poles) EnvFileIODoubles(v, 1);
  EnvFileIOInt(&count);
  if (!EnvOk()) return;
  // The count sets how many rows are handled below, so it is checked before that use; a bad value
  // is limited to the table and latches an error, and nothing more is exchanged.
  if (count < 0 || count > kGenOscMaxRows) {
    count = std::clamp(count, 0, kGenOscMaxRows);
    EnvLatchError();
    return;
  }
  EnvFileIOInt(&graphMode);
  EnvFileIOInt(&graphUnit);
  EnvFileIODoubles(graphRange, 3);
  double reservedD[12] = {};
  EnvFileIODoubles(reservedD, 12);
  EnvFileIOInt(&restrictFlag);
  std::int32_t reservedI[11] = {};
  EnvFileIOInts(reservedI, 11);
  const int rowsUsed = count + 1;
  // Each row has ten integers per field in the stream, one used and nine filled: with count = 3
  // there are 4 rows, hence 4 values followed by 36.
  std::vector<std::int32_t> zeros(static_cast<std::size_t>(9 * rowsUsed), 0);
  for (int r = 0; r < rowsUsed; ++r) EnvFileIOInt(&rows[r].enabled);
  EnvFileIOInts(zeros.data(), 9 * rowsUsed);
  for (int r = 0; r < rowsUsed; ++r) EnvFileIOInt(&rows[r].type);
  EnvFileIOInts(zeros.data(), 9 * rowsUsed);
  for (int r = 0; r < rowsUsed; ++r) EnvFileIOInt(&rows[r].form);
  EnvFileIOInts(zeros.data(), 9 * rowsUsed);
  for (int r = 0; r < rowsUsed; ++r) EnvFileIODoubles(rows[r].parms, kGenOscParmCount);
  for (int r = 0; r < rowsUsed; ++r)
    for (int& e : rows[r].extra) EnvFileIOInt(&e);
  // -1 marks a layer without a reference, so no sub-layer follows in the stream.
  int referenceKind = reference != nullptr ? reference->kind : -1;
  EnvFileIOInt(&referenceKind);
  if (!EnvOk()) return;
  if (referenceKind != -1) {
    // Saving passes the existing reference; loading passes null and hands the returned layer to
    // SetReference, which takes ownership and deletes the former one.
    LayerBase* ref = EnvFileIOLayer(referenceKind, EnvDirection != 0 ? reference : nullptr);
    if (EnvDirection == 0 && ref != nullptr) SetReference(ref);
  }
  if (EnvDirection != 0 || !EnvOk()) return;
  if (graphMode < 0 || graphMode > 2) graphMode = 1;
  int invalid = 0;
  for (int r = 1; r <= count; ++r) {
    if (rows[r].type < 0) {
      rows[r].type = 0;
      ++invalid;
    } else if (rows[r].type >= kGenOscTypeCount) {
      ++invalid;
    }
  }
  if (invalid > 0) {
    ShowErrorBoxS(StrPrintf(
        "Error: Environment Loading: Genosc Layer detected %d invalid oscillator types out of %d "
        "oscillators.\nInvalid oscillators treated as Lorentz.\nProbably need more recent "
        "ZOLTA32 version to read .mat file.",
        invalid, count));
  }
  InvalidateEpsCache();
}
