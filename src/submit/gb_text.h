// The program's fixed Chinese texts are written in UTF-8 in the sources; the core works in code
// page 936 bytes. gbText converts a fixed text once where it is used.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace pomwix {

// A fixed UTF-8 text of the sources as code page 936 bytes. Every such text is representable, so
// a failure is a programming error.
inline std::string gbText(std::string_view utf8) {
    auto converted = utf8ToGbk(utf8);
    if (!converted) throw std::logic_error("fixed text not representable in code page 936: " + std::string(utf8));
    return std::move(converted).value();
}

}  // namespace pomwix
