/*
 * Converts GB2312 text to Big5 by walking the input pair by pair and looking each valid two-byte
 * code up in GBBig5Table. The output is sized to the input at the start, so each position is
 * written exactly once.
 */
#include "profile/big5.h"

namespace pomwix {

std::string GBToBig5(std::string_view gb2312) {
    std::string out;
    out.resize(gb2312.size());
    const std::size_t n = gb2312.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b1 = static_cast<unsigned char>(gb2312[i]);
        if (b1 >= 0xA1 && b1 <= 0xF7 && i + 1 < n) {
            const auto b2 = static_cast<unsigned char>(gb2312[i + 1]);
            if (b2 >= 0xA1 && b2 <= 0xFE) {
                // Example: bytes B0 A1 give index (0xB0-0xA1)*94 + 0 = 1410; the largest index,
                // for F7 FE, is 8177.
                const std::uint16_t entry = GBBig5Table[gbBig5Index(b1, b2)];
                out[i] = static_cast<char>(entry >> 8);
                out[i + 1] = static_cast<char>(entry & 0xFF);
                i += 2;
                continue;
            }
        }
        out[i] = static_cast<char>(b1);
        ++i;
    }
    return out;
}

}  // namespace pomwix
