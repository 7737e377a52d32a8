// The real executable on a display: under a virtual X server it shows its
// main window, and the close message ends it as a close request does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "tests/shell/remote_harness.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

// Starts argv[0] (found on the path) in a process group of its own, with
// this process's environment less the variables `unset` and with `set`
// ("NAME=value") added; the descriptor `close_fd` (when not -1) closed in
// it. Spawned, not forked: a fork copied the whole mapping of this
// sanitized process only for the child to replace it at once. The child's
// id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& unset,
            const std::vector<std::string>& set, int close_fd = -1) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& s : set) dropped = dropped || s.substr(0, s.find('=')) == name;
    for (const std::string& u : unset) dropped = dropped || u == name;
    if (!dropped) environment.push_back(entry);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pixels of an 8-bit RGB or RGBA PNG without interlacing (what the
// program and pdftoppm write), as 0xrrggbb; empty when the file is another
// kind or damaged.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

std::uint32_t BigEndian32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

Pixels ReadPng(const std::string& file) {
  const std::string png = zt::ReadFileBytes(file);
  if (png.size() < 33 || png.compare(1, 3, "PNG") != 0) return {};
  const std::uint32_t w = BigEndian32(png, 16), h = BigEndian32(png, 20);
  const int depth = png[24], kind = png[25], interlace = png[28];
  if (depth != 8 || (kind != 2 && kind != 6) || interlace != 0 || w == 0 || h == 0 || w > 20000 ||
      h > 20000)
    return {};
  std::string packed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian32(png, at);
    if (length > png.size() - at - 12) return {};
    if (png.compare(at + 4, 4, "IDAT") == 0) packed += png.substr(at + 8, length);
    at += 12 + length;
  }
  const std::size_t bpp = kind == 2 ? 3 : 4, stride = w * bpp;
  std::vector<unsigned char> raw((stride + 1) * h);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) !=
          Z_OK ||
      size != raw.size())
    return {};
  // Undo each row's filter in place (the row above already undone).
  for (std::size_t y = 0; y < h; ++y) {
    unsigned char* row = &raw[y * (stride + 1) + 1];
    const unsigned char* up = y > 0 ? row - stride - 1 : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0,
                c = up && i >= bpp ? up[i - bpp] : 0;
      int add = 0;
      switch (row[-1]) {
        case 1: add = a; break;
        case 2: add = b; break;
        case 3: add = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      row[i] = static_cast<unsigned char>(row[i] + add);
    }
  }
  Pixels out{static_cast<int>(w), static_cast<int>(h), {}};
  out.rgb.reserve(static_cast<std::size_t>(w) * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const unsigned char* p = &raw[y * (stride + 1) + 1 + x * bpp];
      out.rgb.push_back(std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
    }
  return out;
}

// A rectangle of the screen.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

// The pixels of a box of the screen as the virtual server keeps it in its
// folder (an XWD image of 32-bit pixels), row by row as 0xrrggbb; empty when
// the file is of another kind or the box is not all on the screen. Only the
// header and the box's rows are read: the tests look at the screen ten times
// a second, and the whole screen is megabytes.
std::vector<std::uint32_t> Cut(const std::string& folder, const Box& b) {
  const int fd = ::open((folder + "/Xvfb_screen0").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  std::string x(100, '\0');
  if (::fstat(fd, &st) != 0 || st.st_size < 100 ||
      ::pread(fd, x.data(), x.size(), 0) != static_cast<ssize_t>(x.size()))
    return {};
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const std::uint32_t header = BigEndian32(x, 0), width = BigEndian32(x, 16),
                      height = BigEndian32(x, 20), bits = BigEndian32(x, 44),
                      line = BigEndian32(x, 48), colours = BigEndian32(x, 76);
  const bool lsb_first = BigEndian32(x, 28) == 0;
  const std::uint32_t masks[3] = {BigEndian32(x, 56), BigEndian32(x, 60), BigEndian32(x, 64)};
  const std::size_t start = std::size_t{header} + std::size_t{colours} * 12;
  if (bits != 32 || line < width * 4 || size < start + std::size_t{line} * height || b.x < 0 ||
      b.y < 0 || b.width <= 0 || b.height <= 0 ||
      static_cast<std::uint32_t>(b.x + b.width) > width ||
      static_cast<std::uint32_t>(b.y + b.height) > height)
    return {};
  std::vector<std::uint32_t> out;
  out.reserve(static_cast<std::size_t>(b.width) * b.height);
  std::string row(static_cast<std::size_t>(b.width) * 4, '\0');
  for (int y = b.y; y < b.y + b.height; ++y) {
    const std::size_t at =
        start + static_cast<std::size_t>(y) * line + static_cast<std::size_t>(b.x) * 4;
    if (::pread(fd, row.data(), row.size(), static_cast<off_t>(at)) !=
        static_cast<ssize_t>(row.size()))
      return {};
    for (std::size_t i = 0; i < row.size(); i += 4) {
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k)
        v |= std::uint32_t{static_cast<unsigned char>(row[i + k])}
             << (lsb_first ? 8 * k : 24 - 8 * k);
      std::uint32_t rgb = 0;
      for (std::uint32_t mask : masks)
        rgb = rgb << 8 | ((v & mask) >> (mask == 0 ? 0 : __builtin_ctz(mask)) & 0xFF);
      out.push_back(rgb);
    }
  }
  return out;
}

bool Dark(std::uint32_t rgb) { return (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF) < 384; }

// Where the smaller profile (dark pixels per column or row) fits best into
// the larger one: the shift with the largest overlap.
int BestShift(const std::vector<int>& large, const std::vector<int>& small) {
  int best = 0;
  long best_score = -1;
  for (std::size_t s = 0; s + small.size() <= large.size(); ++s) {
    long score = 0;
    for (std::size_t i = 0; i < small.size(); ++i) score += long{large[s + i]} * small[i];
    if (score > best_score) best_score = score, best = static_cast<int>(s);
  }
  return best;
}

