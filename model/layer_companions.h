// The companions of the layer kinds: what a kind does besides its optics.
//
// A layer's optics are LayerBase's virtual operations. Its own dialog
// commands, the conversions it offers in the model window's layer popup and
// its blocks of material, model and environment files are the kind's
// companions, registered with the kind (RegisterLayerKind of
// model/layer_kinds.h, or RegisterLayerCompanions for a kind made elsewhere).
// Callers reach them through the functions at the end of this file, which
// find the companions by the layer's kind.
//
// LayerCompanionsOf<T>() builds the companions of a class from the members
// it declares under the names below (non-virtual members; a class inherits
// those of its bases): a member the class does not have keeps the base's
// behaviour, given in each entry's comment. Each entry checks that the layer
// is a T (dynamic_cast) and otherwise gives the base's behaviour, so a layer
// whose class does not own its kind code never reaches another class's code.
#pragma once

#include <cstdio>
#include <typeinfo>

#include "core/layer_dialog_exchange.h"
#include "model/optics/layer_base.h"
#include "platform/menu.h"

// The model window's popup entries of a kind's own conversions.
struct LayerMenuCompanion {
  // AppendConvertMenu(menu): the entries; none in the base.
  void (*appendConvert)(LayerBase& layer, HMENU menu);
  // ConvertLayer(command): carries one out; non-zero when it was the kind's
  // (0 in the base).
  int (*convert)(LayerBase& layer, int command);
};

// The kind's own commands of its parameter dialog.
struct LayerDialogCompanion {
  // LayerDialogCommand(dialog, control, notification): non-zero when handled
  // (0 in the base); `dialog` is the layer's open dialog.
  int (*command)(LayerBase& layer, LayerDialogExchange& dialog, int control, int notification);
  // LoadReferenceOnOpen(): the dialog, when it next opens, loads the kind's
  // reference material from the material file last named (FilePath); 0 when
  // the kind has no reference (the base).
  int (*loadReferenceOnOpen)(LayerBase& layer);
  // LayerDialogExchangeAll(dialog): the kind's values exchanged in the
  // direction the dialog holds, for a kind whose class does not override
  // the base's slot (the dialog's bound items in the base).
  int (*exchangeAll)(LayerBase& layer, LayerDialogExchange& dialog);
  // LayerDialogInitDisplay(dialog): the dialog's first display, likewise
  // (the controls every layer dialog shares, then all values, in the base).
  int (*initDisplay)(LayerBase& layer, LayerDialogExchange& dialog);
};

// The kind's blocks of material, model and environment files.
struct LayerFileCompanion {
  // ReadMaterialBlock(keyword, stream): the block after a material file's
  // keyword line; 0 on failure (1 in the base).
  int (*readMaterialBlock)(LayerBase& layer, char* keyword, std::FILE* stream);
  // WriteMaterialBlock(stream): the keyword line and the block (nothing in
  // the base).
  void (*writeMaterialBlock)(LayerBase& layer, std::FILE* stream);
  // WriteModelBlock(stream): the block after the model file's layer line
  // (nothing in the base).
  void (*writeModelBlock)(LayerBase& layer, std::FILE* stream);
  // ReadModelBlockText(stream, line): reads the block; `line`, when not null,
  // is its first line already read (nothing in the base).
  void (*readModelBlockText)(LayerBase& layer, std::FILE* stream, const char* line);
  // ReadModelBlock(stream): ReadModelBlockText(stream, null) in the base.
  void (*readModelBlock)(LayerBase& layer, std::FILE* stream);
  // EnvExchange ... EnvExchange6: the layer's sections of the environment
  // file in the passes of its reader and writer (nothing in the base;
  // EnvExchange6 answers 0).
  void (*envExchange)(LayerBase& layer);
  void (*envExchange2)(LayerBase& layer);
  void (*envExchange3)(LayerBase& layer);
  void (*envExchange4)(LayerBase& layer);
  void (*envExchange5)(LayerBase& layer);
  int (*envExchange6)(LayerBase& layer);
};

struct LayerCompanions {
  LayerMenuCompanion menu;
  LayerDialogCompanion dialog;
  LayerFileCompanion file;
  // The class the companions were built for, and whether a layer is of it
  // (or of a class derived from it).
  const std::type_info* type;
  bool (*owns)(const LayerBase& layer);
};

// The companions of a kind whose class adds nothing to the base.
const LayerCompanions& BaseLayerCompanions();

