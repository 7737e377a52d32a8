// The entries a layer contributes to the model window's layer popup.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/fit_port.h"
#include "core/message_boxes.h"
#include "core/save_targets.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/window_port.h"
#include "model/optics/calc_context.h"
#include "model/filedlg.h"
#include "model/layer_conversions.h"
#include "model/layer_kinds.h"
#include "model/layer_stack.h"
#include "model/material_file.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "platform/atomic_file.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"

#include "model/layer_companions.h"

namespace {

void Append(HMENU menu, unsigned id, const char* text) {
  platform::AppendMenu(menu, platform::MF_STRING, id, text);
}

std::vector<FitParmEntry> FitParms() {
  std::vector<FitParmEntry> list(static_cast<std::size_t>(std::max(ports::Fit().ParmCount(), 0)));
  for (std::size_t i = 0; i < list.size(); ++i) ports::Fit().GetParm(static_cast<int>(i), list[i]);
  return list;
}

// The list as it was, in its order (couplings name entries by position).
void RestoreFitParms(const std::vector<FitParmEntry>& list) {
  while (ports::Fit().ParmCount() > static_cast<int>(list.size())) {
    const int before = ports::Fit().ParmCount();
    FitParmEntry last;
    ports::Fit().GetParm(before - 1, last);
    ports::Fit().AddRemoveDefault(last.layer, last.kind, last.parm, last.model, 0);
    if (ports::Fit().ParmCount() == before) break;
  }
  while (ports::Fit().ParmCount() < static_cast<int>(list.size()) &&
         ports::Fit().AppendParm(list[static_cast<std::size_t>(ports::Fit().ParmCount())])) {
  }
  for (std::size_t i = 0; i < list.size(); ++i) ports::Fit().SetParm(static_cast<int>(i), list[i]);
}

// Puts `in` at the layer's place and leaves the layer that was there to the
// caller, undeleted: its fit parameters go, the thickness's stays for the
// newcomer, which takes the thickness, growth rate and coupled layers.
void Exchange(int model, int index, LayerBase* in) {
  Model& m = Models[model];
  LayerBase* out = Model_Layer(m, index);
  const int thicknessFit = ports::Fit().IsFitParm(index, 3, 0, model);
  while (ports::Fit().AddRemoveDefault(index, 0, 0, model, 0) != 0) {
  }
  if (out->couplingRefs > 0) RepointCoupledLayers(out, in);
  in->couplingRefs = out->couplingRefs;
  out->couplingRefs = 0;
  in->thickness = out->thickness;
  in->growthRate = out->growthRate;
  m.layers[index] = in;
  if (thicknessFit != 0) ports::Fit().AddRemoveDefault(index, 3, 0, model, 1);
}

}  // namespace

void AppendGradeMenu(LayerBase& layer, HMENU menu) {
  if (layer.convertible != 0 || layer.kind == 6) Append(menu, 4061, "Convert to Simple Grade");
}

void AppendGradeKindMenu(LayerBase& layer, HMENU menu) {
  if (layer.convertible == 0 && layer.kind != 6) return;
  LayerBase* examined = &layer;
  if (layer.kind == 6) {
    LayerBase** held = layer.SubLayerSlot(0);
    examined = held != nullptr ? *held : nullptr;
    if (examined == nullptr) return;
  }
  if (examined->constantForm != 0 || examined->parametric != 0) {
    Append(menu, 4063, "Convert to Function-Based Graded Layer");
    Append(menu, 4064, "Convert to EMA-Based Graded Layer");
  } else if (examined->kind == 0) {
    Append(menu, 4064, "Convert to EMA-Based Graded Layer");
  }
}

void AppendEmaMenu(LayerBase& layer, HMENU menu) {
  if (layer.convertible != 0 || layer.kind == 6) Append(menu, 4066, "Convert to EMA");
}

void AppendBuildGenOscMenu(LayerBase& layer, HMENU menu) {
  if (layer.HasOpticalConstants() == 0) return;
  char text[128];
  std::snprintf(text, sizeof text, "Build GenOsc layer from tabulated '%s'", layer.LayerName());
  Append(menu, 4094, text);
}

