/*
 * Holds a value that varies with depth, given in percent of the thickness, and cuts it into slices
 * of constant value. The value comes from straight lines between nodes or from an equation in d.
 * SliceAt builds one slice from the settings that SliceCount has brought to at least 1; PlotStep
 * walks those slices for the chart, and PlotRange runs the walk once for its limits. The text
 * block and environment readers gather their input in locals and check the counts before they
 * change the profile.
 */
#include "layers/graded/profile_layer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/layer_dialog_exchange.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "data/env_file.h"
#include "layers/dispersion/block_reader.h"
#include "layers/dispersion/formula_dialogs.h"
#include "layers/graded/graded_blocks.h"
#include "model/layer_parms.h"

namespace {

constexpr int kMaxPlotPoints = 10000;

// Codes up to the limit pass unchanged. Above it the millions are repacked as ten-thousands and
// the remainder is kept: 2000003 would become 2 * 10000 + 3 = 20003.
int ConvertOldCode(int code) {
  if (code <= ProfileLayer::kOldCodeLimit) return code;
  return code / 1000000 * 10000 + code % 1000000;
}

}  // namespace

ProfileLayer::ProfileLayer() {
  kind = kKind;
  template_name = "MODEL_PROFILE_DLG";
  std::strcpy(name, "profile_layer");
  blockVersion = 2.0;
  constantForm = 3;
  // EquationAt receives the depth as a fraction, so the default 100*d rises from 0 at the start to
  // 100 at the end.
  ParamEquation_Setup(&equation, "d", "100*d", nullptr, "Depth");
  equation.parameters = &equation.ownList;
  Equation_Compile(&equation, nullptr, nullptr);
}

// Counts below 1 are corrected in the settings themselves, not just in the result. Slices lie
// between nodes: 4 nodes with 5 slices each give 15, while a single node still gives 5.
int ProfileLayer::SliceCount() {
  ProfileNodeSettings& s = Settings();
  if (s.slicesPerNode < 1) s.slicesPerNode = 1;
  if (s.nodeCount < 1) s.nodeCount = 1;
  const int m = s.slicesPerNode;
  return s.nodeCount >= 2 ? m * (s.nodeCount - 1) : m;
}

double ProfileLayer::EquationAt(CalcContext& cx, double d) {
  return Equation_Evaluate(cx, equationRef, Complex{d, d}).re;
}

bool ProfileLayer::SliceAt(CalcContext& cx, int i, ProfileSlice* out) {
  // The range test also calls SliceCount, so m is at least 1 before the divisions below. An index
  // outside the range returns false and leaves out untouched.
  if (i < 0 || i >= SliceCount()) return false;
  ProfileNodeSettings& s = Settings();
  const int m = s.slicesPerNode, n = std::min(s.nodeCount, kRows);
  const int seg = i / m, l = i % m;
  // The last segment ends at kTopRow, not at the next row. With three nodes the segments run from
  // row 0 to 1 and from row 1 to kTopRow; a single node spans row 0 to kTopRow.
  const int end = seg + 1 < n - 1 ? seg + 1 : kTopRow;
  const double pStart = s.positions[seg];
  const double span = s.positions[end] - pStart;
  const double vStart = values[seg];
  // With one node there is no second value to head for, so the profile is flat at the first.
  const double rise = n > 1 ? values[end] - vStart : 0.0;
  out->thickness = span / m;
  out->startPosition = pStart + span * l / m;
  out->endPosition = pStart + span * (l + 1) / m;
  out->startValue = vStart + rise * l / m;
  out->endValue = vStart + rise * (l + 1) / m;
  double u;
  // u is the point within the segment where the slice takes its value. With 5 slices, matched ends
  // give 0, 0.25, 0.5, 0.75 and 1, so both node values are reached; otherwise the slice centres
  // 0.1, 0.3 up to 0.9 are used. The test for m < 2 avoids a division by zero.
  if (matchEnds != 0)
    u = m < 2 ? 0.0 : static_cast<double>(l) / (m - 1);
  else
    u = (l + 0.5) / m;
  out->position = pStart + span * u;
  // Positions are percentages while the equation expects a fraction, hence the factor 0.01.
  out->value = piecewise != 0 ? vStart + rise * u : EquationAt(cx, out->position * 0.01);
  return true;
}

// For profile index -1 the value is a percentage of the way from rangeLow to rangeHigh: with
// limits 2 and 4, 25 maps to 2.5. Other profiles are plotted as they are.
double ProfileLayer::Mapped(double v) const {
  return profileIndex == -1 ? rangeLow + (rangeHigh - rangeLow) * v * 0.01 : v;
}