namespace layer_companions_detail {

template <class T>
T* As(LayerBase& layer) {
  return dynamic_cast<T*>(&layer);
}

// An entry that calls T's member where T has one and the layer is a T, else
// the base's entry. One per member name; `call` is the member call on `t`.
#define ZOLTA_LAYER_COMPANION_ENTRY(part, entry, ret, params, args, call) \
  [] params -> ret {                                                      \
    if constexpr (requires(T * t) { call; }) {                            \
      if (T* t = As<T>(layer)) return call;                               \
    }                                                                     \
    return BaseLayerCompanions().part.entry args;                         \
  }

template <class T>
LayerCompanions Build() {
  LayerCompanions c{};
  c.type = &typeid(T);
  c.owns = [](const LayerBase& layer) { return dynamic_cast<const T*>(&layer) != nullptr; };
  c.menu.appendConvert =
      ZOLTA_LAYER_COMPANION_ENTRY(menu, appendConvert, void, (LayerBase & layer, HMENU menu),
                                  (layer, menu), t->AppendConvertMenu(menu));
  c.menu.convert = ZOLTA_LAYER_COMPANION_ENTRY(menu, convert, int, (LayerBase & layer, int command),
                                               (layer, command), t->ConvertLayer(command));
  c.dialog.command = ZOLTA_LAYER_COMPANION_ENTRY(
      dialog, command, int,
      (LayerBase & layer, LayerDialogExchange & dialog, int control, int notification),
      (layer, dialog, control, notification), t->LayerDialogCommand(dialog, control, notification));
  c.dialog.loadReferenceOnOpen = ZOLTA_LAYER_COMPANION_ENTRY(
      dialog, loadReferenceOnOpen, int, (LayerBase & layer), (layer), t->LoadReferenceOnOpen());
  c.dialog.exchangeAll = ZOLTA_LAYER_COMPANION_ENTRY(
      dialog, exchangeAll, int, (LayerBase & layer, LayerDialogExchange & dialog), (layer, dialog),
      t->LayerDialogExchangeAll(dialog));
  c.dialog.initDisplay = ZOLTA_LAYER_COMPANION_ENTRY(
      dialog, initDisplay, int, (LayerBase & layer, LayerDialogExchange & dialog), (layer, dialog),
      t->LayerDialogInitDisplay(dialog));
  c.file.readMaterialBlock = ZOLTA_LAYER_COMPANION_ENTRY(
      file, readMaterialBlock, int, (LayerBase & layer, char* keyword, std::FILE* stream),
      (layer, keyword, stream), t->ReadMaterialBlock(keyword, stream));
  c.file.writeMaterialBlock = ZOLTA_LAYER_COMPANION_ENTRY(
      file, writeMaterialBlock, void, (LayerBase & layer, std::FILE * stream), (layer, stream),
      t->WriteMaterialBlock(stream));
  c.file.writeModelBlock = ZOLTA_LAYER_COMPANION_ENTRY(file, writeModelBlock, void,
                                                       (LayerBase & layer, std::FILE * stream),
                                                       (layer, stream), t->WriteModelBlock(stream));
  c.file.readModelBlockText = ZOLTA_LAYER_COMPANION_ENTRY(
      file, readModelBlockText, void, (LayerBase & layer, std::FILE * stream, const char* line),
      (layer, stream, line), t->ReadModelBlockText(stream, line));
  // Without a ReadModelBlock of its own a class reads through its
  // ReadModelBlockText, as the base does.
  c.file.readModelBlock = [](LayerBase& layer, std::FILE* stream) {
    if constexpr (requires(T * t) { t->ReadModelBlock(stream); }) {
      if (T* t = As<T>(layer)) return t->ReadModelBlock(stream);
    }
    if constexpr (requires(T * t) { t->ReadModelBlockText(stream, nullptr); }) {
      if (T* t = As<T>(layer)) return t->ReadModelBlockText(stream, nullptr);
    }
    return BaseLayerCompanions().file.readModelBlock(layer, stream);
  };
  c.file.envExchange = ZOLTA_LAYER_COMPANION_ENTRY(file, envExchange, void, (LayerBase & layer),
                                                   (layer), t->EnvExchange());
  c.file.envExchange2 = ZOLTA_LAYER_COMPANION_ENTRY(file, envExchange2, void, (LayerBase & layer),
                                                    (layer), t->EnvExchange2());
  c.file.envExchange3 = ZOLTA_LAYER_COMPANION_ENTRY(file, envExchange3, void, (LayerBase & layer),
                                                    (layer), t->EnvExchange3());
  c.file.envExchange4 = ZOLTA_LAYER_COMPANION_ENTRY(file, envExchange4, void, (LayerBase & layer),
                                                    (layer), t->EnvExchange4());
  c.file.envExchange5 = ZOLTA_LAYER_COMPANION_ENTRY(file, envExchange5, void, (LayerBase & layer),
                                                    (layer), t->EnvExchange5());
  c.file.envExchange6 = ZOLTA_LAYER_COMPANION_ENTRY(file, envExchange6, int, (LayerBase & layer),
                                                    (layer), t->EnvExchange6());
  return c;
}

#undef ZOLTA_LAYER_COMPANION_ENTRY

}  // namespace layer_companions_detail

