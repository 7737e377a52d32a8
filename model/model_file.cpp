#include "model/layer_companions.h"
#include "model/model_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fit_port.h"
#include "core/command_lock.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/shell_port.h"
#include "core/text_check.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "model/filedlg.h"
#include "model/layer_kinds.h"
#include "model/material_file.h"
#include "model/model_editor.h"
#include "model/optics/model_options.h"
#include "model/model_services.h"
#include "platform/message_box.h"
#include "platform/paths.h"

int PrismModeOption = 0;

namespace {

enum Fmt { kInt, kF, kG5, kG6, kG4, kG3, kModelFileZero };

struct Field {
  Fmt fmt;
  int* i;
  double* d;
};

Field I(int& v) { return {kInt, &v, nullptr}; }
Field D(Fmt f, double& v) { return {f, nullptr, &v}; }

// The 85 values of the options line, in file order.
std::vector<Field> OptionFields(ModelOptions& o) {
  WindowEffects_Class& w = o.WinEffects;
  std::vector<Field> f = {I(o.NonIdealMode),
                          I(o.ConvProfile),
                          I(o.ConvPoints),
                          I(o.ThkUniLayer),
                          I(o.PatternMode),
                          I(o.EllipsometerType),
                          I(o.AmbientOnTop),
                          D(kF, o.ThkUni),
                          D(kF, o.BndWidth),
                          D(kF, o.AngSprd),
                          D(kF, o.BackRefl),
                          D(kF, o.FirstRefl),
                          D(kF, o.PolAngle),
                          D(kF, o.WRetard),
                          D(kF, o.WAzimuth),
                          D(kF, o.WvlShift),
                          D(kF, o.MinDelta),
                          D(kG5, w.DelOff[0]),
                          D(kG5, w.DelOff[1]),
                          D(kG5, w.DelOff[2]),
                          D(kF, o.AngOff),
                          I(o.PatternLayer),
                          D(kF, o.PercPat),
                          D(kF, o.PercSSPat),
                          {kModelFileZero, nullptr, nullptr},
                          I(w.offsetMode),
                          I(w.zoneAveMode),
                          D(kG5, w.Ret1),
                          D(kG5, w.Ret2),
                          D(kG5, w.Disp1),
                          D(kG5, w.Disp2),
                          D(kF, w.Pol),
                          I(o.ResolutionShow),
                          D(kF, o.IrResolution),
                          D(kF, o.SS_Pat),
                          D(kF, o.SS_UnPat),
                          I(o.CoherentPatterning),
                          I(w.winEffectsMode),
                          I(GlobalModelOptions),
                          D(kF, o.MinDevParms[0]),
                          D(kF, o.MinDevParms[1]),
                          D(kF, o.MinDevParms[2]),
                          D(kF, o.MinDevParms[3]),
                          I(PrismModeOption),
                          D(kF, o.MinDevParms[4]),
                          D(kF, o.MinDevParms[5]),
                          D(kF, o.MinDevParms[6]),
                          D(kF, o.MinDevParms[7]),
                          D(kF, o.MinDevParms[8]),
                          D(kF, o.MinDevParms[9]),
                          D(kG6, w.DelOff[3]),
                          D(kG4, w.DelSplit),
                          D(kG6, w.Disp3),
                          D(kG5, w.DelOff[4]),
                          D(kG5, w.DelOff[5]),
                          D(kG5, w.DelOff[6]),
                          D(kG5, w.Ret5),
                          D(kG5, w.Ret6),
                          D(kG5, w.Ret7),
                          D(kG5, w.RT5),
                          D(kG5, w.RT6),
                          D(kG5, w.RT7),
                          I(w.zoneModes[0])};
  for (double& v : w.DelOff_2) f.push_back(D(kG5, v));
  f.push_back(I(w.zoneModes[1]));
  for (double* v : {&w.Disp1_2, &w.Disp2_2, &w.Disp3_2, &w.Ret5_2, &w.Ret6_2, &w.Ret7_2})
    f.push_back(D(kG5, *v));
  f.push_back(I(w.zoneModes[2]));
  for (double* v : {&w.RT2b, &w.RT3b, &w.RT4b, &w.RT5b, &w.RT6b, &w.RT7b})
    f.push_back(D(kG5, *v));
  f.push_back(D(kG3, w.RtRefEnergy));
  return f;
}

// A real number of the model file: "%f" as the format has it, but in
// exponent form where "%f" would outgrow the line the reader takes (a huge
// value prints all its integer digits) or print a small value as zero, so
// that every number the program writes reads back.
std::string ModelNumber(double v) {
  const double a = std::fabs(v);
  if (std::isfinite(v) && (a >= 1e15 || (a != 0.0 && a < 1e-4))) return StrPrintf("%.17g", v);
  return StrPrintf("%f", v);
}

bool AskYesNo(const std::string& text, const std::string& caption) {
  return platform::MessageBox(nullptr, text, caption,
                              platform::kMbYesNo | platform::kMbIconQuestion) == IDYES;
}

// Reads a line of at most room - 1 characters; the rest of a longer line is
// skipped. False at the end of the file.
bool ReadLine(std::FILE* file, char* buffer, int room) {
  if (std::fgets(buffer, room, file) == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  if (std::strchr(buffer, '\n') == nullptr) {
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
  }
  StrRemoveLineEnd(buffer);
  return true;
}

void WriteFitLine(std::FILE* file, const FitParmEntry& e, int couple) {
  std::fprintf(file, "\n\t%d %d %d %d %s %s %s %s %d", e.layer, e.parm, couple, e.kind,
               ModelNumber(e.low).c_str(), ModelNumber(e.high).c_str(),
               ModelNumber(e.factor).c_str(), ModelNumber(e.step).c_str(), e.ftLink);
}

bool OwnedBy(const FitParmEntry& e, int model) { return e.model == model || e.kind == 6; }

// The layer line: kind, name, thickness (Angstrom) and growth rate. The name
// is quoted in current files and ends at the first blank in older ones.
bool ParseLayerLine(const char* line, int& kind, std::string& name, double& thickness,
                    double& rate) {
  const char* q1 = std::strchr(line, '\'');
  if (q1 != nullptr) {
    if (std::sscanf(line, "%d", &kind) != 1) return false;
    const char* q2 = std::strchr(q1 + 1, '\'');
    if (q2 == nullptr) return false;
    name.assign(q1 + 1, static_cast<std::size_t>(q2 - q1 - 1));
    return std::sscanf(q2 + 1, "%lf %lf", &thickness, &rate) == 2;
  }
  char word[80] = {};
  const int n = std::sscanf(line, "%d %79s %lf %lf", &kind, word, &thickness, &rate);
  name = word;
  return n == 4;
}

// Puts the layer read for index i in place; the file's block for it is read
// by the layer of the stored kind.
LayerBase* RebuildLayer(std::FILE* file, Model& m, int i, int kind, const std::string& name,
                        double thickness, double rate, bool lineRead) {
  std::string bare = name;
  std::string why;  // the material's own reason when its block did not read
  LayerBase* loaded = lineRead ? LoadMaterialFile(bare, 0, &why) : nullptr;
  int error = 1;
  LayerBase* substitute = nullptr;
  LayerBase* layer = nullptr;
  if (loaded != nullptr && loaded->kind == kind) {
    layer = loaded;
  } else {
    if (loaded != nullptr && loaded->kind == 0) {
      substitute = loaded;
    } else if (loaded != nullptr) {
      delete loaded;
      error = 3;
    }
    LayerBase* created = lineRead ? CreateLayerByKind(static_cast<unsigned>(kind)) : nullptr;
    if (created != nullptr && (substitute != nullptr || created->constantForm >= 2)) {
      StrCopyCut(created->name, sizeof created->name, name);
      layer = created;
    } else {
      // The kind's own reader still takes the layer's block from the file,
      // so that the lines after it are read as the layers they are.
      if (created != nullptr) LayerReadModelBlock(*created, file);
      delete created;
      layer = CreateLayerByKind(17);
      if (layer == nullptr) {
        delete substitute;
        return nullptr;
      }
      StrCopyCut(layer->name, sizeof layer->name, name);
      layer->readStatus = error;
      layer->readError = why;
    }
  }
  layer->thickness = thickness;
  layer->growthRate = rate;
  m.layers[i] = layer;
  if (lineRead) LayerReadModelBlock(*layer, file);
  if (substitute != nullptr) {
    substitute->thickness = thickness;
    substitute->growthRate = rate;
    StrCopyCut(substitute->name, sizeof substitute->name, name);
    m.layers[i] = substitute;
    delete layer;
    layer = substitute;
  }
  return layer;
}

// Swaps what makes up two models' stacks: the layers with their storage,
// the counts, the superlattices, the file name and the title.
void SwapStacks(Model& a, Model& b) {
  std::swap(a.layerStorage, b.layerStorage);
  std::swap(a.layers, b.layers);
  std::swap(a.layerCount, b.layerCount);
  std::swap(a.calcCount, b.calcCount);
  std::swap(a.backCount, b.backCount);
  std::swap(a.sl1On, b.sl1On);
  std::swap(a.sl1First, b.sl1First);
  std::swap(a.sl1Last, b.sl1Last);
  std::swap(a.sl1Periods, b.sl1Periods);
  std::swap(a.sl2On, b.sl2On);
  std::swap(a.sl2First, b.sl2First);
  std::swap(a.sl2Last, b.sl2Last);
  std::swap(a.sl2Periods, b.sl2Periods);
  std::swap(a.slNested, b.slNested);
  std::swap(a.fileName, b.fileName);
  std::swap(a.title, b.title);
}

// A kind code no layer class can ever have: beyond the table, or a code
// the table leaves without a class.
bool UnknownKind(int kind) {
  const LayerKindInfo* info = LayerKindInfoOf(kind);
  return info == nullptr || info->className == nullptr;
}

// Reads the layer lines and blocks into the model's empty stack. A layer
// that cannot be rebuilt becomes a placeholder, as does every layer the
// file ends before; a layer line that cannot be read (a name longer than
// the line) or that names no layer kind at all leaves the blocks after it
// unreadable: the file is refused with that line (the text returned).
std::string ReadLayers(std::FILE* file, Model& m, int count, int back, char* line) {
  m.layerCount = 0;
  m.calcCount = 0;
  m.backCount = back;
  for (int i = -back; i < count; ++i) {
    CurrentLayerIndex = i - 1;
    int kind = 17;
    std::string name;
    double thickness = 0.0, rate = 1.0;
    const bool lineRead = ReadLine(file, line, 300);
    if (lineRead && (!ParseLayerLine(line, kind, name, thickness, rate) || UnknownKind(kind)))
      return StrPrintf("Error reading layer <%s> in <%s>.", line, FilePath.c_str());
    if (name.size() > 79) name.resize(79);
    // Layer names are kept in lower case; the material search and the
    // coupling search ignore case, so files of any case keep loading.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The top-side layers count as the stack grows, so that a coupling
    // search and a failure midway see only layers that exist.
    if (i >= 0) {
      m.layerCount = i + 1;
      m.calcCount = m.layerCount;
    }
    if (RebuildLayer(file, m, i, kind, name, AngstromToThickness(thickness), rate, lineRead) ==
        nullptr) {
      if (i >= 0) m.layerCount = m.calcCount = i;
      break;
    }
  }
  return std::string();
}

// Names the placeholders of layers that could not be rebuilt and says why.
void MarkPlaceholders(Model& m) {
  for (int i = -m.backCount; i < m.layerCount; ++i) {
    LayerBase* layer = Model_Layer(m, i);
    if (layer == nullptr || layer->readStatus == 0) continue;
    const std::string text =
        (layer->readStatus & 2) != 0
            ? StrPrintf("Error: Type mismatch layer <%s> in <%s>.", layer->name, FilePath.c_str())
            : StrPrintf("Error reading layer <%s> in <%s>.", layer->name, FilePath.c_str());
    // A material whose block said why it did not read (a formula that does
    // not compile) is named with that reason.
    ShowErrorBoxS(layer->readError.empty() ? text : text + "\n" + layer->readError);
    StrCopyCut(layer->comment, sizeof layer->comment, text);
    const std::string old = layer->name;
    StrCopyCut(layer->name, sizeof layer->name, "Dummy for " + old);
    layer->readStatus = 0;
  }
}

// The fit-parameter lines after "FitParms" (and "continue").
void ReadFitParms(std::FILE* file, int model, char* line, int room) {
  while (ReadLine(file, line, room)) {
    FitParmEntry e;
    const int n = std::sscanf(line, "%d %d %d %d %f %f %f %f %d", &e.layer, &e.parm, &e.couple,
                              &e.kind, &e.low, &e.high, &e.factor, &e.step, &e.ftLink);
    if (n < 8) {
      if (std::strstr(line, "continue") != nullptr) continue;
      return;
    }
    if (n == 8) e.ftLink = -1;
    e.model = e.kind == 6 ? 0 : model;
    bool present = false;
    for (int k = 0; k < ports::Fit().ParmCount() && !present; ++k) {
      FitParmEntry o;
      present = ports::Fit().GetParm(k, o) && o.layer == e.layer && o.parm == e.parm && o.kind == e.kind &&
                o.model == e.model;
    }
    if (!present) ports::Fit().AppendParm(e);
  }
}

// The functions of time after "F(t)".
void ReadTimeFunctions(std::FILE* file, char* line, int room) {
  FitPort& fit = ports::Fit();
  if (!ReadLine(file, line, room)) return;
  int first = 0, second = 0;
  const int n = std::sscanf(line, "%d %d", &first, &second);
  if (n >= 1) fit.SetTimeFunctionHeader(first);
  if (n >= 2) fit.SetTimeFunctionUnit(second);
  // Each entry is relinked once, so that an old index equal to a new index
  // given earlier does not move it again.
  std::vector<char> relinked(static_cast<std::size_t>(std::max(ports::Fit().ParmCount(), 0)), 0);
  while (ReadLine(file, line, room)) {
    if (std::strstr(line, "End F(t)") != nullptr) break;
    if (std::strlen(line) < 3) continue;
    char tag[32] = {};
    int oldIndex = 0, running = 0;
    if (std::sscanf(line, " %31s %d %d", tag, &oldIndex, &running) < 3) break;
    const int newIndex = fit.ReadTimeFunction(file);
    if (newIndex < 0) break;
    for (int k = 0; k < ports::Fit().ParmCount() && k < static_cast<int>(relinked.size()); ++k) {
      FitParmEntry e;
      if (relinked[k] != 0 || !ports::Fit().GetParm(k, e)) continue;
      bool changed = false;
      if (e.ftLink == oldIndex) {
        e.ftLink = newIndex;
        changed = true;
      }
      if (e.layer == -5000 && e.kind == 8 && e.model == 0 && e.parm / 2000 == oldIndex + 1) {
        e.parm = (newIndex + 1) * 2000 + e.parm % 2000;
        changed = true;
      }
      if (changed) {
        ports::Fit().SetParm(k, e);
        relinked[k] = 1;
      }
    }
  }
  fit.RefreshTimeFunctions();
}

bool RemoteRunning() { return DDE_mode.load() != 0; }

}  // namespace

std::string ModelOptionsLine(const Model& m) {
  // The options the model is computed with: under shared options the first
  // model's with its own angle offset, as files have always held them.
  ModelOptions inUse = ModelOptionsInUseCopy(m);
  std::string out;
  bool firstValue = true;
  for (const Field& f : OptionFields(inUse)) {
    if (!firstValue) out += ' ';
    firstValue = false;
    switch (f.fmt) {
      case kInt: out += StrPrintf("%d", *f.i); break;
      case kF: out += ModelNumber(*f.d); break;
      case kG5: out += StrPrintf("%.5g", *f.d); break;
      case kG6: out += StrPrintf("%.6g", *f.d); break;
      case kG4: out += StrPrintf("%.4g", *f.d); break;
      case kG3: out += StrPrintf("%.3g", *f.d); break;
      case kModelFileZero: out += StrPrintf("%f", 0.0); break;
    }
  }
  return out;
}

int ModelOptionsLineRead(Model& m, const char* line) {
  const char* p = line;
  int taken = 0;
  for (const Field& f : OptionFields(m.options)) {
    char* end = nullptr;
    if (f.fmt == kInt) {
      const long v = std::strtol(p, &end, 10);
      if (end == p) break;
      *f.i = static_cast<int>(v);
    } else {
      const double v = std::strtod(p, &end);
      if (end == p) break;
      if (f.fmt != kModelFileZero) *f.d = v;
    }
    p = end;
    ++taken;
  }
  return taken;
}

std::string ModelFile_Check(std::FILE* file, const std::string& path) {
  std::string text;
  char buf[65536];
  std::size_t n;
  bool binary = false;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
    binary = binary || HasBinaryBytes(buf, n);
    text.append(buf, n);
  }
  std::rewind(file);
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return StrPrintf("<%s> is empty.", path.c_str());
  if (binary) return StrPrintf("<%s> is not a model file: it holds binary bytes.", path.c_str());
  std::size_t start = 0;
  int number = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    ++number;
    if (number == 2) {
      int count = 0;
      if (std::sscanf(line.c_str(), "%d", &count) != 1)
        return StrPrintf("<%s> is not a model file: line 2 holds no layer count.", path.c_str());
    }
    // The title is text; every other line is read by number formats, where
    // an out-of-range number would become an infinite value.
    if (number > 1 && HasNumberBeyond(line, 1.7976931348623157e308, true))
      return StrPrintf("Number out of range in line %d of <%s>.", number, path.c_str());
    start = end + 1;
  }
  if (number < 2)
    return StrPrintf("<%s> is not a model file: line 2 holds no layer count.", path.c_str());
  return {};
}