// The share of the page's pixels that no pixel of the printed sheet within
// one pixel matches (each channel within 96), with the page found on the
// sheet by its dark-pixel profiles; 1 when the page does not fit the sheet.
double UnmatchedShare(const Pixels& sheet, const Pixels& page) {
  if (page.width == 0 || page.width > sheet.width || page.height > sheet.height) return 1;
  std::vector<int> sheet_cols(sheet.width), sheet_rows(sheet.height), page_cols(page.width),
      page_rows(page.height);
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x)
      if (Dark(sheet.at(x, y))) ++sheet_cols[x], ++sheet_rows[y];
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (Dark(page.at(x, y))) ++page_cols[x], ++page_rows[y];
  const int ox = BestShift(sheet_cols, page_cols), oy = BestShift(sheet_rows, page_rows);
  auto close = [](std::uint32_t p, std::uint32_t q) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int(p >> s & 0xFF) - int(q >> s & 0xFF)) > 96) return false;
    return true;
  };
  long unmatched = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy)
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
          const int sx = x + ox + dx, sy = y + oy + dy;
          matched = sx >= 0 && sy >= 0 && sx < sheet.width && sy < sheet.height &&
                    close(sheet.at(sx, sy), page.at(x, y));
        }
      unmatched += !matched;
    }
  return double(unmatched) / (double(page.width) * page.height);
}

// A sanitizer report of the program with function and source line added to
// each frame the runtime left as module and offset ("#1 0x4e0525
// (/path/zolta+0x4e0525)"): the program runs with the runtime's own
// symbolizer off (see DisplayRun::Start), as it only ever started it to
// match the leaks of the desktop libraries against their module names, at
// the cost of loading the whole program's symbols at every exit. Lines of
// any other kind pass unchanged.
std::string Symbolized(const std::string& text) {
  struct Frame {
    std::size_t begin, end;  // the line, without its line end
    std::string number, address, module, offset;
  };
  std::vector<Frame> frames;
  std::string queries;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::size_t hash = line.find('#'), open = line.find(" (", hash),
                      plus = line.find("+0x", open), close = line.find(')', plus);
    const std::size_t space = line.find(' ', hash), after = line.find(' ', space + 1);
    // "#<n> 0x<address>  (<module>+0x<offset>)": blanks only between the
    // address and the module
    if (hash != std::string::npos && line.find_first_not_of(' ') == hash &&
        space != std::string::npos && line.compare(space, 3, " 0x") == 0 &&
        open != std::string::npos && plus != std::string::npos && close != std::string::npos &&
        line.find_first_not_of(' ', after) == open + 1) {
      Frame f{at,
              end,
              line.substr(hash, space - hash),
              line.substr(space + 1, after - space - 1),
              line.substr(open + 2, plus - open - 2),
              line.substr(plus + 1, close - plus - 1)};
      if (f.module.find('"') == std::string::npos && f.module.find('\n') == std::string::npos) {
        queries += "CODE \"" + f.module + "\" " + f.offset + "\n";
        frames.push_back(f);
      }
    }
    at = end + 1;
  }
  if (frames.empty()) return text;
  const char* tool = std::getenv("ASAN_SYMBOLIZER_PATH");
  const zt::ToolResult names =
      zt::RunTool(zt::ShellQuote(tool != nullptr && *tool != '\0' ? tool : "llvm-symbolizer") +
                      " --inlining=true --demangle",
                  queries);
  // One block per frame: (function, file:line:column) pairs, innermost
  // first, each block ended by an empty line.
  std::vector<std::vector<std::pair<std::string, std::string>>> blocks(1);
  for (std::size_t at = 0; at < names.out.size() && blocks.size() <= frames.size();) {
    std::size_t end = names.out.find('\n', at);
    if (end == std::string::npos) end = names.out.size();
    std::string function = names.out.substr(at, end - at);
    at = end + 1;
    if (function.empty()) {
      blocks.emplace_back();
      continue;
    }
    end = names.out.find('\n', at);
    if (end == std::string::npos) end = names.out.size();
    blocks.back().emplace_back(function, names.out.substr(at, end - at));
    at = end + 1;
  }
  std::string out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    out.append(text, from, f.begin - from);
    from = f.end;
    const std::string indent(text.find('#', f.begin) - f.begin, ' ');
    std::string lines;
    if (i < blocks.size())
      for (const auto& [function, where] : blocks[i]) {
        if (function == "??") break;
        if (!lines.empty()) lines += '\n';
        lines += indent + f.number + " " + f.address + " in " + function + " " +
                 (where.compare(0, 2, "??") == 0 ? "(" + f.module + "+" + f.offset + ")" : where);
      }
    out += lines.empty() ? text.substr(f.begin, f.end - f.begin) : lines;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Waits (bounded) for a child to end; ends it by force when it does not.
