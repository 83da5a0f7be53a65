// Test helper: profile texts are code page 936 bytes; tests write them in UTF-8.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace pomwix::test {

inline std::string gb(std::string_view utf8) {
    auto r = utf8ToGbk(utf8);
    if (!r) ADD_FAILURE() << "not representable in code page 936: " << utf8;
    return r ? std::move(r).value() : std::string();
}

}  // namespace pomwix::test
