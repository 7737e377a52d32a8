/*
 * Loads a layer from a material file and saves a layer's optical constants to one. Loading reduces
 * the given name to a bare name, tries to couple to a layer the models already hold, and otherwise
 * searches the material folders and lets the keyword on the file's second line choose the layer
 * type. Tabulated data passes through one shared read buffer, is converted to Angstrom and sorted
 * by wavelength. Saving writes either the model parameters or a table over the selected
 * wavelengths, and commits the file only after all of it is written.
 */
#include "model/layer_companions.h"
#include "model/material_file.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/shell_port.h"
#include "core/spectral_units.h"
#include "core/str_utils.h"
#include "core/tracked_memory.h"
#include "core/window_port.h"
#include "model/optics/calc_context.h"
#include "model/coupled_layer.h"
#include "model/filedlg.h"
#include "model/layer_kinds.h"
#include "model/material_folders.h"
#include "model/optics/model.h"
#include "model/model_services.h"
#include "platform/message_box.h"
#include "platform/paths.h"

// While nonzero, loading asks no coupling question and stays silent about a file it cannot locate,
// but a bracketed name without a layer to couple to becomes an error.
int ModelFileLoading = 0;
// The most rows one table may have. A change takes effect at the next table read, which resizes
// the buffer; values below 1 count as 1.
int MaterialPointCapacity = 10000;

namespace {

// Scratch rows shared by all table reads: each read overwrites the last one, so two reads must not
// overlap.
std::vector<MaterialPoint> g_readBuffer;

// Null gives an empty word, and so does a line that is blank up to its line end.
std::string FirstWord(const char* text) {
  std::string word;
  if (text == nullptr) return word;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') word += *p++;
  return word;
}

bool AskYesNo(const std::string& text, const std::string& caption, bool defaultNo) {
  unsigned flags = platform::kMbYesNo | platform::kMbIconQuestion;
  if (defaultNo) flags |= platform::kMbDefButton2;
  return platform::MessageBox(nullptr, text, caption, flags) == IDYES;
}

// The layer of the models whose display name is the bare name (any case):
// every layer of the models before the current one, and in the current model
// those up to the current layer index plus the offset.
LayerBase* FindCouplingCandidate(const std::string& bare, int offset) {
  // Earlier models are searched first and the first match wins, so a name found in model 0 hides
  // the same name in the current model.
  const int current = CurrentModelIndex;
  for (int mi = 0; mi <= current && mi < kModelCount; ++mi) {
    const Model& m = Models[mi];
    int last = m.layerCount - 1;
    // With current layer 3, offset 0 searches up to layer 3 and offset -1 up to layer 2; the
    // minimum keeps the index within the model.
    if (mi == current) last = std::min(last, CurrentLayerIndex + offset);
    // Back-side layers have negative indices, hence the start at -backCount.
    for (int i = -m.backCount; i <= last; ++i) {
      LayerBase* layer = Model_Layer(m, i);
      if (layer != nullptr && strcasecmp(layer->LayerName(), bare.c_str()) == 0) return layer;
    }
  }
  return nullptr;
}

// The order of the candidates is their priority. The caller closes the returned file; `opened` is
// left as it was when none opens.
std::FILE* OpenFirst(const std::vector<std::string>& candidates, std::string& opened) {
  for (const std::string& path : candidates) {
    if (path.empty()) continue;
    std::FILE* f = platform::OpenFile(path, "rt");
    if (f != nullptr) {
      opened = path;
      return f;
    }
  }
  return nullptr;
}

}  // namespace

bool MaterialReadBufferAlloc() {
  try {
    g_readBuffer.assign(static_cast<std::size_t>(std::max(MaterialPointCapacity, 1)),
                        MaterialPoint{0.0f, 0.0f, 0.0f});
  } catch (const std::bad_alloc&) {
    // An empty buffer never matches the wanted size, which is at least 1, so the next table read
    // tries the allocation again.
    g_readBuffer.clear();
    return false;
  }
  return true;
}

// Energy, wavenumber and frequency are reciprocal to wavelength: 2 eV gives 6200 and 20000 1/cm
// gives 5000. Zero gives 0 there instead of a division by zero. An unknown or empty unit word
// leaves the number unchanged, as Angstrom.
double MaterialUnitToAngstrom(const char* unitWord, double x) {
  const std::string w = FirstWord(unitWord);
  const char* u = w.c_str();
  if (strcasecmp(u, "ev") == 0) return x != 0.0 ? 12400.0 / x : 0.0;
  if (strcasecmp(u, "nm") == 0) return x * 10.0;
  if (strcasecmp(u, "um") == 0) return x * 10000.0;
  if (strcasecmp(u, "1/cm") == 0) return x != 0.0 ? 1e8 / x : 0.0;
  if (strcasecmp(u, "THz") == 0) return x != 0.0 ? 2997925.0 / x : 0.0;
  if (strcasecmp(u, "GHz") == 0) return x != 0.0 ? 2.997925e9 / x : 0.0;
  return x;
}

