/*
 * Finds, for a layer, the set of functions that does its kind's menu, dialog and file work.
 * Registration enters a set in a table by kind code and in a list without duplicates; lookup tries
 * the table, then the list by exact class, then a base set that does next to nothing. Both hold
 * plain pointers, so a registered object must outlive its registration.
 */
#include "model/layer_companions.h"

#include <algorithm>
#include <vector>

#include "model/layer_dialog.h"
#include "model/optics/layer_kind_table.h"
#include "model/layer_kinds.h"

namespace {

LayerCompanions MakeBase() {
  LayerCompanions c{};
  c.type = &typeid(LayerBase);
  c.owns = [](const LayerBase&) { return true; };
  c.menu.appendConvert = [](LayerBase&, HMENU) {};
  c.menu.convert = [](LayerBase&, int) { return 0; };
  c.dialog.command = [](LayerBase&, LayerDialogExchange&, int, int) { return 0; };
  c.dialog.loadReferenceOnOpen = [](LayerBase&) { return 0; };
  c.dialog.exchangeAll = LayerDialogExchangeBound;
  c.dialog.initDisplay = LayerDialogInitShared;
  c.file.readMaterialBlock = [](LayerBase&, char*, std::FILE*) { return 1; };
  c.file.writeMaterialBlock = [](LayerBase&, std::FILE*) {};
  c.file.writeModelBlock = [](LayerBase&, std::FILE*) {};
  c.file.readModelBlockText = [](LayerBase&, std::FILE*, const char*) {};
  // Goes back through the lookup, so a kind that supplies only a text reader is still reached,
  // with a null line.
  c.file.readModelBlock = [](LayerBase& layer, std::FILE* stream) {
    LayerReadModelBlockText(layer, stream, nullptr);
  };
  c.file.envExchange = [](LayerBase&) {};
  c.file.envExchange2 = [](LayerBase&) {};
  c.file.envExchange3 = [](LayerBase&) {};
  c.file.envExchange4 = [](LayerBase&) {};
  c.file.envExchange5 = [](LayerBase&) {};
  c.file.envExchange6 = [](LayerBase&) { return 0; };
  return c;
}

const LayerCompanions* g_companions[kLayerKindMax + 1] = {};
// Every companion object ever registered, once each.
std::vector<const LayerCompanions*> g_registered;

}  // namespace

const LayerCompanions& BaseLayerCompanions() {
  static const LayerCompanions base = MakeBase();
  return base;
}

void RegisterLayerCompanions(int kind, const LayerCompanions& companions) {
  // kLayerKindMax itself is a valid kind; a code outside the range is dropped from the table and
  // the list alike.
  if (kind < 0 || kind > kLayerKindMax) return;
  g_companions[kind] = &companions;
  if (std::find(g_registered.begin(), g_registered.end(), &companions) == g_registered.end())
    g_registered.push_back(&companions);
}

const LayerCompanions& LayerCompanionsFor(const LayerBase& layer) {
  // Runs before the table is read, so a lookup needs no set-up call by its caller.
  LayerKinds_RegisterOwn();
  const LayerCompanions* c =
      layer.kind >= 0 && layer.kind <= kLayerKindMax ? g_companions[layer.kind] : nullptr;
  // The kind code alone does not decide, since two classes may share it; the layer must also be of
  // the class the set was built for.
  if (c != nullptr && c->owns(layer)) return *c;
  for (const LayerCompanions* r : g_registered)
    if (*r->type == typeid(layer)) return *r;
  return BaseLayerCompanions();
}

// Only pass 6 passes on the layer's answer; the other passes, and numbers outside 1 to 6, give 0.
int LayerEnvExchange(LayerBase& layer, int pass) {
  const LayerFileCompanion& f = LayerCompanionsFor(layer).file;
  switch (pass) {
    case 1: f.envExchange(layer); return 0;
    case 2: f.envExchange2(layer); return 0;
    case 3: f.envExchange3(layer); return 0;
    case 4: f.envExchange4(layer); return 0;
    case 5: f.envExchange5(layer); return 0;
    case 6: return f.envExchange6(layer);
    default: return 0;
  }
}

void LayerCompanions_ResetForTests() {
  for (const LayerCompanions*& c : g_companions) c = nullptr;
  g_registered.clear();
}
