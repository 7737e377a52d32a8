/*
 * Tells whether a controller accepts connections again by opening short TCP connections to its
 * link port. PingWait repeats batches of ten probes until enough of them answer or the time is up.
 * TCPPing needs a dotted address that PingAddress accepts and a positive ControllerLinkPort before
 * it sends a probe. The two echo functions work on the caller's buffer alone and share no state
 * with the probes.
 */
#include "hardware/link/service/network_ping.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/log.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "hardware/link/link_setup.h"
#include "platform/net/tcp_socket.h"

namespace {

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

std::uint16_t IcmpChecksum(const std::uint8_t* data, int byte_count) {
  std::uint32_t sum = 0;
  int i = 0;
  for (; i + 1 < byte_count; i += 2)
    sum += static_cast<std::uint32_t>(data[i] | (data[i + 1] << 8));
  if (i < byte_count) sum += data[i];
  // Carries are folded back in twice because the first fold can carry again: 0x1FFFF gives
  // 0x10000, and the second fold brings that to 1 in the low 16 bits.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<std::uint16_t>(~sum);
}

void IcmpEchoInit(std::uint8_t* packet, int size, int identifier) {
  for (int i = 0; i < size; ++i) packet[i] = i >= 12 ? 0x45 : 0;
  if (size < 12) return;
  packet[0] = 8;
  packet[4] = static_cast<std::uint8_t>(identifier & 0xFF);
  packet[5] = static_cast<std::uint8_t>((identifier >> 8) & 0xFF);
}

bool PingAddress(const char* host, std::string* address) {
  if (host == nullptr) return false;
  int part[4] = {};
  int at = 0;
  const char* p = host;
  for (int k = 0; k < 4; ++k) {
    if (k > 0 && *p++ != '.') return false;
    int digits = 0, v = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) v = v * 10 + (*p++ - '0'), ++digits;
    // At most four digits are read, so v cannot overflow, and the fourth is there to be refused:
    // "0001" fails although its value is 1.
    if (digits == 0 || digits > 3 || v > 255) return false;
    part[at++] = v;
  }
  if (*p != '\0') return false;
  *address = StrPrintf("%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
  return true;
}

int TCPPing(const char* host, int count, int interval_ms, int verbose) {
  if (host == nullptr) {
    LogMessageS("TCPPing Error addr = NULL");
    return -1;
  }
  std::string address;
  if (!PingAddress(host, &address)) {
    LogMessageS(StrPrintf("TCPPing Error unable to resolve %s.", host));
    return -1;
  }
  const int port = ControllerLinkPort.load();
  if (port <= 0) {
    LogMessageS(StrPrintf("TCPPing Error no link port is known for %s.", host));
    return -1;
  }
  int answered = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t sent = TickMs();
    std::string why;
    platform::net::Socket probe =
        platform::net::ConnectWithin(address, port, interval_ms > 0 ? interval_ms : 1, "", &why);
    const int took = static_cast<int>(TickMs() - sent);
    if (probe.valid()) {
      ++answered;
      if (verbose)
        LogMessageS(StrPrintf("connect to %s:%d: probe = %d.  time: %d ms", address.c_str(), port,
                              i, took));
    }
    probe = platform::net::Socket();
    // Only the rest of the interval is slept: a probe that took 2 ms of 50 leaves 48, and one that
    // overran leaves nothing.
    SleepMs(interval_ms - took);
  }
  return answered;
}

int PingWait(const char* host, int limit_ms) {
  std::uint32_t start = TickMs();
  std::uint32_t deadline = start + static_cast<std::uint32_t>(limit_ms);
  for (;;) {
    const int r = TCPPing(host, 10, 50, 0);
    // An unusable address or port returns at once without probing, so this pause keeps the loop
    // from spinning until the deadline.
    if (r < 0) SleepMs(100);
    const std::uint32_t now = TickMs();
    if (now < start) {  // the tick wrapped around
      start = now;
      deadline = now + static_cast<std::uint32_t>(limit_ms);
    }
    // The clock is looked at only between batches, so even a limit of 0 sends one batch.
    if (r >= 7 || now >= deadline) return 1;
  }
}
