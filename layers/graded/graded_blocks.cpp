/*
 * Shared helpers for the graded layer kinds: they parse and write the text lines of a block, swap
 * owned layers in and out of slots, and step a depth scan through the sublayers. Readers report
 * trouble as false, and RefuseBlock turns a refusal into a message box plus the failure flags on
 * the layer. A scan keeps its whole position in the layer's own scan fields, so RestartDepthScan
 * has to run before the first DepthScanPoint of a new scan.
 */
#include "layers/graded/graded_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "model/optics/aniso_optics.h"
#include "model/optics/calc_context.h"
#include "model/env_file_model.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/optics/stack_eval.h"

namespace graded {

namespace {
constexpr int kKindDummy = 17;
// Starts at 1, since 0 is the id an unused ThreadTables slot carries.
std::atomic<unsigned long> g_nextId{1};
}  // namespace

bool ReadParamLines(std::FILE* stream, int count, std::vector<NamedParam>& out, int lineRoom) {
  for (int i = 0; i < count; ++i) {
    std::string line;
    if (!BlockReadLine(stream, line, static_cast<size_t>(lineRoom))) return false;
    // As long as the line plus its terminator, so the %s below, which has no width, cannot overrun
    // it.
    std::vector<char> parmName(line.size() + 1, '\0');
    double value = 0.0;
    // A blank line uses up one of the count but adds no entry; a name without a number is kept
    // with the value 0.
    if (std::sscanf(line.c_str(), "%s %lf", parmName.data(), &value) < 1) continue;
    if (std::strlen(parmName.data()) >= static_cast<size_t>(EqnVarList::kNameSize)) return false;
    out.push_back({parmName.data(), value});
  }
  return true;
}

void TakeParams(EqnVarList* list, const std::vector<NamedParam>& params) {
  EqnVarList_Clear(list);
  for (const NamedParam& p : params) EqnVarList_Set(list, p.name.c_str(), p.value);
}

void WriteParamLines(std::FILE* stream, EqnVarList* list) {
  const int n = list != nullptr ? EqnVarList_Count(list) : 0;
  for (int i = 0; i < n; ++i) {
    char parmName[EqnVarList::kNameSize] = {};
    double value = 0.0;
    EqnVarList_Get(list, i, parmName, &value);
    std::fprintf(stream, "\n\t%s %lf", parmName, value);
  }
}

void ReadNames(const char* line, std::string names[], int n, int room) {
  if (std::strchr(line, '\'') == nullptr) {
    std::vector<char> word(static_cast<size_t>(room), '\0');
    const char* p = line;
    for (int i = 0; i < n; ++i) {
      int used = 0;
      word[0] = '\0';
      // The width leaves room for the terminator: room 10 gives "%9s%n". The %n stores how many
      // characters were consumed, leading blanks included, which moves p on to the next word.
      const std::string format = "%" + std::to_string(room - 1) + "s%n";
      if (std::sscanf(p, format.c_str(), word.data(), &used) < 1) break;
      names[i] = word.data();
      p += used;
    }
    return;
  }
  const char* p = line;
  for (int i = 0; i < n; ++i) {
    const char* open = std::strchr(p, '\'');
    if (open == nullptr) return;
    const char* close = std::strchr(open + 1, '\'');
    // Without a closing quote the name runs to the end of the line; p then rests on the terminator
    // and the next round finds no quote and returns.
    if (close == nullptr) close = open + 1 + std::strlen(open + 1);
    names[i].assign(open + 1, static_cast<size_t>(close - open - 1));
    p = *close != '\0' ? close + 1 : close;
  }
}

std::string WithoutLeadingTabs(const std::string& line) {
  size_t start = 0;
  while (start < line.size() && line[start] == '\t') ++start;
  return line.substr(start);
}

void EquationField(char* field, int n, const ParamEquation& eq) {
  // n must be at least 1. Text beyond n - 1 bytes is cut so that the field ends in a zero: with n
  // = 8, "d*100" fills five bytes and the other three are cleared.
  const size_t used = strnlen(eq.textBuffer, static_cast<size_t>(n) - 1);
  std::memcpy(field, eq.textBuffer, used);
  std::memset(field + used, 0, static_cast<size_t>(n) - used);
}

void LoadMaterialInto(LayerBase*& slot, const char* materialName, bool placeholderOnFailure) {
  std::string bare = materialName;
  LayerBase* loaded = LoadMaterialFile(bare, 0);
  if (loaded == nullptr && placeholderOnFailure) {
    ShowErrorBoxS(StrPrintf("Could not open file: %s", materialName));
    loaded = CreateLayerByKind(kKindDummy);
    if (loaded != nullptr) {
      StrCopyCut(loaded->name, sizeof loaded->name, StrPrintf("Dummy for %s", materialName));
      StrCopyCut(loaded->comment, sizeof loaded->comment,
                 StrPrintf("Error reading the %s file", materialName));
    }
  }
  if (loaded == nullptr) return;
  // The old layer goes only once its successor exists, so a failed load leaves the slot usable.
  delete slot;
  slot = loaded;
}

bool ReadBodyLine(std::FILE* stream, std::string& line) {
  return BlockReadLine(stream, line, 1000);
}

bool BlockFirstLine(LayerBase& layer, int& blockRefused, std::FILE* stream, const char* given,
                    std::size_t room, std::string& line, const char* missing) {
  blockRefused = 0;
  if (given != nullptr) {
    line.assign(given, std::min(std::strlen(given), room));
    return true;
  }
  if (BlockReadLine(stream, line, room)) return true;
  RefuseBlock(layer, blockRefused, missing);
  return false;
}

void EnvExchangeHeldLayer(LayerBase*& slot, int held) {
  const bool reading = EnvDirection == 0;
  if (held == 0) {
    if (reading) {
      delete slot;
      slot = nullptr;
    }
    return;
  }
  // The kind code goes first, because the reading side needs it to know which layer to build.
  int code = slot != nullptr ? slot->kind : 0;
  EnvFileIOInt(&code);
  if (!EnvOk()) return;
  LayerBase* l = EnvFileIOLayer(code, reading ? nullptr : slot);
  if (reading && l != nullptr) {
    delete slot;
    slot = l;
  }
}

void RefuseBlock(LayerBase& layer, int& blockRefused, const char* text) {
  ShowErrorBoxS(text);
  blockRefused = 1;
  layer.readStatus = 1;
}

int DepthScanPoint(LayerBase& layer, int count, const double* depth, double step, double* x) {
  // Even points open a sublayer at the depth where the last one ended, odd points close it at its
  // top. With depths 0.5 and 1 and step 100, x runs 0, 50, 50, 100 for sublayers 0, 0, 1, 1, which
  // draws a staircase.
  const int p = layer.scanStep++;
  const int i = p / 2;
  if (p % 2 == 1) layer.scanDepth = depth[i];
  *x = (p == 0 ? 0.0 : layer.scanDepth) * step;
  if (layer.scanStep >= 2 * count) layer.scanDone = 1;
  return i;
}

void RestartDepthScan(LayerBase& layer, CalcContext& cx, double* x, Complex* value) {
  layer.scanDone = 0;
  layer.scanStep = 0;
  layer.scanDepth = 0.0;
  *x = 0.0;
  *value = Complex{0.0, 0.0};
  // Expansions are looked up by this serial, so raising it makes the next lookup miss and the
  // profile is expanded from the present parameters.
  ++cx.CalcSerial;
}

double NominalAngstrom(const LayerBase& layer) {
  // fullThicknessRef must be set here; WalkSublayers tests it before calling.
  return ThicknessToAngstrom(*layer.fullThicknessRef);
}

void TransferSlice(CalcContext& cx, LayerBase* medium, int useExp, double d) {
  if (useExp != 0)
    LayerTransfer4x4Exp(cx, medium, d);
  else
    IsoLayerTransfer4x4(cx, medium, d);
}

// The atomic increment gives layers constructed on different threads at the same moment different
// numbers.
unsigned long NextLayerId() { return g_nextId.fetch_add(1); }

}  // namespace graded
