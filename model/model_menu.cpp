/*
 * Fills a menu handle with the model commands and two lists of recent entries fetched through the
 * shell port. Each entry's command id is a fixed base plus its position in the list, so a handler
 * can recover the index by subtraction. An empty list adds neither its entries nor its separators
 * or pop-up.
 */
#include "model/model_menu.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/shell_port.h"
#include "model/model_services.h"
#include "platform/menu.h"

namespace {

// Twenty models take ids 4011 to 4030, right below the recent layers at 4031; a larger cap would
// make the two ranges overlap.
constexpr int kMaxRecent = 20;

std::vector<std::string> Recent(bool models) {
  std::vector<std::string> list =
      ports::Shell().Recent(models ? RecentKind::kModels : RecentKind::kLayers);
  if (list.size() > kMaxRecent) list.resize(kMaxRecent);
  return list;
}

}  // namespace

void ModelMenuBuild(HMENU menu) {
  using namespace platform;
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 4000, "&Open Model");
  AppendMenu(file, MF_STRING, 4001, "&Save Model");
  AppendMenu(file, MF_STRING, 4002, "&Comment Model");
  AppendMenu(file, MF_STRING, 4003, "Copy to C&lipboard");
  const std::vector<std::string> models = Recent(true);
  if (!models.empty()) {
    AppendMenu(file, MF_SEPARATOR, 0, "");
    for (std::size_t i = 0; i < models.size(); ++i) {
      char text[1100];
      // Only nine entries get a digit as access key: "&10" would underline just the 1 and clash
      // with the first entry.
      if (i < 9) {
        std::snprintf(text, sizeof text, "&%d %s", static_cast<int>(i + 1), models[i].c_str());
      } else {
        std::snprintf(text, sizeof text, "%s", models[i].c_str());
      }
      AppendMenu(file, MF_STRING, 4011 + i, text);
    }
    AppendMenu(file, MF_SEPARATOR, 0, "");
  }
  AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(file), "&File");
  AppendMenu(menu, MF_STRING, 4004, "&AddLayer");
  const std::vector<std::string> layers = Recent(false);
  if (!layers.empty()) {
    HMENU recent = CreatePopupMenu();
    for (std::size_t i = 0; i < layers.size(); ++i) AppendMenu(recent, MF_STRING, 4031 + i, layers[i]);
    AppendMenu(menu, MF_POPUP, reinterpret_cast<std::uintptr_t>(recent), "&Recent Layers");
  }
  AppendMenu(menu, MF_STRING, 4005, "&DeleteMod");
  AppendMenu(menu, MF_STRING, 4006, "&Superlattice");
  AppendMenu(menu, MF_STRING, 4007, "&Growth");
  AppendMenu(menu, MF_STRING, 4008, "S&elect");
  AppendMenu(menu, MF_STRING, 4009, "&Options");
  AppendMenu(menu, MF_STRING, 4010, "A&ngles");
}
