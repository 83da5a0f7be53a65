// ASCII text helpers: case folding of ASCII letters only, trimming of blanks, splitting lines. Catalogue,
// profile and page texts are code page 936 bytes, whose other bytes must never change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The lines of a text: split at CR LF, lone LF or lone CR; a line end at the very end starts no
// further line, and an empty text has no line.
inline std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(pos));
            break;
        }
        lines.emplace_back(text.substr(pos, end - pos));
        pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// The text with &, <, >, " and ' written as HTML character references. Safe on code page 936 text:
// these five bytes are all below 0x40, so none is ever the trail byte of a double-byte character.
inline std::string htmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The text with every line end (CR LF, lone LF, lone CR) written as CR LF.
inline std::string withCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace pomwix