// Hands out one chart point per call and remembers its place in plotSlice and plotSubStep, so the
// first call must pass restart. It returns true along with the last point; calls after that also
// return true but leave the outputs untouched.
bool ProfileLayer::PlotStep(CalcContext& cx, bool restart, double* position, double* sliceValue,
                            double* curveValue) {
  if (restart) {
    plotDone = 0;
    plotSlice = 0;
    plotSubStep = 0;
  }
  if (plotDone != 0) return true;
  ProfileSlice s;
  if (!SliceAt(cx, plotSlice, &s)) {
    plotDone = 1;
    return true;
  }
  double pos, curve;
  if (piecewise != 0) {
    // A straight segment needs only its two ends, so each slice gives two points with the same
    // slice value, which draws the steps.
    pos = plotSubStep == 0 ? s.startPosition : s.endPosition;
    curve = plotSubStep == 0 ? s.startValue : s.endValue;
    if (++plotSubStep == 2) {
      plotSubStep = 0;
      ++plotSlice;
    }
  } else {
    // An equation may bend within a slice, so it is sampled at 11 points. The eleventh uses
    // endPosition itself, free of the rounding in a sum of tenths.
    pos = plotSubStep < 10 ? s.startPosition + plotSubStep * 0.1 * (s.endPosition - s.startPosition)
                           : s.endPosition;
    curve = EquationAt(cx, pos * 0.01);
    if (++plotSubStep == 11) {
      plotSubStep = 0;
      ++plotSlice;
    }
  }
  *position = pos;
  *sliceValue = Mapped(s.value);
  *curveValue = Mapped(curve);
  if (plotSlice >= SliceCount()) plotDone = 1;
  return plotDone != 0;
}

int ProfileLayer::PlotRange(CalcContext& cx) {
  double low = 9e99, high = -9e99;
  double x = 0.0, a = 0.0, b = 0.0;
  int points = 0;
  bool done = PlotStep(cx, true, &x, &a, &b);
  for (;;) {
    ++points;
    low = std::min({low, a, b});
    high = std::max({high, a, b});
    // The count is raised before this test, so at most 10001 points are taken, the same cap the
    // dialog applies when drawing.
    if (done || points > kMaxPlotPoints) break;
    done = PlotStep(cx, false, &x, &a, &b);
  }
  chartLowFound = low;
  chartHighFound = high;
  // A constant profile would leave no height to scale by, so the limits are moved apart. The found
  // values above are stored first and stay exact.
  if (high - low < 1e-12) {
    low -= 1e-12;
    high += 1e-12;
  }
  chartMin = low;
  chartMax = high;
  return points;
}

const char* ProfileLayer::ShortDescription() {
  char* text = ShortDescriptionBuffer();
  std::snprintf(text, kShortDescriptionRoom, "Profile %s", profileName);
  return text;
}

double* ProfileLayer::GetWvlRange(double out[2]) {
  out[0] = 1.0;
  out[1] = 0.0;
  return out;
}

const char* ProfileLayer::ValidateLayer() {
  if (piecewise != 0) return nullptr;
  // Equation_Compile signals failure with 0, whereas Equation_CheckInDialog, used below, signals
  // it with a nonzero result.
  if (Equation_Compile(equationRef, nullptr, nullptr) == 0)
    return "Error in Default grade equation.";
  return nullptr;
}

const char* ProfileLayer::ValidateInDialog(LayerDialogExchange& dialog) {
  if (piecewise != 0) return nullptr;
  if (dialog.DlgWindow() == nullptr) return ValidateLayer();
  // In the dialog the equation is the edit box's, and a failure is shown
  // there.
  dialog.DlgGetData();
  // 200 and 400 are the numbers that profile_dlg.cpp names kParamBase and kEquationEdit; they must
  // change together.
  Equation_AskUnknownParms(equationRef, dialog.DlgWindow(), 200, 1);
  const bool failed = Equation_CheckInDialog(equationRef, dialog.DlgWindow(), 400) != 0;
  dialog.DlgPutData();
  return failed ? "Error in Default grade equation." : nullptr;
}

void ProfileLayer::FitParmRange(int i, float* low, float* high, float*) {
  // The hundreds digit group selects the kind: 0 is a node position, 1 a node value. Category 2,
  // the equation parameters, leaves low and high unchanged.
  const int category = (i % 2000) / 100;
  if (category == 0) GiveLayerParmRange(0.0f, 100.0f, low, high);
  if (category == 1) GiveLayerParmRange(-200.0f, 200.0f, low, high);
}

