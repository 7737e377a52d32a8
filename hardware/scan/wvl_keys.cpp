#include "hardware/scan/wvl_keys.h"

#include <cstdio>

#include "shell/cmd/dde_args.h"

int WvlKeysParse(const std::string& text, double* start, double* end, double* step, double* list, int count) {
  int found = 0;
  if (start != nullptr && ArgGetDouble(text, *start, "wvlstart=")) ++found;
  if (end != nullptr && ArgGetDouble(text, *end, "wvlend=")) ++found;
  if (step != nullptr && ArgGetDouble(text, *step, "wvlby=")) ++found;
  for (int i = 0; list != nullptr && i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "wvl%d=", i + 1);
    if (ArgGetDouble(text, list[i], key)) ++found;
  }
  return found;
}
