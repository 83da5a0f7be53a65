// GB2312 to Big5: simplified Chinese text of the profile turned into traditional Chinese in the
// Big5 code page (with the ETEN extension rows for the kana), for targets in Taiwan and Hong Kong.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pomwix {

// One entry per GB2312 code: 87 rows (first byte 0xA1..0xF7) of 94 cells (second byte
// 0xA1..0xFE); the entry for (b1, b2) is at (b1 - 0xA1) * 94 + (b2 - 0xA1). An entry is a Big5
// code (high byte first) or kBig5Filler, two ASCII spaces, where Big5 has no character for it.
inline constexpr std::size_t kGBBig5TableSize = 8178;
inline constexpr std::uint16_t kBig5Filler = 0x2020;
extern const std::array<std::uint16_t, kGBBig5TableSize> GBBig5Table;

// Index of the GB2312 code (b1, b2) in GBBig5Table; both bytes must be in range.
constexpr std::size_t gbBig5Index(unsigned char b1, unsigned char b2) {
    return static_cast<std::size_t>(b1 - 0xA1) * 94 + static_cast<std::size_t>(b2 - 0xA1);
}

// Converts GB2312 bytes to Big5 bytes of exactly the same length. Every pair of bytes that forms
// a GB2312 code is looked up in the table; every other byte (ASCII, line breaks, a lone last lead
// byte, the bytes of a GBK extension character) is copied unchanged. Never fails.
std::string GBToBig5(std::string_view gb2312);

}  // namespace pomwix