int ProfileLayer::FitParmAddress(int i, double** address, const char** parmName) {
  if (i < 0 || i >= 6000) return 0;
  // The name is built in a buffer that outlives the call but is overwritten by the next call on
  // the same thread.
  static thread_local char text[64];
  // Code 2103 gives p = 1, category 1 and item 3, named NodeVal3p1. Here p alters only the name;
  // the address is that of values[3] in this layer.
  const int p = i / 2000, category = (i % 2000) / 100, item = i % 100;
  if (category == 0 && item < kRows) {
    std::snprintf(text, sizeof text, "NodePos%d", item);
    GiveLayerParm(&Settings().positions[item], text, address, parmName);
  } else if (category == 1 && item < kRows) {
    if (p == 0)
      std::snprintf(text, sizeof text, "NodeVal%d", item);
    else
      std::snprintf(text, sizeof text, "NodeVal%dp%d", item, p);
    GiveLayerParm(&values[item], text, address, parmName);
  } else if (category == 2) {
    EqnVarList* list = equationRef->parameters;
    if (list != nullptr && item < EqnVarList_Count(list)) {
      double value = 0.0;
      EqnVarList_Get(list, item, text, &value);
      GiveLayerParm(EqnVarList_ValuePtr(list, item), text, address, parmName);
    }
  }
  return 1;
}

// ---- files ----------------------------------------------------------------------

void ProfileLayer::WriteModelBlock(std::FILE* stream) {
  ProfileNodeSettings& s = Settings();
  EqnVarList* list = equationRef->parameters;
  const int count = list != nullptr ? EqnVarList_Count(list) : 0;
  // ReadModelBlockText reads by position, so the order of fields and lines here must match it.
  // Both node arrays are written whole, including rows beyond nodeCount.
  std::fprintf(stream, "\n\t%lf %d %d %d %d %d %d %d", blockVersion, piecewise, s.nodeCount,
               s.slicesPerNode, matchEnds, profileIndex, static_cast<int>(std::strlen(profileName)),
               static_cast<int>(std::strlen(equationRef->textBuffer)));
  std::fprintf(stream, "\n\t%s\n\t%s", profileName, equationRef->textBuffer);
  std::fputs("\n\t", stream);
  for (double p : s.positions) std::fprintf(stream, "%lf ", p);
  std::fputs("\n\t", stream);
  for (double v : values) std::fprintf(stream, "%lf ", v);
  std::fprintf(stream, "\n\t%d", count);
  graded::WriteParamLines(stream, list);
  std::fprintf(stream, "\n\t%lf", blockVersion);
}

void ProfileLayer::WriteMaterialBlock(std::FILE* stream) {
  std::fputs("\nprofile", stream);
  WriteModelBlock(stream);
}

void ProfileLayer::Refuse(const char* text) { graded::RefuseBlock(*this, blockRefused, text); }

void ProfileLayer::ReadModelBlockText(std::FILE* stream, const char* given) {
  blockRefused = 0;
  std::string line;
  if (given != nullptr) {
    // When the caller passes the first line, reading from the stream starts at the name line.
    line.assign(given, std::min<size_t>(std::strlen(given), kLineRoom));
  } else if (!BlockReadLine(stream, line, kLineRoom)) {
    Refuse("Profile: the block ends early");
    return;
  }
  double version = blockVersion;
  // The locals start from the current settings, so a header line with fewer fields leaves the
  // remaining ones as they are.
  int mode = piecewise, nodes = Settings().nodeCount, perNode = Settings().slicesPerNode;
  int match = matchEnds, code = profileIndex, nameLength = 0, textLength = 0;
  std::sscanf(line.c_str(), "%lf %d %d %d %d %d %d %d", &version, &mode, &nodes, &perNode, &match,
              &code, &nameLength, &textLength);
  // Counts are checked before anything is taken: a refused block leaves
  // the profile as it was.
  if (nodes < 1 || nodes > kRows) {
    Refuse(StrPrintf("Profile: node count %d is outside 1 to %d", nodes, kRows).c_str());
    return;
  }
  if (perNode < 1 || perNode > kMaxSlicesPerNode) {
    Refuse(StrPrintf("Profile: %d slices per node is outside 1 to %d", perNode, kMaxSlicesPerNode)
               .c_str());
    return;
  }
  std::string nameLine, textLine, positionLine, valueLine, countLine;
  if (!BlockReadLine(stream, nameLine, kLineRoom * 3) ||
      !BlockReadLine(stream, textLine, kEquationRoom + 2) ||
      !BlockReadLine(stream, positionLine, kLineRoom * 3) ||
      !BlockReadLine(stream, valueLine, kLineRoom * 3) ||
      !BlockReadLine(stream, countLine, kLineRoom)) {
    Refuse("Profile: the block ends early");
    return;
  }
  // The writer begins each line with a tab, which would otherwise become part of the name.
  const std::string newName = graded::WithoutLeadingTabs(nameLine);
  if (newName.size() >= static_cast<size_t>(kNameRoom)) {
    Refuse(StrPrintf("Profile: a name of %zu characters, at most %d", newName.size(), kNameRoom - 1)
               .c_str());
    return;
  }
  int count = 0;
  std::sscanf(countLine.c_str(), "%d", &count);
  if (count < 0 || count > EqnVarList::kMaxEntries) {
    Refuse(StrPrintf("Profile: %d named parameters, at most %d", count, EqnVarList::kMaxEntries)
               .c_str());
    return;
  }
  // Parameters are collected first, since a missing line among them can still refuse the block.
  std::vector<graded::NamedParam> params;
  if (!graded::ReadParamLines(stream, count, params, kLineRoom)) {
    Refuse("Profile: a named parameter is missing or its name is too long");
    return;
  }
  std::string last;
  // The version is repeated at the end of a block. If that line is there its number replaces the
  // one from the header; if not, the header's stands.
  if (BlockReadLine(stream, last, kLineRoom)) std::sscanf(last.c_str(), "%lf", &version);

  ProfileNodeSettings& s = Settings();
  blockVersion = version;
  piecewise = mode;
  s.nodeCount = nodes;
  s.slicesPerNode = perNode;
  matchEnds = match;
  profileIndex = ConvertOldCode(code);
  StrCopyCut(profileName, sizeof profileName, newName);
  ParamEquation_SetText(equationRef, graded::WithoutLeadingTabs(textLine).c_str());
  BlockParseDoubles(positionLine.c_str(), s.positions, kRows);
  BlockParseDoubles(valueLine.c_str(), values, kRows);
  for (const graded::NamedParam& q : params)
    EqnVarList_Set(equationRef->parameters, q.name.c_str(), q.value);
  // Compiling comes last, once both the text and the parameter values are in place.
  if (piecewise == 0) Equation_Compile(equationRef, nullptr, nullptr);
}

