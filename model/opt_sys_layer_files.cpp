// The optical-system element's blocks in model, material and environment
// files: the editing side of the element, apart from its optics so that the
// point calculation's files reach no file code through it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/not_finite.h"
#include "core/interface_optics.h"
#include "core/message_boxes.h"
#include "core/polarization.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "model/env_file_model.h"
#include "model/layer_companions.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/optics/model_options.h"
#include "model/optics/opt_sys_layer.h"
#include "model/optics/opt_sys_line_cursor.h"

namespace {

// Stands in all three leading positions of a block, where the oldest layout holds CalcAng1 to
// CalcAng3. The readers require all three to match, so one angle of -998 is still taken as an
// angle.
constexpr double kVersionMarker = -998.0;
constexpr double kVersion2Marker = -999.0;
constexpr std::int32_t kNoLayer = 9999;
constexpr int kReservedCount = 50;
constexpr int kRefNameRoom = 200;  // a quoted name holds at most 199 characters

}  // namespace

// ---- files ------------------------------------------------------------------

void OptSysLayer::WriteModelBlock(std::FILE* stream) {
  if (stream == nullptr) return;
  // The flags are renewed from the pointers first, because ParseBlockLine expects one quoted name
  // for each flag of 1; a stale flag would put the names and the markers after them out of step.
  for (int i = 0; i < kRefSlots; ++i) refPresent[i] = refLayer[i] != nullptr ? 1 : 0;
  std::fprintf(stream, "\n\t%g %g %g", kVersionMarker, kVersionMarker, kVersionMarker);
  for (double v : {FNum, Rot1, Rot2, Rot3, Rot4, Thick1, Thick2, Angle1, Angle2, Angle3})
    std::fprintf(stream, " %g", v);
  for (int v : {typeOverload, sampleModel, choice, fixedToSystem}) std::fprintf(stream, " %d", v);
  for (int i = 0; i < 3; ++i) std::fprintf(stream, " %d", refPresent[i]);
  for (int i = 0; i < 3; ++i) std::fprintf(stream, " %d", refPossible[i]);
  std::fprintf(stream, " %g", spare);
  for (double v : M) std::fprintf(stream, " %g", v);
  // Names are written for filled slots alone, in slot order. With slots 0 and 2 filled the flags
  // read 1 0 1 and two names follow, which the reader assigns back to 0 and 2.
  for (int i = 0; i < 3; ++i)
    if (refLayer[i] != nullptr) std::fprintf(stream, " '%s' ", refLayer[i]->LayerName());
  std::fprintf(stream, " 'ver2' %g %g %g %g %g %g %g %g %g", CalcAng1, CalcAng2, CalcAng3,
               wvldesign, R[0], R[1], R[2], R[3], R[4]);
  std::fprintf(stream, " 'ver3' %g", version);
  for (int i = 3; i < kRefSlots; ++i) std::fprintf(stream, " %d", refPresent[i]);
  for (int i = 3; i < kRefSlots; ++i) std::fprintf(stream, " %d", refPossible[i]);
  for (int i = 3; i < kRefSlots; ++i)
    if (refLayer[i] != nullptr) std::fprintf(stream, " '%s' ", refLayer[i]->LayerName());
}

void OptSysLayer::WriteMaterialBlock(std::FILE* stream) {
  if (stream == nullptr) return;
  // WriteModelBlock opens with a newline, so the keyword keeps a line of its own.
  // ReadMaterialBlock starts at the line after it and expects the keyword to have been read
  // already.
  std::fprintf(stream, "\n%s", keyword);
  LayerWriteModelBlock(*this, stream);  // the element kind's block
}

int OptSysLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  if (stream != nullptr && ReadLineS(line, stream) != nullptr && line.size() > 1)
    LayerReadModelBlockText(*this, stream, line.c_str());
  // The answer is 1 whether or not a block was read; a null stream, a failed read or a line of
  // fewer than two characters leaves the fields as they were.
  return 1;
}

void OptSysLayer::ReadModelBlockText(std::FILE* stream, const char* line) {
  std::string own;
  if (line == nullptr) {
    // The block line is read whole: twenty quoted names make it longer than
    // any fixed buffer.
    if (stream == nullptr || ReadLineS(own, stream) == nullptr) return;
    line = own.c_str();
  }
  ParseBlockLine(line);
}

