#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>

#include "gb_text.h"
#include "profile/big5.h"

namespace pomwix {
namespace {

std::uint16_t entry(std::uint16_t gb) { return GBBig5Table[gbBig5Index(gb >> 8, gb & 0xFF)]; }

// True when glibc's GB2312 (not GBK, which assigns more cells) has a character at `gb`.
bool isAssignedGb2312(std::uint16_t gb) {
    static iconv_t cd = iconv_open("UTF-8", "GB2312");
    char in[2] = {static_cast<char>(gb >> 8), static_cast<char>(gb & 0xFF)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 2, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
}

TEST(Big5Table, TellingEntries) {
    struct Case {
        std::uint16_t gb;
        std::uint16_t big5;
    };
    const Case cases[] = {
        {0xA1A1, 0x2020},  // ideographic space: two ASCII spaces
        {0xA1A2, 0xA142},
        {0xA1A3, 0xA143},
        {0xA3AC, 0xA141},
        {0xA3B0, 0xA2AF},
        {0xA3C1, 0xA2CF},
        {0xA3E1, 0xA2E9},
        {0xA1E3, 0xA258},
        {0xA4A1, 0xC6E7},  // kana in the ETEN rows
        {0xA6A1, 0xA344},
        {0xA9A4, 0xA277},
        {0xB0A1, 0xB0DA},
        {0xD6D0, 0xA4A4},
        {0xD5BE, 0xAFB8},
        {0xB9FA, 0xB0EA},  // 国 -> 國
        {0xCDF8, 0xBAF4},  // 网 -> 網
        {0xF7FE, 0x2020},  // no Big5 counterpart
        // Symbol look-alikes.
        {0xA1C6, 0xA355},  // ∑ -> Σ
        {0xA1DC, 0xA1D8},  // ≤ -> ≦
        {0xA3A4, 0xA244},  // ￥
    };
    for (const auto& c : cases) EXPECT_EQ(entry(c.gb), c.big5) << std::hex << c.gb;
    // The index formula in its other form.
    EXPECT_EQ(gbBig5Index(0xA1, 0xA1), 0u);
    EXPECT_EQ(gbBig5Index(0xF7, 0xFE), 8177u);
    EXPECT_EQ(gbBig5Index(0xD6, 0xD0), static_cast<std::size_t>(0xD6 * 94 + 0xD0 - 15295));
}

TEST(Big5Table, FillerRules) {
    int unassigned = 0;
    for (unsigned b1 = 0xA1; b1 <= 0xF7; ++b1) {
        for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2) {
            const auto gb = static_cast<std::uint16_t>(b1 << 8 | b2);
            const std::uint16_t e = entry(gb);
            if (!isAssignedGb2312(gb)) {
                ++unassigned;
                EXPECT_EQ(e, kBig5Filler) << std::hex << gb;
                continue;
            }
            // Cyrillic has no Big5 counterpart (the ETEN Cyrillic rows are not used).
            if (b1 == 0xA7) {
                EXPECT_EQ(e, kBig5Filler) << std::hex << gb;
            }
            if (e == kBig5Filler) continue;
            // Every other entry is a Big5 code: standard Big5, or the ETEN kana for the kana rows.
            const bool standard =
                (e >= 0xA140 && e <= 0xA3BF) || (e >= 0xA440 && e <= 0xC67E) || (e >= 0xC940 && e <= 0xF9D5);
            const bool etenKana = (b1 == 0xA4 || b1 == 0xA5) && e >= 0xC6E7 && e <= 0xC7F2;
            EXPECT_TRUE(standard || etenKana) << std::hex << gb << " -> " << e;
            const unsigned trail = e & 0xFF;
            EXPECT_TRUE((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE)) << std::hex << e;
            // Ideographs stay ideographs (Big5 rows 0xA4 and up).
            if (b1 >= 0xB0) {
                EXPECT_GE(e, 0xA440) << std::hex << gb;
            }
        }
    }
    EXPECT_EQ(unassigned, 733);
    for (unsigned b1 = 0xAA; b1 <= 0xAF; ++b1)
        for (unsigned b2 = 0xA1; b2 <= 0xFE; ++b2)
            EXPECT_EQ(entry(static_cast<std::uint16_t>(b1 << 8 | b2)), kBig5Filler);
    for (std::uint16_t gb = 0xD7FA; gb <= 0xD7FE; ++gb) EXPECT_EQ(entry(gb), kBig5Filler);
}

TEST(Big5Table, ConvertedTextReadsAsTraditionalChinese) {
    // Through glibc's BIG5 decoder: simplified characters come out traditional.
    const std::string big5 = GBToBig5(test::gb("网站登录，中国发展"));
    EXPECT_EQ(big5ToUtf8(big5).value(), "網站登錄，中國發展");
}

TEST(GBToBig5, EdgeCases) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\xD6\xD0\xB9\xFA", "\xA4\xA4\xB0\xEA"},  // 中国
        {"", ""},
        {"plain ASCII, line\r\nbreaks\tand ~!", "plain ASCII, line\r\nbreaks\tand ~!"},
        {"ab\xD6", "ab\xD6"},  // a lone last lead byte stays
        {"\xF7", "\xF7"},
        {"\xA1\xA1", "  "},        // ideographic space
        {"x\xA7\xA1y", "x  y"},    // Cyrillic А
        {"\x81\x40", "\x81\x40"},  // GBK character, trail below 0xA1
        {"\xB0\x7F", "\xB0\x7F"},
        {"\x81\xB0\xA1", "\x81\xB0\xDA"},  // GBK lead, then 啊 as a pair
        {"\xF8\xA1", "\xF8\xA1"},          // lead above 0xF7
        {"\xA1\xFF", "\xA1\xFF"},          // trail above 0xFE
        {"\xD6\xD0\n\xB9\xFA", "\xA4\xA4\n\xB0\xEA"},
    };
    for (const auto& c : cases) EXPECT_EQ(GBToBig5(c.in), c.out) << c.in;
}

TEST(GBToBig5, OutputAlwaysHasTheInputsLength) {
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 64);
    for (int i = 0; i < 2000; ++i) {
        std::string in(static_cast<std::size_t>(length(rng)), '\0');
        for (char& c : in) c = static_cast<char>(byte(rng));
        const std::string out = GBToBig5(in);
        ASSERT_EQ(out.size(), in.size());
        // A byte below 0x80 is never part of a GB2312 pair, so it passes through where it stands.
        for (std::size_t k = 0; k < in.size(); ++k)
            if (static_cast<unsigned char>(in[k]) < 0x80) {
                ASSERT_EQ(out[k], in[k]);
            }
    }
}

}  // namespace
}  // namespace pomwix
