// ASCII text helpers: case folding of ASCII letters only, and trimming of blanks. Catalogue,
// profile and page texts are code page 936 bytes, whose other bytes must never change.
#pragma once

#include <string>
#include <string_view>

namespace pomwix {

inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiUpper(c);
    return out;
}

inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiLower(c);
    return out;
}

// Blanks for trimming are the space and the control characters (bytes 0x00..0x20); a byte of a
// double-byte character is never one.
inline bool isTrimBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

inline std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isTrimBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimBlank(text.back())) text.remove_suffix(1);
    return text;
}

inline std::string_view trimRightBlanks(std::string_view text) {
    while (!text.empty() && isTrimBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace pomwix