namespace {

// Loads a referenced layer by name; a name that cannot be loaded becomes a
// placeholder, reported, and its present flag goes to 0.
LayerBase* LoadRef(OptSysLayer* element, const std::string& name, int& present) {
  std::string bare = name;
  LayerBase* loaded = LoadMaterialFile(bare, 0);
  if (loaded != nullptr) return loaded;
  char text[kRefNameRoom + 64];
  // A name of 199 characters after the 21 of the prefix needs 221 bytes of the 264; snprintf cuts
  // anything longer.
  std::snprintf(text, sizeof text, "Could not open file: %s", name.c_str());
  if (!OptSysErrorToHook(element, text)) ShowErrorBox(text);
  // This 0 lasts until the next write or environment exchange, where the flag is set from the
  // pointer again and a placeholder counts as a layer.
  present = 0;
  LayerBase* dummy = CreateLayerByKind(17);
  if (dummy == nullptr) return nullptr;
  std::snprintf(dummy->name, sizeof dummy->name, "Dummy for %s", name.c_str());
  std::snprintf(dummy->comment, sizeof dummy->comment, "Error reading the %s layer", name.c_str());
  return dummy;
}

}  // namespace

void OptSysLayer::ParseBlockLine(const char* text) {
  LineCursor c(text);
  double markers[3] = {CalcAng1, CalcAng2, CalcAng3};
  for (double& m : markers) c.Number(m);
  // Three leading numbers choose the layout: -998 three times has the ver2 and ver3 parts, -999
  // three times ends after ver2, and anything else, such as 10 20 30, is the angles themselves in
  // a version 1 line.
  const bool v2 = markers[0] == kVersion2Marker && markers[1] == kVersion2Marker &&
                  markers[2] == kVersion2Marker;
  const bool v3 =
      markers[0] == kVersionMarker && markers[1] == kVersionMarker && markers[2] == kVersionMarker;
  if (!v2 && !v3) {
    CalcAng1 = markers[0];
    CalcAng2 = markers[1];
    CalcAng3 = markers[2];
    version = 1.0;
  } else if (v2) {
    version = 2.0;
  }
  for (double* d : {&FNum, &Rot1, &Rot2, &Rot3, &Rot4, &Thick1, &Thick2, &Angle1, &Angle2, &Angle3})
    c.Number(*d);
  for (int* v : {&typeOverload, &sampleModel, &choice, &fixedToSystem}) c.Integer(*v);
  // The flags are kept apart from refPresent, which changes just for slots whose name is read. A
  // slot with a flag other than 1 is passed over, and a layer already in it stays.
  int present[kRefSlots] = {};
  for (int i = 0; i < 3; ++i) c.Integer(present[i]);
  for (int i = 0; i < 3; ++i) c.Integer(refPossible[i]);
  c.Number(spare);
  for (double& m : M) c.Number(m);
  auto names = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (present[i] != 1) continue;
      std::string name;
      // This leaves the lambda, not the parse: the remaining names are given up and reading goes
      // on to the version marker.
      if (!c.Quoted(name)) return;
      int flag = 1;
      LayerBase* layer = LoadRef(this, name, flag);
      SetRef(i, layer);
      // Stored after SetRef, so that the 0 from a failed load is what remains.
      refPresent[i] = flag;
    }
  };
  names(0, 3);
  if (!v2 && !v3) return;
  std::string marker;
  // The marker also checks that flags and names agreed: with flags 0 0 0 and a stray 'Si' in the
  // line, 'Si' is read here and the parse stops, keeping the fields set so far.
  if (!c.Quoted(marker) || marker != "ver2") return;
  for (double* d : {&CalcAng1, &CalcAng2, &CalcAng3, &wvldesign, &R[0], &R[1], &R[2], &R[3], &R[4]})
    c.Number(*d);
  if (!v3) return;
  if (!c.Quoted(marker) || marker != "ver3") return;
  // The markers, not this number, decide what is read: a block holding version 1 still has its
  // later slots parsed below.
  c.Number(version);
  for (int i = 3; i < kRefSlots; ++i) c.Integer(present[i]);
  for (int i = 3; i < kRefSlots; ++i) c.Integer(refPossible[i]);
  names(3, kRefSlots);
}