int ProfileLayer::ReadMaterialBlock(char*, std::FILE* stream) {
  return graded::ReadMaterialBodyAsBlock(*this, stream);
}

// The same sequence of calls serves reading and writing, so a field added here moves in both
// directions. The locals start with the current values, which is what a write sends out.
void ProfileLayer::EnvExchange() {
  const bool reading = EnvDirection == 0;
  ProfileNodeSettings& s = Settings();
  EnvFileIODoubles(&blockVersion, 1);
  int fields[5] = {piecewise, s.nodeCount, s.slicesPerNode, matchEnds, profileIndex};
  EnvFileIOInts(reinterpret_cast<std::int32_t*>(fields), 5);
  double positions[ProfileNodeSettings::kPositions], vals[ProfileNodeSettings::kPositions];
  std::copy(std::begin(s.positions), std::end(s.positions), positions);
  std::copy(std::begin(values), std::end(values), vals);
  EnvFileIODoubles(positions, ProfileNodeSettings::kPositions);
  EnvFileIODoubles(vals, ProfileNodeSettings::kPositions);
  int nameLength = static_cast<int>(std::strlen(profileName));
  EnvFileIOInt(&nameLength);
  if (!EnvOk()) return;
  // This check must come before the name is transferred, because nameLength sets how many bytes go
  // into nameField. With the terminator that is at most kNameRoom.
  if (reading && (fields[1] < 1 || fields[1] > kRows || fields[2] < 1 ||
                  fields[2] > kMaxSlicesPerNode || nameLength < 0 || nameLength >= kNameRoom)) {
    // A damaged section must not set counts the profile cannot hold.
    EnvLatchError();
    return;
  }
  char nameField[kNameRoom] = {};
  std::memcpy(nameField, profileName, sizeof nameField);
  if (nameLength > 0) EnvFileIOBytes(nameField, nameLength + 1);
  char text[kEquationRoom] = {};
  graded::EquationField(text, kEquationRoom, *equationRef);
  EnvFileIOBytes(text, kEquationRoom);
  EqnVarList_EnvExchange(equationRef->parameters);
  // A write ends here. A read goes on only if no transfer failed, so the settings below are
  // assigned together or not at all.
  if (!reading || !EnvOk()) return;
  piecewise = fields[0];
  s.nodeCount = fields[1];
  s.slicesPerNode = fields[2];
  matchEnds = fields[3];
  profileIndex = ConvertOldCode(fields[4]);
  std::copy(std::begin(positions), std::end(positions), s.positions);
  std::copy(std::begin(vals), std::end(vals), values);
  nameField[kNameRoom - 1] = '\0';
  if (nameLength == 0) nameField[0] = '\0';
  // Bytes that were read need not contain a terminator, so one is set at the stated length before
  // the name is used as a string. The equation text gets one in its last byte.
  nameField[nameLength] = '\0';
  StrCopyCut(profileName, sizeof profileName, nameField);
  text[kEquationRoom - 1] = '\0';
  ParamEquation_SetText(equationRef, text);
  if (piecewise == 0) Equation_Compile(equationRef, nullptr, nullptr);
}