int CompareFloatAsc(float a, float b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}

// Reads rows from the file's current position; the caller owns the returned table and still has to
// close the file. A null file gives a count of 0, and null is returned when memory or the table's
// setup fails.
MaterialTable* ReadTabulatedMaterial(std::FILE* file, const char* name, const char* unitText,
                                     const char* kindText) {
  const std::string unit = FirstWord(unitText);
  const int holdsEpsilon = strcasecmp(FirstWord(kindText).c_str(), "e1e2") == 0 ? 1 : 0;
  if (static_cast<int>(g_readBuffer.size()) != std::max(MaterialPointCapacity, 1) &&
      !MaterialReadBufferAlloc())
    return nullptr;
  const int capacity = static_cast<int>(g_readBuffer.size());
  int count = 0;
  char line[kMaterialLineRoom];
  while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) {
    float x = 0.0f, a = 0.0f, b = 0.0f;
    // The first line without three numbers ends the table, and that line has already been consumed
    // from the file.
    if (std::sscanf(line, "%f %f %f", &x, &a, &b) != 3) break;
    g_readBuffer[count].wvl = static_cast<float>(MaterialUnitToAngstrom(unit.c_str(), x));
    g_readBuffer[count].a = a;
    g_readBuffer[count].b = b;
    // A full buffer ends the table, whether or not more lines follow.
    if (++count >= capacity) {
      ShowErrorBoxS(StrPrintf("Maximum # of material data points exceeded. (%d)", capacity));
      break;
    }
  }
  // Reciprocal units reverse the order: rows at 1 and 2 eV become 12400 and 6200 and have to swap.
  // The stable sort keeps rows of equal wavelength in file order.
  std::stable_sort(g_readBuffer.begin(), g_readBuffer.begin() + count,
                   [](const MaterialPoint& p, const MaterialPoint& q) {
                     return CompareFloatAsc(p.wvl, q.wvl) < 0;
                   });
  AllocProgressMarker = 801.01;
  auto* table = new (std::nothrow) MaterialTable();
  if (table == nullptr) return nullptr;
  if (!MaterialTable_InitFromPoints(*table, count, name, g_readBuffer.data(), holdsEpsilon)) {
    delete table;
    return nullptr;
  }
  return table;
}