void ModelFileSave() {
  Model& m = Models[CurrentModelIndex];
  const int mi = CurrentModelIndex;
  const bool remote = RemoteRunning();
  if (remote) {
    std::string path = DDE_ArgsCase;
    path = StrTrimmed(path);
    if (path.empty()) {
      ShowErrorBoxS("No file name given.");
      return;
    }
    FileNamesFromPath(RemoteFilePath(path));
  } else {
    FilePath = m.fileName;
    if (filedlg(0, 2) == 0) return;
  }
  std::string error;
  std::unique_ptr<platform::AtomicFile> out = OpenSave(FilePath, SaveKind::kModel, "wt", error);
  if (out == nullptr) {
    ShowErrorBoxS(error);
    return;
  }
  std::FILE* file = out->stream();
  if (!remote) ports::Shell().AddRecent(RecentKind::kModels, DataDir, FilePath);
  StrCopyCut(m.fileName, sizeof m.fileName, FileTitle);
  if (remote) {
    StrCopyCut(m.title, sizeof m.title, "Model saved using ZOR command");
  } else {
    ports::Windows().CommentDialog(m.title, static_cast<int>(sizeof m.title));
  }
  std::fprintf(file, "%s\n", m.title);
  if (m.backCount == 0) {
    std::fprintf(file, "%d", m.layerCount);
  } else {
    std::fprintf(file, "%d %d", m.layerCount, m.backCount);
  }
  for (int i = -m.backCount; i < m.layerCount; ++i) {
    LayerBase* layer = Model_Layer(m, i);
    if (layer == nullptr) continue;
    if (!remote && (layer->constantForm == 1 || (layer->parametric == 0 && layer->gridTable != nullptr))) {
      if (AskYesNo(StrPrintf("Save Optical Constants for %s?", layer->LayerName()), "Save Model"))
        OptConstSave(layer, 0);
    }
    std::fprintf(file, "\n%d\t'%s'\t%s\t%s", layer->kind, layer->LayerName(),
                 ModelNumber(ThicknessToAngstrom(layer->thickness)).c_str(),
                 ModelNumber(layer->growthRate).c_str());
    LayerWriteModelBlock(*layer, file);
  }
  std::fprintf(file, "\n%d %d %d %s %d %d %d %s", m.sl1On, m.sl1First, m.sl1Last,
               ModelNumber(m.sl1Periods).c_str(), m.sl2On, m.sl2First, m.sl2Last,
               ModelNumber(m.sl2Periods).c_str());
  std::fputs("\nModelOpt", file);
  std::fprintf(file, "\n\t%s", ModelOptionsLine(m).c_str());

  FitPort& fit = ports::Fit();
  fit.RefreshTimeFunctions();
  fit.ClearTimeFunctionSaveMarks();
  int linked = 0;
  const int n = ports::Fit().ParmCount();
  for (int k = 0; k < n; ++k) {
    FitParmEntry e;
    if (!ports::Fit().GetParm(k, e) || !OwnedBy(e, mi)) continue;
    if (e.ftLink >= 0 && fit.TimeFunctionExists(e.ftLink)) {
      fit.MarkTimeFunctionForSave(e.ftLink);
      ++linked;
    }
  }
  std::fputs("\nFitParms", file);
  for (int k = 0; k < n; ++k) {
    FitParmEntry e;
    if (!ports::Fit().GetParm(k, e) || e.kind > 7 || !OwnedBy(e, mi)) continue;
    int couple = e.couple;
    if (couple >= 0 && linked == 0) {
      FitParmEntry target;
      const int t = couple >= 20000 ? couple - 20000 : couple;
      if (ports::Fit().GetParm(t, target) && target.kind == 8) couple = -1;
    }
    WriteFitLine(file, e, couple);
  }
  if (linked > 0) {
    std::fputs("\n\tcontinue", file);
    for (int k = 0; k < n; ++k) {
      FitParmEntry e;
      if (ports::Fit().GetParm(k, e) && e.kind == 8) WriteFitLine(file, e, e.couple);
    }
    std::fputs("\n", file);
    std::fputs("\nF(t)", file);
    int first = 0, second = 0;
    fit.TimeFunctionNumbers(first, second);
    std::fprintf(file, "\n%d %d", first, second);
    const int slots = fit.TimeFunctionSlots();
    int running = 0;
    for (int f = 0; f < slots; ++f) {
      if (!fit.TimeFunctionMarkedForSave(f)) continue;
      std::fprintf(file, "\n\t>> %d %d", f, running++);
      fit.WriteTimeFunction(f, file);
    }
    std::fputs("\nEnd F(t)", file);
  }
  if (!out->Commit(error)) ShowErrorBoxS(error);
}

