// Waiting for a controller on the network to answer again after it was
// told to reprogram or restart itself. Without raw-socket privilege there is
// no ICMP echo here: each probe is a TCP connect to the controller's link
// port, which answers once the controller's program listens again. The
// echo request's checksum (RFC 1071) and its set-up are kept as pure
// functions for a build that may send real echoes.
#pragma once
#include <cstdint>
#include <string>

// The Internet checksum over byte_count bytes (16-bit words as they lie in
// memory, an odd last byte alone), complemented; stored as it lies.
std::uint16_t IcmpChecksum(const std::uint8_t* data, int byte_count);
// An echo request of size bytes: type 8, code 0, checksum 0, the low 16 bits
// of the process id, sequence 0, bytes 12 on 0x45.
void IcmpEchoInit(std::uint8_t* packet, int size, int identifier);

// Four dotted decimal numbers (leading zeros allowed: 192.168.001.010 is
// 192.168.1.10) into "a.b.c.d"; false for anything else.
bool PingAddress(const char* host, std::string* address);
// count probes interval_ms apart; the number answered, -1 when the address
// cannot be used (null, not four numbers, no link port).
int TCPPing(const char* host, int count, int interval_ms, int verbose);
// Probes until 7 of 10 answer or limit_ms has passed; always 1.
int PingWait(const char* host, int limit_ms);
