/*
 * Computes CRC-32C with the reflected Castagnoli polynomial. On x86-64 it uses the SSE4.2 crc32
 * instruction where the processor has it, and otherwise a table built at compile time. Both paths
 * work on the same uninverted register.
 */
#include "vex/crc32c.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kPoly = 0x82f63b78;  // reflected Castagnoli polynomial

constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Right shifts because the polynomial is reflected; each entry is eight such steps for one
    // byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kTable = make_table();

uint32_t by_table(uint32_t c, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) c = kTable[(c ^ p[i]) & 0xff] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__)
[[gnu::target("sse4.2")]] uint32_t by_instruction(uint32_t c, const unsigned char* p, size_t n) {
  uint64_t c64 = c;
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t w;
    // memcpy reads eight bytes whatever p's alignment.
    std::memcpy(&w, p, 8);
    c64 = __builtin_ia32_crc32di(c64, w);
  }
  c = static_cast<uint32_t>(c64);
  for (; n > 0; --n, ++p) c = __builtin_ia32_crc32qi(c, *p);
  return c;
}

bool has_sse42() {
  static const bool yes = __builtin_cpu_supports("sse4.2");
  return yes;
}
#endif

}  // namespace

uint32_t crc32c(uint32_t crc, const void* data, size_t len) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Inverting on entry and exit lets a CRC continue: crc32c(crc32c(0, a), b) equals the CRC of a
  // followed by b.
  uint32_t c = ~crc;
#if defined(__x86_64__)
  if (has_sse42())
    return ~by_instruction(c, p, len);
#endif
  return ~by_table(c, p, len);
}
