#include "core/save_targets.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core/remote_state.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

namespace {

// The kinds of file the program writes and the commands that write them.
// Kinds without a command are written from the menus only; their rows keep
// the extensions in one place for when a command reaches them.
const SaveKindInfo kSaveKinds[] = {
    {SaveKind::kData,
     "data",
     {".dat", ".bdt", nullptr},
     "expsave, expsaveselected, expsavelog, expsaveselectedlog, gensave"},
    {SaveKind::kModel, "model", {".mod", nullptr, nullptr}, "modelsave"},
    {SaveKind::kMaterial, "material", {".mat", nullptr, nullptr}, "layersave, optconstsave"},
    {SaveKind::kEnvironment, "environment", {".env", nullptr, nullptr}, "envsave, saveenv"},
    {SaveKind::kReport, "report", {".rtf", nullptr, nullptr}, "rtfsave"},
    // A tab-separated text; its writer names no extension of its own.
    {SaveKind::kCorrelation, "correlation", {".txt", nullptr, nullptr}, "correlationmatrix"},
    {SaveKind::kGraphSetup, "graph setup", {".wgs", nullptr, nullptr}, "graphsetupsave"},
    {SaveKind::kExchange, "exchange", {".se", ".ise", nullptr}, ""},
    {SaveKind::kGraphExport, "graph export", {".txt", nullptr, nullptr}, ""},
    // Named by the remote scan options "opensettings=" and "savesettings=".
    {SaveKind::kMethod, "method", {".wmm", nullptr, nullptr}, ""},
};

bool EndsWithNoCase(const std::string& text, const char* end) {
  const std::size_t n = std::strlen(end);
  return text.size() > n && ::strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

std::string ExtensionList(const SaveKindInfo& info) {
  std::string list;
  for (const char* e : info.extensions) {
    if (e == nullptr) break;
    if (!list.empty()) list += " or ";
    list += e;
  }
  return list;
}

// The confinement in force: the allowed folders, resolved, each ending in
// '/'; none while no confinement holds.
std::mutex g_confinement_mu;
std::optional<std::vector<std::string>> g_confinement;

// The path with ".." and the links of its existing part resolved.
std::string Resolved(const std::string& stored) {
  std::error_code ec;
  const std::filesystem::path full =
      std::filesystem::absolute(platform::ResolvePath(stored), ec).lexically_normal();
  if (ec) return {};
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(full, ec);
  return ec ? std::string() : canonical.string();
}

}  // namespace

const SaveKindInfo* SaveKindTable(int* count) {
  if (count != nullptr) *count = static_cast<int>(sizeof kSaveKinds / sizeof kSaveKinds[0]);
  return kSaveKinds;
}

const SaveKindInfo& SaveKindOf(SaveKind kind) {
  for (const SaveKindInfo& info : kSaveKinds)
    if (info.kind == kind) return info;
  return kSaveKinds[0];
}

bool SaveKindAccepts(SaveKind kind, const std::string& path) {
  const SaveKindInfo& info = SaveKindOf(kind);
  // The name part only: a dot in a folder name is no extension.
  const std::size_t sep = path.find_last_of("\\/");
  const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  for (const char* e : info.extensions)
    if (e != nullptr && EndsWithNoCase(name, e)) return true;
  return false;
}

std::unique_ptr<platform::AtomicFile> OpenSave(const std::string& path, SaveKind kind,
                                               const char* mode, std::string& error) {
  const bool remote = DDE_mode.load() != 0;
  if (remote && !SaveKindAccepts(kind, path)) {
    const SaveKindInfo& info = SaveKindOf(kind);
    error = "Will not write <" + path + ">: a " + info.name + " file must end in " +
            ExtensionList(info) + ".";
    return nullptr;
  }
  if (remote && !RemoteWriteAllowed(path, error)) return nullptr;
  return platform::AtomicFile::Create(
      path, mode, remote ? platform::AtomicFile::Links::kRefuse : platform::AtomicFile::Links::kFollow,
      error);
}

std::string RemoteFilePath(const std::string& named) { return platform::InCurrentFolder(named); }

RemoteWriteConfinement::RemoteWriteConfinement(const std::vector<std::string>& folders) {
  std::vector<std::string> allowed;
  std::vector<std::string> named = folders;
  named.insert(named.begin(), platform::ProgramFolder());
  for (const std::string& folder : named) {
    std::string resolved = Resolved(folder);
    if (resolved.empty()) continue;
    if (resolved.back() != '/') resolved += '/';
    allowed.push_back(resolved);
  }
  std::lock_guard<std::mutex> lock(g_confinement_mu);
  g_confinement = std::move(allowed);
}

RemoteWriteConfinement::~RemoteWriteConfinement() {
  std::lock_guard<std::mutex> lock(g_confinement_mu);
  g_confinement.reset();
}

bool RemoteClientConfined() {
  std::lock_guard<std::mutex> lock(g_confinement_mu);
  return g_confinement.has_value();
}

bool RemoteWriteAllowed(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lock(g_confinement_mu);
  if (!g_confinement) return true;
  const std::string resolved = Resolved(path) + "/";
  for (const std::string& folder : *g_confinement)
    if (resolved.compare(0, folder.size(), folder) == 0) return true;
  error = "Will not write <" + path +
          ">: a client beyond this machine writes only under the program folder and the folders "
          "of TCPWriteFolders in section [DRUX] of zolta.cnf.";
  return false;
}