// Returns a new layer that the caller owns, or null. `name` is replaced by the bare name even when
// loading fails, while `why` is set only when the material block itself cannot be read.
LayerBase* LoadMaterialFile(std::string& name, int offset, std::string* why) {
  // Keeps the search for a coupling partner from going above the current layer.
  if (offset > 0) offset = 0;
  // Name forms.
  std::string bare;
  std::string fileText;
  bool coupled = false;
  // Brackets ask for coupling: "(Si)" gives the bare name "Si" with coupled set, whereas
  // "mats\Si.mat" gives "Si" without it.
  if (!name.empty() && (name[0] == '(' || name[0] == '[')) {
    const char close = name[0] == '(' ? ')' : ']';
    fileText = name.substr(1);
    // Searching from the end lets the name hold brackets itself: "(Ag (thin))" gives "Ag (thin)".
    const std::size_t at = name.rfind(close);
    if (at != std::string::npos && at >= 1) fileText = name.substr(1, at - 1);
    bare = fileText;
    coupled = true;
  } else {
    fileText = name;
    const std::size_t sep = fileText.find_last_of("\\/");
    bare = sep == std::string::npos ? fileText : fileText.substr(sep + 1);
    const std::size_t dot = bare.find('.');
    if (dot != std::string::npos) bare.resize(dot);
  }
  name = bare;

  // Coupling to a layer the models already hold.
  LayerBase* candidate = FindCouplingCandidate(bare, offset);
  // A bracketed name couples without asking. A plain name couples only after a yes, so during
  // model loading or a remote command it goes straight to the file search, as it does after a no.
  if (candidate != nullptr && candidate->convertible != 0) {
    const bool quiet = ModelFileLoading != 0 || DDE_mode.load() != 0;
    if (coupled || (!quiet && AskYesNo("Couple to existing layer", bare, false))) {
      auto* layer = new (std::nothrow) CoupledLayer();
      if (layer == nullptr) return nullptr;
      layer->SetReference(candidate);
      StrCopyCut(layer->comment, sizeof layer->comment, "Coupled Layer");
      return layer;
    }
  } else if (coupled && ModelFileLoading != 0) {
    // Only model loading stops here; otherwise a bracketed name without a usable partner is still
    // looked for as a file.
    ShowErrorBoxS(StrPrintf("Coupled layer %s not found in current model.", bare.c_str()));
    return nullptr;
  }

  // The file search.
  if (fileText.find('.') == std::string::npos) fileText += ".mat";
  std::vector<std::string> candidates;
  // A relative name is looked for in the current folder, never in the
  // folder the program was started from.
  candidates.push_back(platform::InCurrentFolder(fileText));
  // From here on only the bare name counts, so a folder or extension given in the name applies to
  // the first candidate alone.
  if (!DataDir.empty()) candidates.push_back(DataDir + "\\" + bare + ".mat");
  for (int i = 0; i < MaterialFolders.count && i < kMaxMaterialFolders; ++i) {
    if (!MaterialFolders.path[i].empty())
      candidates.push_back(MaterialFolderFile(MaterialFolders.path[i], bare));
  }
  if (!MaterialFolders.myMats.empty())
    candidates.push_back(MaterialFolderFile(MaterialFolders.myMats, bare));
  std::string path;
  std::FILE* file = OpenFirst(candidates, path);
  if (file == nullptr) {
    if (ModelFileLoading == 0) ShowErrorBoxS(StrPrintf("Can not locate file. <%s>", fileText.c_str()));
    return nullptr;
  }

  char comment[kMaterialLineRoom] = {};
  if (std::fgets(comment, sizeof comment, file) == nullptr) {
    ShowErrorBoxS(StrPrintf("Empty or corrupted material file detected. <%s>", path.c_str()));
    std::fclose(file);
    return nullptr;
  }
  StrRemoveLineEnd(comment);
  // Limits the comment to 79 characters, also where it is shown in the keyword message below.
  comment[79] = '\0';

  char keywordLine[kMaterialLineRoom] = {};
  if (std::fgets(keywordLine, sizeof keywordLine, file) == nullptr) {
    ShowErrorBoxS(StrPrintf("Keyword for material not found. <%s>\ncomment=%s", path.c_str(), comment));
    std::fclose(file);
    return nullptr;
  }
  const std::string keyword = FirstWord(keywordLine);
  LayerBase* layer = CreateLayerByKeyword(keyword.c_str());
  if (layer == nullptr) {
    ShowErrorBoxS(StrPrintf("Unidentified material. <%s>\nkeyword=%s", path.c_str(), keyword.c_str()));
    std::fclose(file);
    return nullptr;
  }
  StrCopyCut(layer->name, sizeof layer->name, bare);
  StrCopyCut(layer->comment, sizeof layer->comment, comment);
  // Nonzero means success. The reader continues in the file right after the keyword line.
  if (LayerReadMaterialBlock(*layer, keywordLine, file) != 0) {
    std::fclose(file);
    return layer;
  }
  keywordLine[kMaterialLineRoom - 1] = '\0';
  StrRemoveLineEnd(keywordLine);
  ShowErrorBoxS(StrPrintf("Read error for material. <%s>\nlastline=%s", path.c_str(), keywordLine));
  // The text lives in the layer, so it has to be copied before the delete.
  if (why != nullptr) *why = layer->readError;
  delete layer;
  std::fclose(file);
  return nullptr;
}

namespace {

void WriteTableOver(CalcContext& cx, std::FILE* file, LayerBase* layer,
                    const std::vector<double>& wavelengths) {
  // Each line starts with its line break instead of ending with one, because the comment before it
  // is written without one. The unit name thus lands on the second line, where LoadMaterialFile
  // looks for the keyword.
  std::fprintf(file, "\n%s", SpectralUnitName());
  const bool nk = OptConstForm == 1;
  std::fputs(nk ? "\nNK" : "\ne1e2", file);
  // Five significant digits would write 12345.678 as 12346; the fixed format keeps its three
  // decimals.
  const char* format = SpectralUnit == 4 ? "\n%.3f\t%.9g\t%.9g" : "\n%.5g\t%.9g\t%.9g";
  for (double wvl : wavelengths) {
    const Complex v = nk ? LayerNAt(cx, layer, wvl) : LayerEpsAt(cx, layer, wvl);
    std::fprintf(file, format, AngstromToSpectral(wvl), v.re, v.im);
  }
}

}  // namespace

