// Loading the point list of an earlier DAS calibration from its ".bin".
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/str_utils.h"
#include "core/tab_stream.h"
#include "hardware/calibration/das_eq/cal_data_set.h"
#include "hardware/calibration/das_eq/cal_data_sets_append.h"
#include "hardware/calibration/das_eq/das_cal.h"

namespace {

// The whole list as table text for the diagnostic log.
std::string DasCalLoadListText(std::vector<CalDataSet>& list) {
  TabStreamOut_Class out;
  DasEqCDE_XchgList(list, out);
  std::string text;
  out.TabStream_TakeText(text);
  return text;
}

}  // namespace

int CalibDasEq_LoadData(const std::string& name, bool append, std::string* error) {
  std::vector<CalDataSet>& list = DasCalPoints();
  LogDiagnoseFlagS(
      StrPrintf("CalibDasEq_LoadData<%s>, doappend=%d, START", name.c_str(), append ? 1 : 0), 1);
  LogDiagnoseS("before load\n" + DasCalLoadListText(list));
  // The folder and base name of the given name, with ".bin".
  const std::filesystem::path given(name);
  std::filesystem::path bin = given;
  bin.replace_extension(".bin");
  const std::string path = bin.string();
  LogDiagnoseFlagS(StrPrintf("CalibDasEq_LoadData<%s>", path.c_str()), 1);
  TabStreamIn_Class in;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(bin, ec) || in.TabStreamIn_Open(path.c_str()) != 0) {
    *error = StrPrintf("Could not open file: <%s>", path.c_str());
    return -1;
  }
  // Read into a list of its own: a damaged file leaves the held list.
  std::vector<CalDataSet> read;
  const int r = DasEqCDE_XchgList(read, in);
  in.TabStreamIn_Close();
  if (r != 0) {
    *error = StrPrintf("Could not read file: <%s>", path.c_str());
    return -1;
  }
  if (append)
    CalDataSets_Append(list, read);
  else
    list = std::move(read);
  LogDiagnoseS("after load\n" + DasCalLoadListText(list));
  return 0;
}
