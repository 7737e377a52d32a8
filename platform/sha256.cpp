/*
 * Computes SHA-256 digests as lower-case hex, from a block of memory or from a file read in 64 KiB
 * pieces. Both entry points feed bytes to a local hasher, which gathers them into 64-byte blocks
 * and folds each full block into eight running words. Asking for the text pads the message and so
 * alters those words: a hasher gives one digest, after its last input, and is then spent.
 */
#include "platform/sha256.h"

#include <array>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

class Sha256 {
 public:
  void Add(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      block_[fill_++] = p[i];
      if (fill_ == 64) Compress();
    }
    bits_ += static_cast<std::uint64_t>(n) * 8;
  }
  std::string Hex() {
    // Saved first, because the padding goes through Add too and would raise bits_.
    const std::uint64_t bits = bits_;
    const std::uint8_t one = 0x80, zero = 0;
    // A 0x80 byte, then zeros up to byte 56, leave eight bytes for the length. A 3-byte message
    // takes 52 zeros and stays in one block; after 56 bytes the marker makes fill_ 57, so the
    // zeros run on into a second block.
    Add(&one, 1);
    while (fill_ != 56) Add(&zero, 1);
    // High byte first; the eighth byte fills the block, so the last Compress has run before h_ is
    // read.
    for (int i = 7; i >= 0; --i) {
      const std::uint8_t b = static_cast<std::uint8_t>(bits >> (8 * i));
      Add(&b, 1);
    }
    std::string out;
    char two[3];
    for (std::uint32_t w : h_) {
      for (int i = 3; i >= 0; --i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>((w >> (8 * i)) & 0xFF));
        out += two;
      }
    }
    return out;
  }

 private:
  void Compress() {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t{block_[4 * i]} << 24) | (std::uint32_t{block_[4 * i + 1]} << 16) |
             (std::uint32_t{block_[4 * i + 2]} << 8) | block_[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                  h = h_[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const std::uint32_t t2 =
          (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each word takes its neighbour's old value, so e must use d before d is
      // overwritten.
      h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += h;
    fill_ = 0;
  }

  std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t block_[64] = {};
  std::size_t fill_ = 0;
  std::uint64_t bits_ = 0;
};

}  // namespace

std::string Sha256Hex(const void* data, std::size_t n) {
  Sha256 s;
  s.Add(static_cast<const std::uint8_t*>(data), n);
  return s.Hex();
}

bool Sha256File(const std::string& path, std::string* hex) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  Sha256 s;
  std::vector<std::uint8_t> buf(65536);
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
    s.Add(buf.data(), n);
    // A short read means end or error, and ferror tells which. A file of exactly 65536 bytes ends
    // on a second read of 0 bytes.
    if (n < buf.size()) {
      ok = std::ferror(f) == 0;
      break;
    }
  }
  std::fclose(f);
  // On failure *hex keeps its old value.
  if (ok) *hex = s.Hex();
  return ok;
}

}  // namespace platform