int BuildGenOscFromLayer(LayerBase& layer, int, int model, int layerIndex) {
  if (layer.HasOpticalConstants() == 0) return 1;
  if (model < 0 || model >= kModelCount || Model_Layer(Models[model], layerIndex) != &layer)
    return -1;
  // The file dialogs' buffers are given back as they were, whatever happens.
  const std::string keptPath = FilePath, keptTitle = FileTitle, keptDir = DataDir;
  auto finish = [&](int result) {
    FilePath = keptPath;
    FileTitle = keptTitle;
    DataDir = keptDir;
    ports::Windows().RepaintModelWindow();
    return result;
  };
  const int answer = platform::MessageBox(
      nullptr,
      StrPrintf("\nSave tabulate optical constants for <%s> to user-specified file?\n",
                layer.LayerName()),
      "Build GenOsc Layer: Save Optical Constants As ...",
      platform::kMbYesNoCancel | platform::kMbIconQuestion);
  if (answer == IDCANCEL) return finish(2);
  const bool chosen = answer == IDYES;
  if (chosen) {
    std::string proposed = layer.LayerName();
    if (proposed.find("_tab") == std::string::npos) proposed += "_tabulated";
    FilePath = proposed;
    if (filedlg(0, 1) == 0) return finish(4);
  } else {
    const std::string folder = platform::ProgramFolder() + "temp";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string stamp;
    TimeStampCompact(stamp);
    FileNamesFromPath(folder + "/temp_" + stamp + ".mat");
  }
  // A table without wavelengths could not be read back: refused before
  // anything is written or replaced.
  if (ports::Fit().SelectedWavelengths().empty()) {
    ShowErrorBoxS(
        StrPrintf("No wavelengths are selected: the optical constants of %s were not saved. <%s>",
                  layer.LayerName(), FilePath.c_str()));
    return finish(8);
  }
  std::string error;
  std::unique_ptr<platform::AtomicFile> out = OpenSave(FilePath, SaveKind::kMaterial, "wt", error);
  if (out == nullptr) {
    ShowErrorBoxS(StrPrintf("Could not write to file. <%s>", FilePath.c_str()));
    return finish(8);
  }
  // What Cancel gives back: the layer's name, comment and thickness as they
  // were.
  const std::string keptName = layer.name, keptComment = layer.comment;
  const double keptThickness = layer.thickness;
  StrCopyCut(layer.name, sizeof layer.name, FileTitle);
  if (chosen)
    ports::Windows().CommentDialog(layer.comment, static_cast<int>(sizeof layer.comment));
  else
    layer.comment[0] = '\0';
  std::fputs(layer.comment, out->stream());
  WriteOptConstTable(CalcCx(), out->stream(), &layer);
  if (!out->Commit(error)) {
    ShowErrorBoxS(error);
    return finish(8);
  }
  LayerBase* genosc = CreateLayerByKind(50);
  if (genosc == nullptr) {
    ShowErrorBox("Could not create new GenOsc layer.");
    return finish(16);
  }
  // The new layer's dialog starts from the table just saved, which FilePath
  // still names while the dialog runs.
  LayerLoadReferenceOnOpen(*genosc);
  CurrentModelIndex = model;
  CurrentLayerIndex = layerIndex;
  // The tabulated layer stays aside, whole, until the dialog is ended with
  // OK: Cancel puts it back with its fit parameters as they were.
  const std::vector<FitParmEntry> keptParms = FitParms();
  Exchange(model, layerIndex, genosc);
  const int ended = ports::Windows().LayerDialog(genosc);
  const bool cancelled = ended == 0 && PendingReplacement == nullptr && LayerDeleteRequested == 0;
  if (!cancelled) {
    layer.couplingRefs = 0;
    delete &layer;
    return finish(0);
  }
  Exchange(model, layerIndex, &layer);
  RestoreFitParms(keptParms);
  delete genosc;
  StrCopyCut(layer.name, sizeof layer.name, keptName.c_str());
  StrCopyCut(layer.comment, sizeof layer.comment, keptComment.c_str());
  layer.thickness = keptThickness;
  return finish(2);
}

void AppendAnisotropyMenu(LayerBase& layer, HMENU menu) {
  if (layer.AnisotropyCount() != 0 || (layer.convertible == 0 && layer.kind != 6)) return;
  Append(menu, 4081, "Add Uniaxial Anisotropy");
  Append(menu, 4082, "Add Biaxial Anisotropy");
}