// The companions of class T (see the head of this file); one object per
// class, alive for the life of the program.
template <class T>
const LayerCompanions& LayerCompanionsOf() {
  static const LayerCompanions companions = layer_companions_detail::Build<T>();
  return companions;
}

// Registers the companions of a kind whose layers are made elsewhere (no
// maker in the kind table); RegisterLayerKind registers a kind's maker and
// companions together. A later registration of the kind replaces the
// earlier one as the kind's, but the earlier class still finds its own.
void RegisterLayerCompanions(int kind, const LayerCompanions& companions);

// Forgets every registered companion (LayerKinds_ResetForTests).
void LayerCompanions_ResetForTests();

// The companions of the layer's kind when the layer is of their class; else
// those registered (under any kind) for exactly the layer's class, so a class
// that shares its kind code with another still finds its own; else the
// base's.
const LayerCompanions& LayerCompanionsFor(const LayerBase& layer);

// ---- the calls, through the layer's kind -----------------------------------

inline void LayerAppendConvertMenu(LayerBase& layer, HMENU menu) {
  LayerCompanionsFor(layer).menu.appendConvert(layer, menu);
}
inline int LayerConvert(LayerBase& layer, int command) {
  return LayerCompanionsFor(layer).menu.convert(layer, command);
}
inline int LayerDialogCommandOf(LayerBase& layer, LayerDialogExchange& dialog, int control,
                                int notification) {
  return LayerCompanionsFor(layer).dialog.command(layer, dialog, control, notification);
}
inline int LayerLoadReferenceOnOpen(LayerBase& layer) {
  return LayerCompanionsFor(layer).dialog.loadReferenceOnOpen(layer);
}
inline int LayerReadMaterialBlock(LayerBase& layer, char* keyword, std::FILE* stream) {
  return LayerCompanionsFor(layer).file.readMaterialBlock(layer, keyword, stream);
}
inline void LayerWriteMaterialBlock(LayerBase& layer, std::FILE* stream) {
  LayerCompanionsFor(layer).file.writeMaterialBlock(layer, stream);
}
inline void LayerWriteModelBlock(LayerBase& layer, std::FILE* stream) {
  LayerCompanionsFor(layer).file.writeModelBlock(layer, stream);
}
inline void LayerReadModelBlockText(LayerBase& layer, std::FILE* stream, const char* line) {
  LayerCompanionsFor(layer).file.readModelBlockText(layer, stream, line);
}
inline void LayerReadModelBlock(LayerBase& layer, std::FILE* stream) {
  LayerCompanionsFor(layer).file.readModelBlock(layer, stream);
}
// Pass 1 ... 6 of the layer's environment-file sections; pass 6 answers.
int LayerEnvExchange(LayerBase& layer, int pass);

// ---- the popup entries every layer shares ----------------------------------

// "Convert to Simple Grade" (4061) for a convertible or coupled layer.
void AppendGradeMenu(LayerBase& layer, HMENU menu);
// The function-based (4063) and EMA-based (4064) grading entries.
void AppendGradeKindMenu(LayerBase& layer, HMENU menu);
// "Convert to EMA" (4066) for a convertible or coupled layer.
void AppendEmaMenu(LayerBase& layer, HMENU menu);
// "Build GenOsc layer from tabulated '%s'" (4094) for a layer with optical
// constants of its own.
void AppendBuildGenOscMenu(LayerBase& layer, HMENU menu);
// Builds a general oscillator layer from the layer: its optical constants
// saved as a table, which the new layer's dialog loads as its reference; 0
// when one was built, 2 when the question or the dialog was cancelled (the
// model as it was).
int BuildGenOscFromLayer(LayerBase& layer, int flags, int model, int layerIndex);
// "Add Uniaxial Anisotropy" (4081) and "Add Biaxial Anisotropy" (4082) for
// an isotropic convertible or coupled layer.
void AppendAnisotropyMenu(LayerBase& layer, HMENU menu);