namespace {

// Referenced layers [from, to) of the environment section: each as its
// kind code (4 bytes; 9999 for none) and, when set, the layer itself.
void EnvRefLayers(OptSysLayer& e, int from, int to) {
  for (int i = from; i < to && EnvOk(); ++i) {
    std::int32_t code = e.refLayer[i] != nullptr ? e.refLayer[i]->kind : kNoLayer;
    EnvFileIO(&code, 4, 1);
    // When reading, code has a meaning only after a successful exchange, so the state is checked
    // before it is used as a kind.
    if (!EnvOk()) return;
    if (EnvDirection != 0) {
      if (code != kNoLayer) EnvFileIOLayer(code, e.refLayer[i]);
      continue;
    }
    // Emptied before the code is looked at, so that 9999 leaves the slot null and a slot read a
    // second time starts clean.
    e.SetRef(i, nullptr);
    if (code == kNoLayer) continue;
    LayerBase* layer = EnvFileIOLayer(code, nullptr);
    e.SetRef(i, layer);
  }
}

}  // namespace

// One routine serves both directions, so the order and counts of the exchanges are the file layout
// itself. Changing one of them changes what existing files mean. The number v decides on both
// sides which later parts are present.
void OptSysLayer::EnvExchange() {
  const bool writing = EnvDirection != 0;
  double head[3] = {kVersionMarker, kVersionMarker, kVersionMarker};
  EnvFileIODoubles(head, 3);
  double v = version;
  if (writing) {
    EnvFileIODoubles(&v, 1);
    EnvFileIODoubles(&CalcAng1, 1);
    EnvFileIODoubles(&CalcAng2, 1);
    EnvFileIODoubles(&CalcAng3, 1);
  } else if (head[0] == kVersion2Marker && head[1] == kVersion2Marker &&
             head[2] == kVersion2Marker) {
    // This layout carries no version number, so 2 is supplied: the design values below are read,
    // the full slot list is not.
    v = 2.0;
    for (double* d : {&CalcAng1, &CalcAng2, &CalcAng3}) EnvFileIODoubles(d, 1);
  } else if (head[0] == kVersionMarker && head[1] == kVersionMarker && head[2] == kVersionMarker) {
    EnvFileIODoubles(&v, 1);
    for (double* d : {&CalcAng1, &CalcAng2, &CalcAng3}) EnvFileIODoubles(d, 1);
  } else {
    // Without a marker the three numbers already read were the angles, and v = 1 keeps the later
    // parts from being read.
    v = 1.0;
    CalcAng1 = head[0];
    CalcAng2 = head[1];
    CalcAng3 = head[2];
  }
  if (!writing) version = v;
  // The angles come before the thicknesses here, the reverse of the text block, so the two lists
  // cannot be shared.
  for (double* d : {&FNum, &Rot1, &Rot2, &Rot3, &Rot4, &Angle1, &Angle2, &Angle3, &Thick1, &Thick2})
    EnvFileIODoubles(d, 1);
  if (writing)
    for (int i = 0; i < kRefSlots; ++i) refPresent[i] = refLayer[i] != nullptr ? 1 : 0;
  std::int32_t ints[10] = {typeOverload,   choice,        sampleModel,    refPresent[0],
                           refPresent[1],  refPresent[2], refPossible[0], refPossible[0],
                           refPossible[0], fixedToSystem};
  EnvFileIOInts(ints, 10);
  // Entries 3 to 5, the present flags, are not taken back; they are formed from the loaded layers
  // at the end.
  if (!writing) {
    typeOverload = ints[0];
    choice = ints[1];
    sampleModel = ints[2];
    refPossible[0] = ints[8];
    fixedToSystem = ints[9];
  }
  EnvFileIODoubles(&spare, 1);
  EnvFileIODoubles(M, 16);
  EnvRefLayers(*this, 0, 3);
  if (v > 1.0) {
    EnvFileIODoubles(&wvldesign, 1);
    EnvFileIODoubles(R, 5);
    // Filled with fixed values so that defined numbers are written; when reading, the same count
    // is consumed to reach the next part and the contents are dropped.
    double reserved[kReservedCount];
    std::int32_t reservedInts[kReservedCount];
    for (double& d : reserved) d = kVersionMarker;
    for (std::int32_t& k : reservedInts) k = -999;
    EnvFileIODoubles(reserved, kReservedCount);
    EnvFileIOInts(reservedInts, kReservedCount);
  }
  // Starts at 0 again, so slots 0 to 2 pass twice when v is 3 and once when it is 2. On reading,
  // the second copies replace the first.
  if (v > 2.0) EnvRefLayers(*this, 0, kRefSlots);
  if (!writing)
    for (int i = 0; i < kRefSlots; ++i) refPresent[i] = refLayer[i] != nullptr ? 1 : 0;
}
