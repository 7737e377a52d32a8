// Little-endian fields of the motor position file's records, byte by byte.
#pragma once
#include <bit>
#include <cstdint>

inline void RecordPut32(unsigned char* p, std::int32_t v) {
  // Unsigned shifts are well defined for negative values too: -2 is stored as FE FF FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}
inline std::int32_t RecordGet32(const unsigned char* p) {
  std::uint32_t u = 0;
  // Each byte is widened before the shift, so a top byte of 0x80 or more cannot overflow a signed
  // int.
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}
inline void RecordPutDouble(unsigned char* p, double v) {
  // The bit pattern is stored unchanged, so negative zero survives the round trip.
  const auto u = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}
inline double RecordGetDouble(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return std::bit_cast<double>(u);
}
