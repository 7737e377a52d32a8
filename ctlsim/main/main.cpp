// zolta-ctlsim: the controller simulator, the program's peer on the
// instrument link. One link client at a time (TCP/IP on loopback or a
// pseudo-terminal), a control port for test commands, a log of every frame.
//   zolta-ctlsim [--listen 127.0.0.1:PORT | --pty] [--control 127.0.0.1:PORT]
//                [--log FILE] [--config FILE] [--firmware N] [--box N]
//                [--modulation buffer|closed|generator] [--sample MODELFILE]
//                [--store FOLDER] [--end-with PID]
// "--modulation buffer", the default, synthesises the buffers with the
// program's buffer-level simulator engine set up from the instrument file
// (--config; its defaults without one), carrying the pair of the
// simulator's own generator when there is an instrument file, else the
// closed form's; "generator" modulates the closed form's buffers with the
// simulator's own generator configured from the instrument file (--config);
// "closed" with the closed form. "--sample" makes a model file (its
// materials beside it) the sample in place of the built-in substrate.
// "--store" is the controller's file store (default: "ctlsim_store" beside
// the log). "--end-with" names the process that started the simulator
// (tests/support/ctlsim): the simulator ends when the thread that started
// it does, however it ends, and at once when that process is already gone.
// First line on standard output: "ctlsim ready: link 127.0.0.1:P control
// 127.0.0.1:Q" (or "ctlsim ready: pty PATH control ...").
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "ctlsim/sim_buffer.h"
#include "ctlsim/sim_core.h"
#include "ctlsim/sim_generator.h"
#include "ctlsim/array/array_device.h"
#include "ctlsim/sim_sample.h"
#include "platform/fd_io.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/net/tcp_socket.h"
#include "platform/serial_port.h"