void WriteOptConstTable(CalcContext& cx, std::FILE* file, LayerBase* layer) {
  WriteTableOver(cx, file, layer, ports::Fit().SelectedWavelengths());
}

// Returns 1 only when the file was committed. `asParameters` counts for remote commands; in
// interactive use the layer's form or the user's answer replaces it.
int OptConstSave(LayerBase* layer, int asParameters) {
  if (layer == nullptr) return 0;
  const bool remote = DDE_mode.load() != 0;
  const int saveMode = layer->constantForm;
  std::string note;
  if (remote) {
    const std::string args = DDE_ArgsCase;
    // Only the first comma splits: "a.mat,Gold, thin" gives the path "a.mat" and the note "Gold,
    // thin". The path itself therefore cannot contain a comma.
    const std::size_t comma = args.find(',');
    std::string path = args;
    if (comma != std::string::npos) {
      path = args.substr(0, comma);
      note = args.substr(comma + 1);
    } else {
      note = "Material File saved from ZOR";
    }
    path = StrTrimmed(path);
    if (path.empty()) {
      ShowErrorBoxS("No file name given.");
      return 0;
    }
    FileNamesFromPath(RemoteFilePath(path));
  } else {
    // Kind 9 and form 3 are always saved as parameters, forms 1 and 2 ask, with No preselected for
    // form 2, and the rest become tables.
    if (layer->kind == 9 || saveMode == 3) {
      asParameters = 1;
    } else if (saveMode == 1 || saveMode == 2) {
      asParameters = AskYesNo(
                         "Save dispersion model parameters?\n\n(Answering 'No' will save a "
                         "tabulated file of optical constants at each wavelength)",
                         "Optical Constants Save", saveMode == 2)
                         ? 1
                         : 0;
    } else {
      asParameters = 0;
    }
    FilePath = layer->LayerName();
    if (filedlg(0, 1) == 0) return 0;
  }
  // A layer that can only be saved as a table is never written as
  // parameters: its material writer would leave a file of a comment alone.
  if (asParameters != 0 && saveMode == 0 && layer->kind != 9) asParameters = 0;
  std::string error;
  std::unique_ptr<platform::AtomicFile> out = OpenSave(FilePath, SaveKind::kMaterial, "wt", error);
  if (out == nullptr) {
    ShowErrorBoxS(error);
    return 0;
  }
  // A table without wavelengths would be a file that cannot be loaded: it
  // is refused before anything is written (an earlier file stays as it was).
  std::vector<double> wavelengths;
  if (asParameters == 0) {
    wavelengths = ports::Fit().SelectedWavelengths();
    if (wavelengths.empty()) {
      out.reset();
      ShowErrorBoxS(
          StrPrintf("No wavelengths are selected: the optical constants of %s were not saved. <%s>",
                    layer->LayerName(), FilePath.c_str()));
      return 0;
    }
  }
  std::FILE* file = out->stream();
  // The comment is the file's first line, so it has to be settled before anything is written.
  if (remote) {
    StrCopyCut(layer->comment, sizeof layer->comment, note);
  } else {
    ports::Windows().CommentDialog(layer->comment, static_cast<int>(sizeof layer->comment));
    std::string folder;
    PathDirS(folder, FilePath.c_str());
    ports::Shell().AddRecent(RecentKind::kLayers, folder, FilePath);
  }
  // The layer takes the file's title when the file now stands for it. A parametric layer of form 1
  // saved as a table keeps its name, since the table holds only its values at the chosen
  // wavelengths.
  if (layer->parametric == 0 || (asParameters != 0 && (saveMode == 1 || saveMode == 2)) ||
      saveMode == 3)
    StrCopyCut(layer->name, sizeof layer->name, FileTitle);

  std::fputs(layer->comment, file);
  if (asParameters != 0) {
    LayerWriteMaterialBlock(*layer, file);
  } else {
    WriteTableOver(CalcCx(), file, layer, wavelengths);
  }
  // The result of the save is decided here, so a failed commit shows its error and returns 0.
  const bool written = out->Commit(error);
  if (!written) ShowErrorBoxS(error);
  ports::Windows().RepaintModelWindow();
  return written ? 1 : 0;
}

// Releases the buffer's memory as well; the next table read allocates it again at the default
// capacity.
void MaterialFile_ResetForTests() {
  g_readBuffer.clear();
  g_readBuffer.shrink_to_fit();
  ModelFileLoading = 0;
  MaterialPointCapacity = 10000;
}
