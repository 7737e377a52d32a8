// What the graded kinds share in reading their blocks and in keeping their
// sublayer tables.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "layers/dispersion/formula_equation.h"
#include "model/optics/layer_base.h"

struct CalcContext;

namespace graded {

// A named parameter as a block lists it ("name value").
struct NamedParam {
  std::string name;
  double value;
};

// Reads count "name value" lines; false when the block ends early or a name
// is longer than a parameter list holds (19 characters).
bool ReadParamLines(std::FILE* stream, int count, std::vector<NamedParam>& out, int lineRoom);
// Replaces the list's entries by the parameters read.
void TakeParams(EqnVarList* list, const std::vector<NamedParam>& params);
// Writes "\n\t%s %lf" for every entry of the list.
void WriteParamLines(std::FILE* stream, EqnVarList* list);

// The names of a line of quoted names: names[0] between the first and
// second quote, names[1] between the third and fourth ...; without a quote
// the first n words (at most room - 1 characters each).
void ReadNames(const char* line, std::string names[], int n, int room);
// The line without its leading tabs.
std::string WithoutLeadingTabs(const std::string& line);

// The equation text as the environment file's fixed field of n bytes holds it.
void EquationField(char* field, int n, const ParamEquation& eq);

// The layer loaded for the name into the slot (the old one destroyed). When
// it cannot be loaded and placeholderOnFailure is set: "Could not open file:
// %s" and a placeholder named "Dummy for %s"; else the slot is kept.
void LoadMaterialInto(LayerBase*& slot, const char* name, bool placeholderOnFailure);

bool ReadBodyLine(std::FILE* stream, std::string& line);

// A material file's body: the next line (at most 1000 characters), when it
// holds more than one character, is the first line of the kind's model
// block. 0 (the layer's read status cleared) when the block was refused.
template <class T>
int ReadMaterialBodyAsBlock(T& layer, std::FILE* stream) {
  std::string line;
  layer.blockRefused = 0;
  if (!ReadBodyLine(stream, line)) return 1;
  if (line.size() > 1) layer.ReadModelBlockText(stream, line.c_str());
  if (layer.blockRefused == 0) return 1;
  layer.readStatus = 0;
  return 0;
}

// The first line of a block: the line handed over (cut to room characters)
// or the next one read. Without one the block is refused with the text.
bool BlockFirstLine(LayerBase& layer, int& blockRefused, std::FILE* stream, const char* given,
                    std::size_t room, std::string& line, const char* missing);

// The environment section's part for an owned layer held in the slot when
// `held` says so (written or read as its kind code and its own section); a
// section that holds none empties the slot when read.
void EnvExchangeHeldLayer(LayerBase*& slot, int held);

// Shows why a block is refused and marks the layer's read as failed.
void RefuseBlock(LayerBase& layer, int& blockRefused, const char* text);

// One point of the staircase depth scan over count sublayers whose tops lie
// at depth[i] (fractions of the thickness): the point's sublayer, with its
// depth times step in x. Two points per sublayer, from the bottom; the
// layer's scan fields advance, and scanDone is set after the last point.
int DepthScanPoint(LayerBase& layer, int count, const double* depth, double step, double* x);
// The depth scan's restart: the layer's scan fields and the first point
// cleared, and a new calculation pass for the context (a fresh expansion).
void RestartDepthScan(LayerBase& layer, CalcContext& cx, double* x, Complex* value);

// The layer's nominal thickness (*fullThicknessRef) in Angstrom.
double NominalAngstrom(const LayerBase& layer);
// Carries the sublayer walk over thickness (its sign the direction): the
// sublayers whose tops lie at depth[i] (fractions of the thickness, bottom
// first), cut where the layer's nominal thickness (fullThicknessRef) ends
// when it has one. slice(i, d) carries sublayer i over the signed
// thickness d.
template <class Slice>
void WalkSublayers(const LayerBase& layer, int count, const double* depth, double thickness,
                   Slice slice) {
  const double sign = thickness < 0.0 ? -1.0 : 1.0;
  const double mag = thickness < 0.0 ? -thickness : thickness;
  const bool nominal = layer.fullThicknessRef != nullptr;
  const double full = nominal ? NominalAngstrom(layer) : mag;
  double prev = 0.0;
  for (int i = 0; i < count; ++i) {
    double top = depth[i] * full;
    const bool last = nominal && mag <= top;
    if (last) top = mag;
    slice(i, (top - prev) * sign);
    prev = top;
    if (last) break;
  }
}
// One sublayer of a walk: the medium carried over the signed thickness d by
// the exponential path (useExp) or the closed isotropic form.
void TransferSlice(CalcContext& cx, LayerBase* medium, int useExp, double d);

// A number no other graded layer of the process has.
unsigned long NextLayerId();

// The sublayer tables of the layers a thread computes, keyed by layer,
// context and calculation serial: a few entries reused round robin, each
// keeping its storage for the next table.
template <class Table, int kSlots>
struct ThreadTables {
  struct Slot {
    unsigned long layerId = 0;
    const void* cx = nullptr;
    int serial = 0;
    bool valid = false;
    Table table;
  };
  Slot slots[kSlots];
  int next = 0;

  // The table kept for the key, or null.
  Table* Find(unsigned long id, const void* cx, int serial) {
    for (Slot& s : slots)
      if (s.valid && s.layerId == id && s.cx == cx && s.serial == serial) return &s.table;
    return nullptr;
  }
  // A slot to build a table in; Keep marks it valid for the key.
  Slot& Take() {
    Slot& s = slots[next];
    next = (next + 1) % kSlots;
    s.valid = false;
    return s;
  }
  static void Keep(Slot& s, unsigned long id, const void* cx, int serial) {
    s.layerId = id;
    s.cx = cx;
    s.serial = serial;
    s.valid = true;
  }
};

}  // namespace graded