void ModelFileOpen(const char* path) {
  ZOLTA_ASSERT_COMMAND_LOCK("ModelFileOpen");
  const bool remote = RemoteRunning();
  bool fromDialog = false;
  if (remote) {
    std::string text = DDE_ArgsCase;
    text = StrTrimmed(text);
    if (text.empty()) {
      ShowErrorBoxS("No file name given.");
      return;
    }
    FileNamesFromPath(RemoteFilePath(text));
  } else if (path != nullptr) {
    FileNamesFromPath(path);
  } else {
    FilePath.clear();
    if (filedlg(1, 2) == 0) return;
    fromDialog = true;
  }
  std::FILE* file = platform::OpenFile(FilePath, "rt");
  if (file == nullptr) {
    ShowErrorBoxS("Could not open file");
    return;
  }
  // A file that is not a model file is refused before the model goes.
  const std::string refused = ModelFile_Check(file, FilePath);
  if (!refused.empty()) {
    std::fclose(file);
    ShowErrorBoxS(refused);
    return;
  }
  // The title and the counts are read before the model goes: a file whose
  // counts no stack can take is refused and the model stays as it was.
  char line[5000];
  ReadLine(file, line, 199);
  line[79] = '\0';
  const std::string title = line;
  int count = 0, back = 0;
  if (ReadLine(file, line, 300)) std::sscanf(line, "%d %d", &count, &back);
  if (count < 0 || back < 0 || std::max(count, back) > LayerLimits.abs_max) {
    std::fclose(file);
    ShowErrorBoxS(count < 0 || back < 0
                      ? StrPrintf("Error reading layer <%s> in <%s>.", line, FilePath.c_str())
                      : std::string("Absolute maximum # of layers exceeded"));
    return;
  }
  const int mi = CurrentModelIndex;
  const bool replacing = Models[mi].layerCount > 0;
  if (replacing && !remote) {
    const std::string text = mi == 0 ? std::string("Delete ALL models from memory?")
                                     : StrPrintf("Delete model #%d from memory?", mi + 1);
    if (!AskYesNo(text, "D.R.U.X.")) {
      std::fclose(file);
      return;
    }
  }
  // The file's layers are read into an empty stack in the model's place,
  // with the model's own stack parked aside: a file refused midway puts it
  // back as it was, and only a file read to its end deletes the model.
  Model parked;
  SwapStacks(Models[mi], parked);
  const int layerBefore = CurrentLayerIndex;
  Model& m = Models[mi];
  ModelFileLoading = 1;
  std::string stopped;
  // The counts must fit the layer storage; a file that asks for more than
  // the layer capacity can ever hold is refused before anything is stored.
  const int needed = std::max(count, back);
  ModelLayerStorage& storage = m.layerStorage;
  bool fits = needed <= LayerLimits.abs_max;
  if (fits && (storage.block == nullptr || needed > storage.capacity)) {
    if (LayerCapacity.load() < needed) fits = GrowLayerCapacity(needed) != 0;
    int capacity = std::max(LayerCapacity.load(), needed);
    fits = fits && Model_ResizeLayers(m, capacity) && needed <= storage.capacity;
  }
  if (!fits) {
    const bool absolute = needed > LayerLimits.abs_max || LayerCapacity.load() >= LayerLimits.abs_max;
    stopped = absolute ? "Absolute maximum # of layers exceeded"
                       : "Maximum # of layers exceeded.  Use Global|Defaults menu item to "
                         "increase memory allocation.";
  } else {
    stopped = ReadLayers(file, m, count, back, line);
  }
  if (!stopped.empty()) {
    Model_Clear(m);
    SwapStacks(m, parked);
    // A capacity grown for the file meanwhile is the model's too.
    int capacity = LayerCapacity.load();
    if (m.layerStorage.block != nullptr) Model_ResizeLayers(m, capacity);
    CurrentLayerIndex = layerBefore;
    std::fclose(file);
    ShowErrorBoxS(stopped);
    ports::Windows().RepaintModelWindow();
    ModelFileLoading = 0;
    return;
  }
  if (replacing) {
    // The old model goes the usual way (its fit parameters with it, and
    // every model with the first); the stack read takes its place.
    Model loaded;
    SwapStacks(m, loaded);
    SwapStacks(m, parked);
    ModelDelete();  // leaves the first model current when it was
    Model_Clear(m);
    SwapStacks(m, loaded);
  } else {
    Model_Clear(parked);
  }
  StrCopyCut(m.fileName, sizeof m.fileName, FileTitle);
  StrCopyCut(m.title, sizeof m.title, title);
  if (!remote)
    ports::Shell().AddRecent(RecentKind::kModels, DataDir, fromDialog ? FileTitle : FilePath);
  MarkPlaceholders(m);

  if (ReadLine(file, line, 300))
    std::sscanf(line, "%d %d %d %lf %d %d %d %lf", &m.sl1On, &m.sl1First, &m.sl1Last,
                &m.sl1Periods, &m.sl2On, &m.sl2First, &m.sl2Last, &m.sl2Periods);
  if (ReadLine(file, line, 300) && std::strstr(line, "ModelOpt") != nullptr) {
    ReadLine(file, line, sizeof line);
    ModelOptionsLineRead(m, line);
    ModelOptions_SetupAvgWindow(m.options);
    m.options.SpareValue = m.options.IrResolution;
    if (ReadLine(file, line, 300) && std::strstr(line, "FitParms") != nullptr) {
      ReadFitParms(file, CurrentModelIndex, line, 300);
      if (CurrentModelIndex == 0 && ReadLine(file, line, 300) &&
          std::strstr(line, "F(t)") != nullptr)
        ReadTimeFunctions(file, line, 300);
    }
  }
  CurrentLayerIndex = m.layerCount - 1;
  std::fclose(file);
  ports::Windows().RepaintModelWindow();
  ModelFileLoading = 0;
}

void ModelFileOpenRecent(int entry) {
  const std::vector<std::string> list = ports::Shell().Recent(RecentKind::kModels);
  if (entry < 0 || entry >= static_cast<int>(list.size())) return;
  ModelFileOpen(list[entry].c_str());
}
