// Where the program's saves may go. Every save of a data, model, material or
// environment file (and every later writer of reports, correlation files,
// exchange files, graph exports and setups) opens its file here: the content
// goes to a temporary file that replaces the target only once it is whole
// (platform/atomic_file.h).
//
// A file named by a remote command is held to stricter rules than one the
// user chose, because the client may be another program or another machine:
// it must carry an extension of its kind, it is taken from the current folder
// when relative (platform::InCurrentFolder), and it is never written through
// a symbolic link. No save writes a pipe, a device or execute bits.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

enum class SaveKind {
  kData,         // experimental and generated data files
  kModel,        // model files
  kMaterial,     // material files (layer parameters or optical-constant tables)
  kEnvironment,  // environment files
  kReport,       // rich-text reports
  kCorrelation,  // fit results with the correlation matrix
  kGraphSetup,   // graph setup files
  kExchange,     // data exchange files for the other analysis program
  kGraphExport,  // the graph's data-point text file
  kMethod,       // measurement method files
};

// One row of the table of written file kinds.
struct SaveKindInfo {
  SaveKind kind;
  const char* name;            // for messages: "data", "model", ...
  const char* extensions[3];   // with the dot, compared without regard to case
  const char* commands;        // the remote commands that write it ("" none)
};

// The table, one row per kind, in the order of SaveKind.
const SaveKindInfo* SaveKindTable(int* count);
const SaveKindInfo& SaveKindOf(SaveKind kind);

// True when the file name ends in one of the kind's extensions.
bool SaveKindAccepts(SaveKind kind, const std::string& path);

// Opens the save of one file. While a remote command runs the name must end
// in one of the kind's extensions, a symbolic link is refused and a
// confinement in force (below) must allow the place; otherwise a link's
// final target is replaced. Null with error set to the text to show
// when the file is refused or cannot be made.
std::unique_ptr<platform::AtomicFile> OpenSave(const std::string& path, SaveKind kind,
                                               const char* mode, std::string& error);

// The file a remote command names: given in full it is used as given, a
// relative name is taken from the current folder.
std::string RemoteFilePath(const std::string& named);

// The writes of a client beyond this machine (or of another user of it,
// when the link listens beyond loopback): while one is in force, files that
// remote commands write go only under the program folder and the given
// folders, wherever their names point ("..", links and absolute names
// resolved first), and "currentdir" cannot leave them. The link holds one
// around each command of such a client, inside the interpreter lock.
class RemoteWriteConfinement {
 public:
  // folders: stored paths of the folders allowed besides the program folder.
  explicit RemoteWriteConfinement(const std::vector<std::string>& folders);
  ~RemoteWriteConfinement();
  RemoteWriteConfinement(const RemoteWriteConfinement&) = delete;
  RemoteWriteConfinement& operator=(const RemoteWriteConfinement&) = delete;
};

// True while a confinement is in force: the running command's client is
// one the command port's policy keeps from acting beyond its defaults.
bool RemoteClientConfined();

// True when a remote command may write at path (a file, or a folder it
// makes): always without a confinement; otherwise false with error set.
bool RemoteWriteAllowed(const std::string& path, std::string& error);
