// Conversions between UTF-8 (the GUI, the terminal, CSV files) and the byte code pages of the
// core: code page 936 (GB2312/GBK) for every profile and catalogue text, Big5 for the texts sent
// to Taiwan and Hong Kong. Conversion is strict: text a code page cannot hold is refused,
// never replaced.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace pomwix {

// UTF-8 → code page 936. Fails on invalid UTF-8 or a character the code page lacks.
Result<std::string> utf8ToGbk(std::string_view utf8);
// Code page 936 → UTF-8. Fails on bytes that are not valid in the code page.
Result<std::string> gbkToUtf8(std::string_view gbk);
// Code page 936 → UTF-8 for display: invalid bytes become U+FFFD, so nothing is lost silently
// from view (logs, messages).
std::string gbkToUtf8Lossy(std::string_view gbk);

// UTF-8 ↔ Big5, for tests and tools.
Result<std::string> utf8ToBig5(std::string_view utf8);
Result<std::string> big5ToUtf8(std::string_view big5);

// True when byte b starts a double-byte character of code page 936 (0x81..0xFE).
constexpr bool isGbkLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// The longest prefix of `gbk` of at most `maxBytes` bytes that does not end inside a
// double-byte character: a cut that would split one drops the whole character.
std::string_view cutGbk(std::string_view gbk, std::size_t maxBytes);

}  // namespace pomwix
