// CRC-32C (Castagnoli), the checksum of the index's pages: with the SSE4.2
// instruction where the processor has it, else by table.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of `len` bytes at `data`, continuing from `crc` (0 for a new one).
uint32_t crc32c(uint32_t crc, const void* data, size_t len);