namespace {

std::atomic<bool> g_quit{false};

int Usage(const char* why) {
  std::fprintf(stderr, "zolta-ctlsim: %s\n", why);
  std::fprintf(stderr,
               "usage: zolta-ctlsim [--listen 127.0.0.1:PORT | --pty] [--control 127.0.0.1:PORT] "
               "[--log FILE] "
               "[--config FILE] [--firmware N] [--box N] [--modulation buffer|closed|generator] "
               "[--sample MODELFILE] [--store FOLDER] [--end-with PID]\n");
  return 2;
}

// "address:port" on loopback only.
bool SplitAddress(const std::string& text, std::string* address, int* port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  *address = text.substr(0, colon);
  char* end = nullptr;
  const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (!end || *end != 0 || p < 0 || p > 65535) return false;
  *port = static_cast<int>(p);
  return platform::net::IsLoopbackAddress(*address);
}

platform::net::Socket ListenOn(const std::string& text, std::string* error) {
  std::string address;
  int port = 0;
  if (!SplitAddress(text, &address, &port)) {
    *error = "\"" + text + "\" is not a loopback address:port";
    return {};
  }
  std::string why;
  platform::net::Socket s = platform::net::Listen(address, port, 4, error, &why);
  if (!s.valid()) *error += ": " + why;
  return s;
}

std::string LineFrom(const platform::net::Socket& s, bool* closed) {
  std::string line;
  char c;
  for (;;) {
    if (g_quit.load()) break;
    const int ready = platform::net::WaitReadable(s, 200);
    if (ready == 0) continue;
    if (ready < 0 || platform::net::Receive(s, &c, 1) <= 0) {
      *closed = true;
      break;
    }
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

void ServeControl(ctlsim::Simulator& sim, const platform::net::Socket& listener) {
  while (!g_quit.load()) {
    if (platform::net::WaitReadable(listener, 200) <= 0) continue;
    platform::net::Socket client = platform::net::Accept(listener);
    if (!client.valid()) continue;
    bool closed = false;
    while (!closed && !g_quit.load()) {
      const std::string line = LineFrom(client, &closed);
      if (closed && line.empty()) break;
      bool quit = false;
      const std::string reply = sim.Control(line, &quit);
      sim.LogLine("# " + line + " -> " + reply);
      platform::net::SendAll(client, reply + "\n");
      if (quit) g_quit = true;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string listen = "127.0.0.1:0", control = "127.0.0.1:0", log, config, modulation = "buffer";
  std::string sample, store;
  bool pty = false;
  int firmware = -1, box = -1, end_with = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--listen")
      listen = value();
    else if (a == "--control")
      control = value();
    else if (a == "--log")
      log = value();
    else if (a == "--config")
      config = value();
    else if (a == "--modulation")
      modulation = value();
    else if (a == "--sample")
      sample = value();
    else if (a == "--store")
      store = value();
    else if (a == "--pty")
      pty = true;
    else if (a == "--firmware")
      firmware = std::atoi(value().c_str());
    else if (a == "--box")
      box = std::atoi(value().c_str());
    else if (a == "--end-with")
      end_with = std::atoi(value().c_str());
    else
      return Usage(("unknown argument " + a).c_str());
  }
  // Before any work: a starter that died before the request leaves nobody
  // to end the simulator.
  if (end_with > 0 && !platform::EndWithStarter(end_with)) return 127;
  ctlsim::Simulator sim;
  std::string error;
  if (!config.empty() && !sim.LoadConfig(config, &error)) return Usage(error.c_str());
  ctlsim::SimDas& das = sim.state().das;
  if (modulation == "generator" || (modulation == "buffer" && !config.empty())) {
    das.generator = ctlsim::SimGenerator::FromInstrument(config, &error);
    if (!das.generator) return Usage(error.c_str());
  }
  if (modulation == "buffer") {
    das.engine = ctlsim::SimBufferEngine::FromInstrument(config, &error);
    if (!das.engine) return Usage(error.c_str());
  } else if (modulation != "closed" && modulation != "generator") {
    return Usage(("unknown modulation " + modulation).c_str());
  }
  if (!sample.empty()) {
    sim.state().das.sample = ctlsim::SimSample::FromModelFile(sample, &error);
    sim.state().das.samplePath = sample;
    if (!sim.state().das.sample) return Usage(error.c_str());
  }
  if (!config.empty() && !platform::ProfileGet("CtlSimArray", "PixelCal", "", config).empty()) {
    sim.state().array.device = ctlsim::ArrayInstrument::FromInstrument(config, &error);
    if (!sim.state().array.device) return Usage(error.c_str());
  }
  ctlsim::MonoDefaultSwitches(sim.state());
  ctlsim::UpdateSwitchInputs(sim.state());
  if (firmware >= 0) sim.state().firmware = firmware;
  if (box >= 0) sim.state().box_type = box;
  // Before the log opens (nothing of it is logged) and before anyone can
  // connect.
  if (!ctlsim::WarmUpLink(sim)) return Usage("the frame loop did not answer its own query");
  if (!log.empty() && !sim.OpenLog(log, &error)) return Usage(error.c_str());
  if (store.empty()) {
    const std::size_t slash = log.rfind('/');
    store =
        (slash == std::string::npos ? std::string() : log.substr(0, slash + 1)) + "ctlsim_store";
  }
  if (store.back() != '/') store += '/';
  sim.state().files.store = store;

  platform::net::Socket control_listener = ListenOn(control, &error);
  if (!control_listener.valid()) return Usage(error.c_str());
  const std::string control_text =
      "127.0.0.1:" + std::to_string(platform::net::LocalPort(control_listener));

  platform::net::Socket link_listener;
  int pty_master = -1, pty_slave = -1;
  std::string ready;
  if (pty) {
    std::string slave;
    pty_master = platform::OpenPseudoTerminal(&slave, &error);
    if (pty_master < 0) return Usage(error.c_str());
    // Held open here so that the master never sees a hang-up between the
    // program's openings of the slave.
    pty_slave = platform::OpenSerialPort(slave, 115200, &error);
    if (pty_slave < 0) return Usage(error.c_str());
    ready = "ctlsim ready: pty " + slave + " control " + control_text;
  } else {
    link_listener = ListenOn(listen, &error);
    if (!link_listener.valid()) return Usage(error.c_str());
    // A reprogramming comes back on the same port.
    listen = "127.0.0.1:" + std::to_string(platform::net::LocalPort(link_listener));
    ready = "ctlsim ready: link " + listen + " control " + control_text;
  }

  // The control port's thread is running before the ready line, so that
  // its start (a thread's set-up costs the sanitizers milliseconds) is not
  // paid beside the program's first command.
  std::promise<void> control_started;
  std::thread control_thread([&] {
    control_started.set_value();
    ServeControl(sim, control_listener);
  });
  control_started.get_future().wait();
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);

  // While the controller reprograms itself nobody can connect.
  sim.before_outage = [&] {
    if (!pty) link_listener = platform::net::Socket();
  };
  auto sit_out_outage = [&] {
    const int ms = sim.OutagePending();
    if (ms <= 0) return true;
    sim.LogLine("~ away " + std::to_string(ms) + " ms");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_quit.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim.OutageEnd();
    if (!pty) {
      link_listener = ListenOn(listen, &error);
      if (!link_listener.valid()) {
        sim.LogLine("! cannot listen again: " + error);
        return false;
      }
    }
    sim.LogLine("~ back");
    return true;
  };
  while (!g_quit.load()) {
    if (pty) {
      ctlsim::ServeLink(sim, pty_master, g_quit);
      sit_out_outage();
      continue;
    }
    if (platform::net::WaitReadable(link_listener, 200) <= 0) continue;
    platform::net::Socket client = platform::net::Accept(link_listener);
    if (!client.valid()) continue;
    platform::net::SetNoDelay(client);
    sim.LogLine("+ client");
    ctlsim::ServeLink(sim, client.fd(), g_quit);
    sim.LogLine("- client");
    client = platform::net::Socket();
    if (!sit_out_outage()) break;
  }
  control_thread.join();
  platform::CloseSerialPort(pty_slave);
  platform::CloseSerialPort(pty_master);
  return 0;
}
