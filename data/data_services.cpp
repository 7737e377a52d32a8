/*
 * Fills the range and group-count entries of the data-file hooks, keeping the entries already
 * there.
 */
#include "data/data_services.h"

#include "data/data_file.h"
#include "data/data_info.h"
#include "data/range_settings.h"

void DataServices_Register() {
  DataFileHooks hooks = DataFile_Hooks();
  hooks.reapplyRange = [] { ExpRangeSelect(0, 0); };
  hooks.countGroups = DataSet_CountGroups;
  DataFile_SetHooks(hooks);
}