void Reap(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// An authority file whose one cookie holds for any display number (the
// wildcard family), so it can be written before the server has chosen its
// number: the server admits only clients that present it.
bool WriteAuthority(const std::string& path) {
  std::string cookie(16, '\0');
  std::FILE* random = std::fopen("/dev/urandom", "rb");
  if (random == nullptr) return false;
  const bool got = std::fread(cookie.data(), 1, cookie.size(), random) == cookie.size();
  std::fclose(random);
  if (!got) return false;
  auto field = [](const std::string& bytes) {
    return std::string{static_cast<char>(bytes.size() >> 8),
                       static_cast<char>(bytes.size() & 0xff)} +
           bytes;
  };
  zt::WriteFileBytes(path, std::string("\xff\xff") + field("") + field("") +
                               field("MIT-MAGIC-COOKIE-1") + field(cookie));
  return true;
}

// How the window tree lists an open pop-up menu: untitled, of the program's
// class.
const char* const kMenuWindow = "\"zolta\": (\"zolta\" \"zolta\")";

// The executable on a virtual X server of its own. The server chooses a
// free display number itself and reports it only once it accepts
// connections (-displayfd), so two runs never share a number and a test
// never talks to another run's server. Server and program each run in a
// process group of their own, ended by the test when it does not end them.
struct DisplayRun {
  pid_t server = -1;
  pid_t pid = -1;       // the program
  bool ended = false;   // the test has waited for the program
  std::string display;  // "<display> <authority file>"
  // Where the server keeps its screen as a file (empty: it does not).
  std::string screen_folder;
  ~DisplayRun() { Stop(); }
  // Where the program's standard error goes (see Start).
  std::string errors;
  void StopProgram() {
    if (pid > 0 && !ended) {
      ::kill(-pid, SIGTERM);
      Reap(pid);
    }
    pid = -1;
    ended = false;
    if (!errors.empty()) {
      const std::string text = zt::ReadFileBytes(errors);
      if (!text.empty()) std::fprintf(stderr, "%s", Symbolized(text).c_str());
      errors.clear();
    }
  }
  void Stop() {
    StopProgram();
    if (server > 0) {
      ::kill(-server, SIGTERM);
      Reap(server);
    }
    server = -1;
    display.clear();
  }
  // Starts the server; its display, or empty when it did not start.
  std::string StartServer(const std::string& authority) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const std::string fd = std::to_string(fds[1]);
    // -noreset: a server left by its last client resets itself, and a
    // client that connects meanwhile (the program, while the test's tools
    // come and go looking for its window) is refused.
    // The program draws without OpenGL: without GLX the server does not
    // load a software renderer at each start.
    std::vector<std::string> argv{"Xvfb",         "-displayfd", fd,    "-auth",   authority,
                                  "-noreset",     "-nolisten",  "tcp", "-screen", "0",
                                  "1280x1024x24", "-extension", "GLX"};
    // The screen's pixels in a file the test reads (an XWD image).
    if (!screen_folder.empty()) argv.insert(argv.end(), {"-fbdir", screen_folder});
    server = Spawn(argv, {}, {}, fds[0]);
    ::close(fds[1]);
    std::string number;
    char c = 0;
    // The server writes its number and a newline once it is ready; the
    // pipe ends early when it could not start (a minute at the most).
    pollfd ready{fds[0], POLLIN, 0};
    while (server > 0 && ::poll(&ready, 1, 60000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    ::close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return ":" + number;
  }
  // Starts the server (once) and the program, its standard output in the
  // file `out`.
  void Start(const zt::TestHome& home, int port, const std::string& arguments,
             const std::string& out) {
    const std::string authority = home.file("Xauthority");
    if (display.empty()) {
      if (!WriteAuthority(authority)) return;
      const std::string server_name = StartServer(authority);
      if (server_name.empty()) return;
      display = server_name + " " + authority;
    }
    const std::string name = display.substr(0, display.find(' '));
    // Standard error to a file, shown when the program ends, its sanitizer
    // frames symbolized (Symbolized). On a display the desktop libraries
    // leave memory the leak check matches against their module names in
    // the suppressions; with symbolize=1 the runtime starts a symbolizer
    // just to look at the first frame of each such leak, and so loaded the
    // whole program's symbols at each exit. Every check stays on; only the
    // names come later.
    errors = out + ".err";
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string lsan_options =
        (lsan != nullptr && *lsan != '\0' ? std::string(lsan) + ":" : "") + "symbolize=0";
    const std::string command = "exec " + zt::ShellQuote(zt::ExePath()) +
                                " TCPPORT=" + std::to_string(port) + arguments + " >" +
                                zt::ShellQuote(out) + " 2>" + zt::ShellQuote(errors);
    // Only the variables of this run name a display.
    pid = Spawn({"sh", "-c", command}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                {"ZOLTA_HOME=" + home.path(), "DISPLAY=" + name, "XAUTHORITY=" + authority,
                 "LSAN_OPTIONS=" + lsan_options});
  }
  // A tool run on the display.
  zt::ToolResult Tool(const std::string& command) const {
    const std::size_t space = display.find(' ');
    if (space == std::string::npos) return {};
    return zt::RunTool("DISPLAY=" + zt::ShellQuote(display.substr(0, space)) +
                       " XAUTHORITY=" + zt::ShellQuote(display.substr(space + 1)) + " " + command);
  }
  // Starts the program on a free port and waits for its ready line and its
  // main window; the port, or 0 when either did not come. Another run may
  // take the port between its choice and the program's start: the ready
  // line says so, and the program is started again on another port.
  int Shown(const zt::TestHome& home, const std::string& arguments = "") {
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int port = zt::FreeCommandPort();
      if (port <= 0) return 0;
      const std::string out = home.file("out" + std::to_string(attempt) + ".txt");
      Start(home, port, arguments, out);
      if (pid <= 0) return 0;
      std::string ready;
      for (int i = 0; i < 600 && ready.find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ready = zt::ReadFileBytes(out);
      }
      if (zt::ListensOn(ready, port))
        return WindowShown("\"D.R.U.X. for Windows, Port #" + std::to_string(port) + "\"") ? port
                                                                                           : 0;
      StopProgram();
      std::remove(home.file("current.log").c_str());  // the next run's log starts afresh
      if (ready.find(" ready: ") == std::string::npos) return 0;  // not a lost port
    }
    return 0;
  }
  // The tool's output once it holds the text (the last output after 30 s).
  std::string ToolUntil(const std::string& command, const std::string& text) const {
    std::string out;
    for (int i = 0; i < 300; ++i) {
      out = Tool(command).out;
      if (out.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out;
  }
  // Opens a menu with the keys `open`, waits for it, chooses in it with the
  // keys `choose` and waits until it is gone; false when it did not come or
  // stayed. (A closed pop-up's window is destroyed, not kept hidden.)
  bool InMenu(const std::string& open, const std::string& choose) const {
    return Tool("xdotool key " + open).status == 0 && WindowShown(kMenuWindow) &&
           Tool("xdotool key " + choose).status == 0 && WindowShown(kMenuWindow, false);
  }
  // Waits (bounded) until a window of the given quoted title is shown, or
  // with shown false until none is.
  bool WindowShown(const std::string& quoted_title, bool shown = true) const {
    for (int i = 0; i < 600; ++i) {
      const zt::ToolResult tree = Tool("xwininfo -root -tree");
      if (tree.status == 0 && (tree.out.find(quoted_title) != std::string::npos) == shown)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// With a display the program shows its main window: started under a
// virtual X server, the window appears, and the remote "exit" closes it
// through the close message (asking nothing), the settings written.
TEST(ZoltaExecutable, OnADisplayShowsItsMainWindowAndClosesOnTheCloseMessage) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  zt::TestHome home;
  DisplayRun run;
  const int port = run.Shown(home);
  ASSERT_GT(port, 0) << "no main window on display " << run.display;

  platform::net::Socket client = platform::net::Connect("127.0.0.1", port);
  ASSERT_TRUE(client.valid());
  ASSERT_TRUE(platform::net::SendAll(client, "exit\x1a"));
  EXPECT_EQ(WaitExit(run.pid), 0);
  run.ended = true;
  EXPECT_FALSE(zt::ReadFileBytes(home.file("zolta.cnf")).empty());
}

// The program's clipboard is the desktop's: the text a remote command
// copies is what the desktop pastes, and a model picture is offered as SVG
// and as PNG, the graph picture as SVG of its size.
TEST(ZoltaExecutable, OnADisplayTheClipboardGoesToTheDesktop) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xclip");
  zt::TestHome home;
  DisplayRun run;
  const int port = run.Shown(home);
  ASSERT_GT(port, 0) << "no main window on display " << run.display;

  EXPECT_EQ(zt::TcpExchange(port, "graphasciiclip(4)\x1a", 1), "OK\x1a");
  // the title line and the column titles of the graph with no curves
  const std::string pasted = run.ToolUntil("xclip -o -selection clipboard", "\tlegend\r\n");
  EXPECT_NE(pasted.find("Wavelength"), std::string::npos) << pasted;
  EXPECT_NE(pasted.find("\tlegend\r\n"), std::string::npos) << pasted;

  EXPECT_EQ(zt::TcpExchange(port, "modelcopy\x1a", 1), "OK\x1a");
  const std::string targets =
      run.ToolUntil("xclip -selection clipboard -t TARGETS -o", "image/png");
  EXPECT_NE(targets.find("image/svg+xml"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;

  // the graph picture of 15 cm, of the three-angle file, is an SVG of 150
  // by 90 mm
  const std::string data = zt::SourceDir() + "/tests/graphs/fixtures/three_angles.dat";
  EXPECT_EQ(zt::TcpExchange(port, "expopen(file=" + data + ")\x1a", 1), "OK\x1a");
  EXPECT_EQ(zt::TcpExchange(port, "graphcopy(width=15)\x1a", 1), "OK\x1a");
  const std::string svg =
      run.ToolUntil("xclip -selection clipboard -t image/svg+xml -o", "width=\"150.00mm\"");
  EXPECT_NE(svg.find("width=\"150.00mm\" height=\"90.00mm\""), std::string::npos)
      << svg.substr(0, 400);
  EXPECT_NE(svg.find("Experimental Data"), std::string::npos);  // the graph's title
  if (zt::HaveTool("rsvg-convert")) {
    // rendered for a tester to look at (kept beside the test's log)
    zt::WriteFileBytes(home.file("graph.svg"), svg);
    const std::string png = zt::ExePath() + "-graphcopy.png";
    EXPECT_EQ(zt::RunTool("rsvg-convert -o " + zt::ShellQuote(png) + " " +
                          zt::ShellQuote(home.file("graph.svg")))
                  .status,
              0);
  }

  EXPECT_EQ(zt::TcpExchange(port, "exit\x1a", 1), "OK\x1a");
  EXPECT_EQ(WaitExit(run.pid), 0);
  run.ended = true;
}

// Starts the program with "STATICGRAPH=1" and waits for its main window,
// its command port and the tester's window; the port, or 0.
int StartTester(DisplayRun& run, const zt::TestHome& home) {
  const int port = run.Shown(home, " STATICGRAPH=1");
  return port > 0 && run.WindowShown("\"ZoltaStaticGraph[tester]\"") ? port : 0;
}

// The tester's window on top of the main one and given the keys; its X
// window id, or "" when there is none.
std::string RaisedTester(const DisplayRun& run) {
  std::string id = run.ToolUntil("xdotool search --name 'ZoltaStaticGraph'", "\n");
  id = id.substr(0, id.find('\n'));
  if (id.empty() || run.Tool("xdotool windowraise " + id + " windowfocus --sync " + id).status != 0)
    return "";
  return id;
}

// Started with "STATICGRAPH=", the program shows the static graph
// document "tester" in a top-level window of its own beside the main one.
TEST(ZoltaExecutable, OnADisplayTheStaticGraphArgumentOpensTheTesterWindow) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  zt::TestHome home;
  DisplayRun run;
  const int port = StartTester(run, home);
  ASSERT_GT(port, 0) << "no main or tester window on display " << run.display;
  EXPECT_EQ(zt::TcpExchange(port, "exit\x1a", 1), "OK\x1a");
  EXPECT_EQ(WaitExit(run.pid), 0);
  run.ended = true;
}

// The static graph tester as a user drives it with the keyboard under a
// virtual X server: Work > "Push testdata to LList", then File > Print with
// no printer writes a one-page PDF of the page with its curves (their
// legend texts in it), and Edit > Copy puts SVG and PNG on the desktop's
// clipboard.
TEST(ZoltaExecutable, OnADisplayTheTesterPagePrintsAndCopiesWithItsCurves) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xdotool");
  ZT_REQUIRE_TOOL("xclip");
  ZT_REQUIRE_TOOL("pdftotext");
  ZT_REQUIRE_TOOL("pdfinfo");
  ZT_REQUIRE_TOOL("pdftoppm");
  zt::TestHome home;
  DisplayRun run;
  const int port = StartTester(run, home);
  ASSERT_GT(port, 0) << "no main or tester window on display " << run.display;
  ASSERT_FALSE(RaisedTester(run).empty());
  // The Work menu by its mnemonic; its fourth enabled item is 1413. The
  // File menu's first enabled item is "&Print". Each key waits for the menu
  // it goes to, as a user's eye does: a key typed before the menu is up is
  // lost on a busy machine.
  ASSERT_TRUE(run.InMenu("alt+w", "Down Down Down Return")) << "no Work menu";
  ASSERT_TRUE(run.InMenu("alt+f", "Return")) << "no File menu";
  const std::string pdf = home.file("tester.pdf");
  std::string text;
  for (int i = 0; i < 600 && text.find("sin(x)") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = zt::RunTool("pdftotext " + zt::ShellQuote(pdf) + " -").out;
  }
  EXPECT_NE(text.find("Main Title"), std::string::npos) << text;
  EXPECT_NE(text.find("sin(x)"), std::string::npos) << text;
  const std::string info = zt::RunTool("pdfinfo " + zt::ShellQuote(pdf)).out;
  const std::size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::atoi(info.c_str() + pages + 6), 1) << info;
  // Edit > "&Copy Graph to Clipboard".
  ASSERT_TRUE(run.InMenu("alt+e", "Return")) << "no Edit menu";
  const std::string targets =
      run.ToolUntil("xclip -selection clipboard -t TARGETS -o", "image/png");
  EXPECT_NE(targets.find("image/svg+xml"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;

  // The printed sheet, rasterised at the 300 dots per inch of the copied
  // PNG, holds the page as the program's own PNG of it shows it: the page found on the
  // sheet, all but a few of its pixels (text drawn by two renderers) match
  // within a pixel.
  ASSERT_EQ(run.Tool("xclip -selection clipboard -t image/png -o > " +
                     zt::ShellQuote(home.file("page.png")))
                .status,
            0);
  ASSERT_EQ(zt::RunTool("pdftoppm -r 300 -png -singlefile " + zt::ShellQuote(pdf) + " " +
                        zt::ShellQuote(home.file("sheet")))
                .status,
            0);
  const Pixels page = ReadPng(home.file("page.png")), sheet = ReadPng(home.file("sheet.png"));
  ASSERT_GT(page.width, 100) << "the copied page is no PNG the test reads";
  ASSERT_GT(sheet.width, page.width) << "the printed sheet is no PNG the test reads";
  EXPECT_LT(UnmatchedShare(sheet, page), 0.03);
  EXPECT_EQ(zt::TcpExchange(port, "exit\x1a", 1), "OK\x1a");
  EXPECT_EQ(WaitExit(run.pid), 0);
  run.ended = true;
}

// A user adds a box to the tester page with the mouse: a right click on the
// main title shows its menu, "add box" asks for the box's text in a dialog
// they type into, and the box drawn with the left button stays on the page
// (the page copied to the clipboard holds its text).
TEST(ZoltaExecutable, OnADisplayAddBoxFromTheTitleMenuLeavesANoteOnThePage) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xdotool");
  ZT_REQUIRE_TOOL("xclip");
  zt::TestHome home;
  DisplayRun run;
  const int port = StartTester(run, home);
  ASSERT_GT(port, 0) << "no main or tester window on display " << run.display;
  const std::string id = RaisedTester(run);
  ASSERT_FALSE(id.empty());
  const std::string geometry = run.Tool("xdotool getwindowgeometry --shell " + id).out;
  const std::size_t xs = geometry.find("\nX="), ys = geometry.find("\nY=");
  ASSERT_TRUE(xs != std::string::npos && ys != std::string::npos) << geometry;
  const int left = std::atoi(geometry.c_str() + xs + 3), top = std::atoi(geometry.c_str() + ys + 3);
  auto at = [&](int x, int y) {
    return " mousemove " + std::to_string(left + x) + " " + std::to_string(top + y);
  };
  // The main title is drawn at the top centre of the page the window fits
  // (below the menu bar). A click holds its button a moment, as a hand does.
  ASSERT_EQ(run.Tool("xdotool" + at(350, 85) + " mousedown 3 sleep 0.2 mouseup 3").status, 0);
  ASSERT_TRUE(run.WindowShown(kMenuWindow)) << "no menu for the title";
  // "add box" is the fourth item from the menu's foot (a title made by the
  // program has no "delete").
  ASSERT_EQ(run.Tool("xdotool key Up Up Up Up Return").status, 0);
  ASSERT_TRUE(run.WindowShown("\"Graph Input Box\"")) << "no dialog asks for the box's text";
  ASSERT_EQ(run.Tool("xdotool type --delay 50 Boxed").status, 0);  // the rest of its line is typed
  ASSERT_EQ(run.Tool("xdotool key Return").status, 0);
  ASSERT_TRUE(run.WindowShown("\"Graph Input Box\"", false)) << "the dialog stays";
  // The box drawn with the left button held from one corner to the other.
  ASSERT_EQ(run.Tool("xdotool windowraise " + id + at(250, 300) + " mousedown 1 sleep 0.2" +
                     at(300, 320) + " sleep 0.2" + at(400, 340) + " sleep 0.2 mouseup 1")
                .status,
            0);
  // Edit > "&Copy Graph to Clipboard", asked again each second until the
  // copy holds the box (the release may still be on its way when the keys
  // come), for at most a minute.
  std::string svg;
  for (int i = 0; i < 600 && svg.find(">Boxed<") == std::string::npos; ++i) {
    if (i % 10 == 0) {
      ASSERT_EQ(run.Tool("xdotool windowfocus --sync " + id + " key alt+e Return").status, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    svg = run.Tool("xclip -selection clipboard -t image/svg+xml -o").out;
  }
  EXPECT_NE(svg.find(">Boxed<"), std::string::npos) << svg.substr(0, 400);
  EXPECT_NE(svg.find(">Main Title<"), std::string::npos);  // a box added, not the title edited
  EXPECT_EQ(zt::TcpExchange(port, "exit\x1a", 1), "OK\x1a");
  EXPECT_EQ(WaitExit(run.pid), 0);
  run.ended = true;
}

// The graph copied at 15 cm, as a desktop program pastes it: a PNG of 15 cm
// at 300 dots per inch (1772 by 1063 pixels) whose titles lie whole inside,
// white above the main title's letters and below the x-axis title's.
TEST(ZoltaExecutable, OnADisplayAGraphCopyHoldsTheWholeTitleAtTheAskedWidth) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xclip");
  zt::TestHome home;
  DisplayRun run;
  const int port = run.Shown(home);
  ASSERT_GT(port, 0) << "no main window on display " << run.display;
  const std::string data = zt::SourceDir() + "/tests/graphs/fixtures/three_angles.dat";
  EXPECT_EQ(zt::TcpExchange(port, "expopen(file=" + data + ")\x1a", 1), "OK\x1a");
  EXPECT_EQ(zt::TcpExchange(port, "graphcopy(width=15)\x1a", 1), "OK\x1a");
  run.ToolUntil("xclip -selection clipboard -t TARGETS -o", "image/png");
  const std::string file = home.file("copy.png");
  ASSERT_EQ(run.Tool("xclip -selection clipboard -t image/png -o > " + zt::ShellQuote(file)).status,
            0);
  const Pixels png = ReadPng(file);
  ASSERT_GT(png.width, 0) << "the copy is no PNG the test reads";
  EXPECT_EQ(png.width, 1772);
  EXPECT_EQ(png.height, 1063);
  // The title's letters: the dark pixels above the plot's frame, which is
  // the first row dark across most of the width.
  int frame = -1, first = -1;
  for (int y = 0; y < png.height && frame < 0; ++y) {
    int dark = 0;
    for (int x = 0; x < png.width; ++x) dark += Dark(png.at(x, y));
    if (dark > png.width / 2)
      frame = y;
    else if (dark > 0 && first < 0)
      first = y;
  }
  ASSERT_GT(frame, 0) << "no frame found";
  ASSERT_GE(first, 0) << "no title above the frame";
  EXPECT_GE(first, 5) << "the title touches the picture's top edge";
  // The x-axis title likewise: ink below the frame's foot (the last row
  // dark across most of the width), none in the picture's last rows.
  int foot = -1, last = -1;
  for (int y = png.height - 1; y > frame && foot < 0; --y) {
    int dark = 0;
    for (int x = 0; x < png.width; ++x) dark += Dark(png.at(x, y));
    if (dark > png.width / 2)
      foot = y;
    else if (dark > 0 && last < 0)
      last = y;
  }
  ASSERT_GT(foot, frame) << "no foot of the frame found";
  ASSERT_GE(last, 0) << "no x-axis title below the frame";
  EXPECT_LE(last, png.height - 6) << "the x-axis title touches the picture's foot";
  EXPECT_EQ(zt::TcpExchange(port, "exit\x1a", 1), "OK\x1a");
  EXPECT_EQ(WaitExit(run.pid), 0);
  run.ended = true;
}

}  // namespace

namespace {

// The reply to a command that arrives while another runs.
constexpr const char* kBusy = "Error: Another command is running, try again when it has finished";

// A command over the port and its reply without the end byte.
std::string Remote(int port, const std::string& command) {
  std::string reply = zt::TcpExchange(port, command + "\x1a", 1);
  if (!reply.empty() && reply.back() == '\x1a') reply.pop_back();
  return reply;
}

// The program with its screen kept in a file, its windows where a test
// finds them: the graph and the generated data side by side in the main
// window's children's area (the main window as the toolkit first places it:
// a virtual server has no window manager to maximise it), the other
// children hidden, the example model and its measured data loaded.
struct ShownData {
  zt::TestHome home;
  DisplayRun run;
  int port = 0;
  std::string main;  // the main window's X window id
  Box graph, gen;    // inside each window's drawing, on the screen
  Box foot;          // the main window's foot, where long work shows its count
  // What stands in the way: empty when the program is up and laid out.
  // settings: the start of the settings file (before the program reads it);
  // measured: the measured data loaded (a generation is then made at their
  // points), else none.
  std::string Start(const std::string& settings = "", bool measured = true) {
    run.screen_folder = home.file("screen");
    if (zt::RunTool("mkdir -p " + zt::ShellQuote(run.screen_folder)).status != 0)
      return "no folder";
    if (!settings.empty()) zt::WriteFileBytes(home.file("zolta.cnf"), settings);
    port = run.Shown(home);
    if (port <= 0) return "no main window on display " + run.display;
    const std::string examples = zt::SourceDir() + "/examples";
    for (const std::string& command :
         {"currentdir(" + examples + ")", std::string("modelopen(sio2_on_si.mod)"),
          std::string(measured ? "expopen(file=sio2_on_si.dat)" : "expdelete"),
          std::string("window(exp, hide)"), std::string("window(model, hide)"),
          std::string("window(fit, hide)"), std::string("window(graph, size=0,0,420,400)"),
          std::string("window(gen, size=425,0,420,400)")}) {
      const std::string reply = Remote(port, command);
      if (reply != "OK") return command + ": " + reply;
    }
    // The pointer out of the way (the server draws it into the screen).
    run.Tool("xdotool mousemove 1279 1023");
    main = run.ToolUntil("xdotool search --name 'Port #" + std::to_string(port) + "'", "\n");
    main = main.substr(0, main.find('\n'));
    const std::string geometry = run.Tool("xdotool getwindowgeometry --shell " + main).out;
    const std::size_t xs = geometry.find("\nX="), ys = geometry.find("\nY="),
                      ws = geometry.find("\nWIDTH="), hs = geometry.find("\nHEIGHT=");
    if (xs == std::string::npos || ys == std::string::npos || ws == std::string::npos ||
        hs == std::string::npos)
      return "no geometry: " + geometry;
    const int left = std::atoi(geometry.c_str() + xs + 3),
              top = std::atoi(geometry.c_str() + ys + 3),
              width = std::atoi(geometry.c_str() + ws + 7),
              height = std::atoi(geometry.c_str() + hs + 8);
    // The status line of long work shows at the frame's foot while it runs.
    foot = Box{left + 2, top + height - 24, std::min(width - 4, 600), 22};
    // The children's area begins below the menu bar, where its grey shows
    // at the window's right edge (no child reaches there).
    int area = -1;
    for (int i = 0; i < 600 && area < 0; ++i) {
      const std::vector<std::uint32_t> edge =
          Cut(run.screen_folder, Box{left + width - 4, top, 1, 200});
      for (std::size_t y = 0; y < edge.size() && area < 0; ++y)
        if (edge[y] == 0xABABAB) area = top + static_cast<int>(y);
      if (area < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (area < 0) return "no children's area";
    // Inside the frames and captions of the children placed above.
    graph = Box{left + 8, area + 32, 420 - 16, 400 - 40};
    gen = Box{left + 425 + 8, area + 32, 420 - 16, 400 - 40};
    return "";
  }
  std::vector<std::uint32_t> Shown(const Box& b) const { return Cut(run.screen_folder, b); }
  // Waits (five minutes at the most: a sanitizer build on a loaded machine
  // took 46 s to paint a graph of 100,000 points) until the box shows
  // something other than before; what it shows then.
  std::vector<std::uint32_t> Changed(const Box& b, const std::vector<std::uint32_t>& before) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    std::vector<std::uint32_t> now = Shown(b);
    while ((now.empty() || now == before) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      now = Shown(b);
    }
    return now;
  }
  // Changed, and then as it stays (the same on three looks in a row): a
  // loaded machine paints a change in steps, and a later step must not pass
  // for the next change.
  std::vector<std::uint32_t> Settled(const Box& b, const std::vector<std::uint32_t>& before) const {
    std::vector<std::uint32_t> now = Changed(b, before);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (int same = 0; same < 3 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::vector<std::uint32_t> next = Shown(b);
      same = next == now ? same + 1 : 0;
      now = std::move(next);
    }
    return now;
  }
  // Waits (five minutes at the most, as Changed) until the box shows what it
  // showed.
  bool Shows(const Box& b, const std::vector<std::uint32_t>& picture) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (Shown(b) != picture) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  // Dark pixels in a box: text and curves on the windows' white.
  static long Ink(const std::vector<std::uint32_t>& picture) {
    return std::count_if(picture.begin(), picture.end(), [](std::uint32_t p) { return Dark(p); });
  }
  // Keys typed into the main window.
  bool Keys(const std::string& keys) const {
    return run.Tool("xdotool windowfocus --sync " + main + " key " + keys).status == 0;
  }
  // The remote "exit" answered and the program ended with 0; otherwise why
  // not, with the program's output so far (a program that did not take the
  // command is left to DisplayRun, which ends it before its server).
  ::testing::AssertionResult Exit() {
    // Work the test started (a fit of Ctrl+F) may still run: "exit" waits
    // its turn like any command.
    std::string reply = Remote(port, "exit");
    for (int i = 0; i < 600 && reply == kBusy; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      reply = Remote(port, "exit");
    }
    if (reply != "OK")
      return ::testing::AssertionFailure() << "\"exit\" answered \"" << reply << "\"";
    const int status = WaitExit(run.pid);
    run.ended = true;
    if (status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program ended with " << status << "; its log:\n"
                                         << zt::ReadFileBytes(home.file("current.log"));
  }
};

}  // namespace

namespace {
std::string Answered(int port);
}  // namespace

// Every change of the data sets and the fit result is shown at once by the
// windows that show them, with no click: the generated data and the graph
// after a remote generation, after a remote fit, after the fit of Ctrl+F and
// after a remote "gendelete" (both back to how they looked before).
TEST(ZoltaExecutable, OnADisplayEachChangeOfTheDataIsShownWithoutAClick) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xdotool");
  ShownData d;
  const std::string why = d.Start();
  ASSERT_EQ(why, "");
  // The generated data window empty, the graph with the measured curves,
  // both as they stay: a loaded machine may show a window before its last
  // layout and paint, and that picture never comes back.
  std::vector<std::uint32_t> gen_empty, graph_measured;
  for (int i = 0, same = 0; i < 600; ++i) {
    const std::vector<std::uint32_t> gen = d.Shown(d.gen), graph = d.Shown(d.graph);
    same = !gen.empty() && gen == gen_empty && graph == graph_measured ? same + 1 : 0;
    gen_empty = gen;
    graph_measured = graph;
    if (same >= 3 && ShownData::Ink(graph_measured) > 1000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(ShownData::Ink(graph_measured), 1000) << "the graph shows no curves";

  ASSERT_EQ(Remote(d.port, "gendata"), "OK");
  const std::vector<std::uint32_t> gen_model = d.Settled(d.gen, gen_empty);
  EXPECT_NE(gen_model, gen_empty) << "the generated data were not shown";
  const std::vector<std::uint32_t> graph_model = d.Settled(d.graph, graph_measured);
  EXPECT_NE(graph_model, graph_measured) << "the graph did not show the generated curves";

  ASSERT_EQ(Remote(d.port, "fitnormal"), "OK");
  const std::vector<std::uint32_t> gen_fitted = d.Changed(d.gen, gen_model);
  EXPECT_NE(gen_fitted, gen_model) << "the generated data still show the curves before the fit";
  const std::vector<std::uint32_t> graph_fitted = d.Settled(d.graph, graph_model);
  EXPECT_NE(graph_fitted, graph_model) << "the graph still shows the curves before the fit";

  ASSERT_EQ(Remote(d.port, "gendelete"), "OK");
  EXPECT_TRUE(d.Shows(d.gen, gen_empty)) << "the deleted data are still shown";
  EXPECT_NE(d.Changed(d.graph, graph_fitted), graph_fitted)
      << "the graph still shows the deleted curves";

  // The fit of Ctrl+F, from the thickness the fit started from: it runs on
  // a thread of its own and gives the models back when it ends.
  ASSERT_EQ(Remote(d.port, "modelopen(sio2_on_si.mod)"), "OK");
  ASSERT_EQ(Remote(d.port, "gendata"), "OK");
  // As it stays: only the fit may change it from here on.
  const std::vector<std::uint32_t> gen_start = d.Settled(d.gen, gen_empty);
  ASSERT_NE(gen_start, gen_empty);
  ASSERT_TRUE(d.Keys("ctrl+f"));
  EXPECT_NE(d.Changed(d.gen, gen_start), gen_start)
      << "the generated data do not show the fit of Ctrl+F";
  EXPECT_EQ(Answered(d.port), "3.698");  // the fit has ended
  EXPECT_NE(d.Shown(d.gen), gen_start);
  EXPECT_TRUE(d.Exit());
}

namespace {

// The Defaults dialog in the window tree.
constexpr const char* kDefaultsDialog = "\"Defaults\": (";

// The points of a generated data file the program wrote (one line each
// after its header lines, so an upper bound).
long Lines(const std::string& file) {
  const std::string text = zt::ReadFileBytes(file);
  return std::count(text.begin(), text.end(), '\n');
}

// Asks until the program answers a command as it does at rest (a minute at
// the most); that answer.
std::string Answered(int port) {
  std::string reply;
  for (int i = 0; i < 600; ++i) {
    reply = Remote(port, "getversion");
    if (reply != kBusy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return reply;
}

}  // namespace

// A generation started with Ctrl+G over a long range: a command sent over
// the port meanwhile is answered busy at once (not after the generation),
// Escape stops it with the points so far kept and is no refused key, and
// the graph shows those points without a click.
TEST(ZoltaExecutable, OnADisplayAGenerationAnswersBusyAtOnceAndEscapeStopsIt) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xdotool");
  ShownData d;
  // Room for sixteen angles over a fine grid: more points than the test
  // waits for (an optimised build makes the four angles' 400,004 within the
  // screen reads below).
  const long total = 16 * 100001;
  ASSERT_EQ(d.Start("[DRUX]\r\nMax Data=" + std::to_string(total) + "\r\n", false), "");
  // On one thread, so that the generation outlasts the polls below in an
  // optimised build too.
  ASSERT_EQ(Remote(d.port, "fitdefaults(fitthreads=1)"), "OK");
  ASSERT_EQ(Remote(d.port,
                   "rangeset(wvlstart=3000,wvlend=8000,wvlby=0.05,angstart=60,angend=75,"
                   "angby=1)"),
            "OK");
  const std::vector<std::uint32_t> graph_empty = d.Shown(d.graph);
  const std::vector<std::uint32_t> foot_idle = d.Shown(d.foot);
  ASSERT_TRUE(d.Keys("ctrl+g"));
  // Until the key is handled a command runs; from then on it is refused at
  // once, while the generation goes on.
  std::string reply;
  for (int i = 0; i < 600 && reply != kBusy; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reply = Remote(d.port, "getversion");
  }
  EXPECT_EQ(reply, kBusy) << "no command was answered busy while the generation ran";
  // Escape once points are made, however slowly the machine runs: the foot
  // shows the work's line ("0 points" before the first step), then its
  // count, which changes only as points are made; two changes after the
  // line first shows mean the count has moved on from where it started.
  const std::vector<std::uint32_t> line = d.Changed(d.foot, foot_idle);
  const std::vector<std::uint32_t> counted = d.Changed(d.foot, line);
  d.Changed(d.foot, counted);
  ASSERT_TRUE(d.Keys("Escape"));
  EXPECT_EQ(Answered(d.port), "3.698");
  const std::string saved = d.home.file("stopped.dat");
  ASSERT_EQ(Remote(d.port, "gensave(file=" + saved + ")"), "OK");
  EXPECT_GT(Lines(saved), 10);
  EXPECT_LT(Lines(saved), total) << "Escape did not stop the generation";
  EXPECT_NE(d.Changed(d.graph, graph_empty), graph_empty)
      << "the graph does not show the points generated";
  EXPECT_TRUE(d.Exit());
  const std::string log = zt::ReadFileBytes(d.home.file("current.log"));
  EXPECT_EQ(log.find("was not run"), std::string::npos) << log;
}

// An Escape typed right behind Ctrl+G, before the status line can show,
// stops the generation all the same.
TEST(ZoltaExecutable, OnADisplayAnEscapeRightBehindTheKeyStopsTheGeneration) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xdotool");
  ShownData d;
  // Room for four angles over a fine grid, generated on one thread: the
  // generation lasts several of the program's looks at its keys (each
  // 100 ms) in an optimised build too, so the Escape that follows the key
  // is read while it runs; one that ran to its end would still end within
  // the test's waits.
  const long total = 4 * 100001;
  ASSERT_EQ(d.Start("[DRUX]\r\nMax Data=" + std::to_string(total) + "\r\n", false), "");
  ASSERT_EQ(Remote(d.port, "fitdefaults(fitthreads=1)"), "OK");
  ASSERT_EQ(Remote(d.port,
                   "rangeset(wvlstart=3000,wvlend=8000,wvlby=0.05,angstart=60,angend=75,"
                   "angby=5)"),
            "OK");
  const std::vector<std::uint32_t> gen_empty = d.Shown(d.gen);
  // Typed at once, so that both keys wait for the program together.
  ASSERT_TRUE(d.Keys("--delay 0 ctrl+g Escape"));
  // No command goes to the program until the generated data show: a command
  // that held the program when Ctrl+G came would have it refused as busy,
  // which is right for a person but no test of the Escape. The Escape is
  // never refused: during the generation it only raises the stop flag.
  ASSERT_NE(d.Changed(d.gen, gen_empty), gen_empty) << "the generation did not run";
  ASSERT_EQ(Answered(d.port), "3.698");
  const std::string saved = d.home.file("stopped.dat");
  ASSERT_EQ(Remote(d.port, "gensave(file=" + saved + ")"), "OK");
  EXPECT_NE(zt::ReadFileBytes(saved).find("Simulation"), std::string::npos);
  EXPECT_LT(Lines(saved), total / 2) << "the Escape was lost";
  EXPECT_TRUE(d.Exit());
  const std::string log = zt::ReadFileBytes(d.home.file("current.log"));
  EXPECT_EQ(log.find("was not run"), std::string::npos) << log;
}

// A dialog the user opened holds the program for that person: a command
// sent meanwhile is told so at once (not that another command runs), and
// runs once the dialog is closed.
TEST(ZoltaExecutable, OnADisplayACommandWhileADialogIsOpenIsToldSo) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  ZT_REQUIRE_TOOL("xdotool");
  ShownData d;
  ASSERT_EQ(d.Start(), "");
  ASSERT_TRUE(d.Keys("ctrl+d"));
  ASSERT_TRUE(d.run.WindowShown(kDefaultsDialog)) << "no Defaults dialog";
  EXPECT_EQ(Remote(d.port, "getversion"),
            "Error: A dialog is open in the program, try again when it has been closed");
  ASSERT_EQ(d.run.Tool("xdotool key Escape").status, 0);
  ASSERT_TRUE(d.run.WindowShown(kDefaultsDialog, false)) << "the dialog stays";
  EXPECT_EQ(Answered(d.port), "3.698");
  EXPECT_TRUE(d.Exit());
}

// "window(fit, maximize)" fills the main window with the fit window and
// "window(fit, restore)" puts it back where it stood, as the settings the
// program writes at its end show; a minimised window comes back the same
// way.
TEST(ZoltaExecutable, OnADisplayRestorePutsAMaximisedWindowBack) {
#ifndef ZOLTA_HAVE_QT
  GTEST_SKIP() << "this build has no on-screen view (no Qt: the ThreadSanitizer build)";
#endif
  ZT_REQUIRE_TOOL("Xvfb");
  ZT_REQUIRE_TOOL("xwininfo");
  zt::TestHome home;
  DisplayRun run;
  const int port = run.Shown(home);
  ASSERT_GT(port, 0) << "no main window on display " << run.display;
  for (const char* command :
       {"window(fit, size=30,40,300,200)", "window(fit, maximize)", "window(fit, restore)",
        "window(gen, size=50,60,320,210)", "window(gen, minimize)", "window(gen, restore)"})
    EXPECT_EQ(Remote(port, command), "OK") << command;
  EXPECT_EQ(Remote(port, "exit"), "OK");
  EXPECT_EQ(WaitExit(run.pid), 0);
  run.ended = true;
  const std::string settings = zt::ReadFileBytes(home.file("zolta.cnf"));
  EXPECT_NE(settings.find("FIT=30 40 300 200 1"), std::string::npos) << settings.substr(0, 600);
  EXPECT_NE(settings.find("GEN=50 60 320 210 1"), std::string::npos) << settings.substr(0, 600);
}
