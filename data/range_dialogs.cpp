// The range dialogs: which one a set gets, by the kind of its data.
#include <algorithm>

#include "core/log.h"
#include "core/message_boxes.h"
#include "data/data_file.h"
#include "data/data_set.h"
#include "data/data_types.h"
#include "data/data_window.h"

int ShowExpDialog(int slot) {
  DataSet& set = ExpData[std::clamp(slot, 0, kDataSlots - 1)];
  DataTypes_CountPoints(1);
  if (set.savedMode != 0) {
    set.mode = set.savedMode;
    if (DataFile_Hooks().copyModesToGen != nullptr) DataFile_Hooks().copyModesToGen();
  }
  // The dialog templates of the three range dialogs are not built yet: the
  // run ends as after Cancel, with the settings unchanged.
  ShowErrorBoxS("The range selection dialog is not available yet");
  return -1;
}
