// A measurement method file (".wmm") as a client's scan reaches it: the
// input is written as input.wmm in the current folder and opened by
// "spectroscan(opensettings=input)"'s argument reading, which reads it
// into the method record and makes it the live settings; then the whole
// file is read again with every key (as the default method is), the
// summaries and method lines are written from what was read, and the live
// settings are saved back into a method file. The generator, the
// monochromator (two gratings), the records and the live settings are at
// their defaults before each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "core/remote_state.h"
#include "core/spectral_units.h"
#include "fuzz/fuzz_home.h"
#include "hardware/measurement/procedures/meas_method.h"
#include "hardware/measurement/procedures/scan_args.h"
#include "hardware/measurement/procedures/scan_summary.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/sync.h"

namespace {

void RunRemote(const std::string& args) {
  DDE_mode = 1;
  DDE_ArgsCase = args;
  DDE_Args = args;
  for (char& c : DDE_Args) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  DDE_Return = "OK";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::string folder;
  if (folder.empty()) {
    // Boxes (a refused or unreadable file) are answered on this thread,
    // headless.
    platform::SetUiThread(std::this_thread::get_id());
    folder = fuzz::Folder("work");
    platform::SetCurrentFolder(folder);
  }
  const auto mono = std::make_unique<Mono_Class>();
  mono->nGratings = 2;
  mono->GratingSwitch[0][0] = 2000, mono->GratingSwitch[0][1] = 8000;
  mono->GratingSwitch[1][0] = 8000, mono->GratingSwitch[1][1] = 20000;
  mono->GratingScanOrder[0] = 0, mono->GratingScanOrder[1] = 1;
  std::FILE* in = fuzz::InputFile(folder, data, size);
  if (in == nullptr) return 0;
  std::fclose(in);
  const std::string path = folder + "/input.wmm";
  std::rename((folder + "/block.txt").c_str(), path.c_str());
  std::remove((folder + "/saved.wmm").c_str());
  platform::ProfileFlushCache();
  SpectralUnitsReset();
  ResetCurrentPsg();
  MeasMethod_ResetForTests();
  CurMono = mono.get();

  RunRemote("opensettings=input, savesettings=saved");
  ScanParseArgs(0);
  DDE_mode = 0;

  MeasMethod record;
  record.ReportErrors = 0;
  MeasMethod_Open(record, path, kMethodDrux | kMethodRT | kMethodAllKeys);
  std::string text;
  MeasMethod_DruxSummaryText(record, text);
  MeasMethod_RTSummaryText(record, text);
  MeasMethod_DruxMethodLine(record, text, nullptr);
  MeasMethod_RTMethodLine(record, text, nullptr);
  MeasMethod_Apply(record, kMethodDrux | kMethodRT);
  MeasMethod_DruxSummaryCurrent(text);
  MeasMethod_Capture(record, kMethodDrux | kMethodRT);
  MeasMethod_Save(record, path, kMethodDrux | kMethodRT | kMethodAllKeys);
  CurMono = nullptr;
  return 0;
}
