// The environment file (".env"): the whole working state in one binary
// file. EnvLoadSave writes or reads the header, the base sections, the page
// section and the optional blocks in one walk for both directions (the
// primitives of data/env_file.h).
//
// A load first keeps a snapshot of the working state in memory; when the
// file turns out to be damaged or cut short where the format does not allow
// an end, the snapshot is read back, so the program keeps the state it had
// before the load. A file that ends where an older writer stopped (before
// the page section or before an optional block's begin markers) is a
// complete older file and loads without a message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr double kEnvVersion = 3.698;
constexpr std::uint32_t kEnvMagicA5 = 0xa55a5aa5u;
constexpr std::uint32_t kEnvMagicA6 = 0xa55a5aa6u;
constexpr std::uint32_t kEnvMagic5A = 0xa55a5a5au;
constexpr std::uint32_t kEnvMagic58 = 0xa55a5a58u;
constexpr std::uint32_t kEnvMagic7A = 0xa57a5a58u;
constexpr std::uint32_t kEnvMagic5B = 0xa55b5a5au;
constexpr std::uint32_t kEnvMagicC5 = 0xc57a5a58u;

// The pieces of the state whose owners are not built yet: exchanged as their
// bytes are defined, kept, and written back unchanged.
struct EnvKeptState {
  std::int32_t windows[36] = {};   // main maximised, then x, y, w, h, shown of seven windows
  std::int32_t activeWindow = 2;
  char graphFont[40] = "Arial";
  // The models' fit switches (their owner keeps none yet).
  std::int32_t modelFitEnabled[50] = {1};
  char userNames[2][50] = {"User1", "User2"};
  std::int32_t pageSetting = 0;
  // The repeated-fit analysis's record of block 43 while its owner is not
  // registered: the run count, the 100 bytes of settings that follow a
  // positive one, and the layer selection.
  std::int32_t repeatedFitCount = 0;
  std::uint8_t repeatedFitSettings[100] = {};
  std::vector<std::int32_t> repeatedFitLayers;
  // The uniqueness study's record of block 43 and the MSE surface study's
  // of block 47 (its run count and the 100 bytes after a positive one),
  // kept likewise.
  std::int32_t studyCount = 0;
  std::int32_t studyInts[5] = {};
  double studyDoubles[2] = {};
  std::int32_t mseSurfaceCount = 0;
  std::uint8_t mseSurfaceSettings[100] = {};
};
extern EnvKeptState EnvKept;

// What the environment file needs of the shell's windows, title and recent
// list; the shell registers its own at start-up (shell/env_gen_link). The
// default keeps the layout last read and writes it back, names nothing and
// lists nothing, and says so in the log once.
class EnvShellLink {
 public:
  virtual ~EnvShellLink() = default;
  // Writing: the layout of the main, model, graph, generated-data,
  // experimental-data, fit and hardware windows in file order (the main
  // window's maximised flag, then x, y, width, height, shown of each) and
  // the active window kind; false when there is none to give.
  virtual bool GetLayout(std::int32_t windows[36], std::int32_t* active);
  // Reading: the windows are placed; unless a remote command runs they are
  // shown as the file says.
  virtual void SetLayout(const std::int32_t windows[36], bool remote);
  // The active window kind, activated after writing and after reading.
  virtual void Activate(int kind);
  // The main window's title shows the environment name (empty: none).
  virtual void ShowName(const std::string& name);
};
void SetEnvShellLink(EnvShellLink* link);  // null puts the default back
EnvShellLink& EnvShell();

// The current environment name (the file last loaded or saved), shown in the
// main window title.
extern std::string EnvCurrentName;

// direction 1 writes, 0 reads. name: the file (a remote command passes its
// argument text; null with sameFile uses EnvCurrentName). force accepts a
// version mismatch. Returns 0 when the whole exchange succeeded.
int EnvLoadSave(int direction, int sameFile, const char* name, int force, int noRecent);

// The remote commands.
void DDE_EnvLoad();       // "loadenv", "envopen"
void DDE_EnvForceLoad();  // "forceloadenv"
void DDE_EnvSave();       // "saveenv", "envsave"

// Forgets the kept state and the current name (tests).
void EnvFile_ResetForTests();
