#include "profile/project_file.h"

// Byte mode: profile files are code page 936 bytes, passed through unchanged.
#define SI_NO_CONVERSION
// Debian's header keeps the template definitions behind this switch; this is the one file that
// includes it, so the code is instantiated here instead of linking the shared library (and ICU).
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>
#include <system_error>
#include <utility>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace pomwix {
namespace {

constexpr const char* kSection = "Data";

// The single-value keys in the order of a new file, up to "keyword1:".
struct KeyField {
    const char* key;
    std::string SiteProfile::*member;
};
constexpr KeyField kFirstKeys[] = {
    {"Sendername:", &SiteProfile::names},  {"firstname:", &SiteProfile::firstname},
    {"lastname:", &SiteProfile::lastname}, {"Senderemail:", &SiteProfile::email},
    {"phone:", &SiteProfile::phone},       {"fax:", &SiteProfile::fax},
    {"company:", &SiteProfile::company},   {"url:", &SiteProfile::url},
    {"urltitle:", &SiteProfile::urltitle}, {"country:", &SiteProfile::country},
    {"address:", &SiteProfile::address},   {"stats:", &SiteProfile::stats},
    {"city:", &SiteProfile::city},         {"zip:", &SiteProfile::zip},
    {"category:", &SiteProfile::category}, {"keyword1:", &SiteProfile::k1},
};
constexpr KeyField kEnglishKeys[] = {
    {"engurl:", &SiteProfile::engurl},
    {"engurltitle:", &SiteProfile::engurltitle},
    {"keywordeng1:", &SiteProfile::engk1},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The profile-file convention: a value enclosed in a pair of single or double quotation marks is
// read without them.
std::string_view stripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A stored count: a decimal integer (blanks around it allowed); anything else, or a number that
// does not fit, is 0.
long parseCount(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

// The line number of a key "<prefix>k" (prefix lower case, k in decimal without leading zeros),
// or 0 when `lowerKey` is no such key.
long lineNumberOfKey(std::string_view lowerKey, std::string_view prefix) {
    if (lowerKey.size() <= prefix.size() || lowerKey.substr(0, prefix.size()) != prefix) return 0;
    const std::string_view digits = lowerKey.substr(prefix.size());
    if (digits.front() == '0') return 0;
    long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

// The values of the section "Data", by lower-case key, as read back: quotes stripped, at most
// 2047 bytes. Where a key appears twice the first one counts, as with the system's profile files.
std::map<std::string, std::string> readSection(std::string_view fileBytes) {
    std::map<std::string, std::string> values;
    // A UTF-8 signature would switch the reader out of byte mode; the bytes after it are read as
    // they are, like every other profile file.
    if (fileBytes.size() >= 3 && fileBytes.substr(0, 3) == "\xEF\xBB\xBF") fileBytes.remove_prefix(3);
    CSimpleIniA ini(/*isUtf8=*/false, /*multiKey=*/true, /*multiLine=*/false);
    ini.SetQuotes(false);
    if (ini.LoadData(fileBytes.data(), fileBytes.size()) < 0) return values;
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(kSection, keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys) {
        std::string lower = asciiLower(key.pItem);
        if (values.count(lower) != 0) continue;
        CSimpleIniA::TNamesDepend all;
        ini.GetAllValues(kSection, key.pItem, all);
        all.sort(CSimpleIniA::Entry::LoadOrder());
        const char* raw = all.empty() ? "" : all.front().pItem;
        values.emplace(std::move(lower),
                       std::string(cutGbk(stripQuotes(raw == nullptr ? "" : raw), kMaxProfileValueBytes)));
    }
    return values;
}

// Reads a description from its count key and line keys: lines 1..count, empty or missing ones
// skipped, joined with CR LF.
std::string readDescription(const std::map<std::string, std::string>& values, const std::string& countKey,
                            std::string_view linePrefix) {
    const auto countIt = values.find(countKey);
    const long count = countIt == values.end() ? 0 : parseCount(countIt->second);
    if (count <= 0) return {};
    // Walk the keys present rather than 1..count, so that a huge stored count costs nothing.
    std::vector<std::pair<long, const std::string*>> lines;
    for (const auto& [key, value] : values) {
        const long k = lineNumberOfKey(key, linePrefix);
        if (k >= 1 && k <= count && !value.empty()) lines.emplace_back(k, &value);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += "\r\n";
        text += *line.second;
    }
    return text;
}

std::string_view cutDescription(std::string_view text) {
    std::string_view cut = cutGbk(text, kDescriptionMaxBytes);
    // A cut that ends in a line break (or between the CR and the LF of one) leaves no line after
    // it: the line break goes too, so the memo shows no empty last line.
    if (cut.size() < text.size())
        while (!cut.empty() && (cut.back() == '\r' || cut.back() == '\n')) cut.remove_suffix(1);
    return cut;
}

// The text written for a value. A one-line value cannot hold a line break: one would end the
// key's line and start a key of its own, so each CR or LF is written as a space. A value that
// the reader would change (blanks at either end, which the reader trims, or a pair of quotation
// marks around it, which the reader strips) is written inside double quotation marks, so that
// it reads back exactly.
std::string storedValue(std::string_view value) {
    std::string text(value);
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    const bool blankAtEnd = !text.empty() && (isBlank(text.front()) || isBlank(text.back()));
    const bool quoted = stripQuotes(text).size() != text.size();
    if (blankAtEnd || quoted) return '"' + text + '"';
    return text;
}

// An existing file's lines without "=" (other than sections and comments) with an "=" added, so
// that they are kept as keys with an empty value. SimpleIni's own key-only mode would give such a
// line the value of the key before it.
std::string withKeyOnlyLinesCompleted(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        out += line;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line[first] != '[' && line[first] != ';' && line[first] != '#' &&
            line.find('=') == std::string_view::npos)
            out += '=';
        std::size_t next = end;
        if (next < bytes.size())
            next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
        out += bytes.substr(end, next - end);
        start = next;
    }
    return out;
}

Status unableToWrite(const std::filesystem::path& path, const std::string& reason) {
    return Status(makeError(ErrorCode::Io, "Unable to write to " + path.string() + " (" + reason + ")"));
}

}  // namespace

std::vector<std::string> descriptionLines(std::string_view text) { return splitLines(text); }

void cutProfileTexts(SiteProfile& profile) {
    profile.urltitle = std::string(cutGbk(profile.urltitle, kTitleMaxBytes));
    profile.engurltitle = std::string(cutGbk(profile.engurltitle, kTitleMaxBytes));
    profile.descript = std::string(cutDescription(profile.descript));
    profile.engdescript = std::string(cutDescription(profile.engdescript));
}

SiteProfile parseProfileRecord(std::string_view fileBytes) {
    const auto values = readSection(fileBytes);
    const auto get = [&](const char* key) {
        const auto it = values.find(asciiLower(key));
        return it == values.end() ? std::string() : it->second;
    };
    SiteProfile profile;
    for (const auto& kf : kFirstKeys) profile.*kf.member = get(kf.key);
    profile.descript = readDescription(values, "count:", "list:");
    for (const auto& kf : kEnglishKeys) profile.*kf.member = get(kf.key);
    profile.engdescript = readDescription(values, "engcount:", "englist:");
    cutProfileTexts(profile);
    return profile;
}

std::string updateProfileRecord(std::string_view existingBytes, const SiteProfile& profile) {
    CSimpleIniA ini(/*isUtf8=*/false, /*multiKey=*/false, /*multiLine=*/false);
    ini.SetQuotes(false);
    ini.SetSpaces(false);
    if (existingBytes.size() >= 3 && existingBytes.substr(0, 3) == "\xEF\xBB\xBF") existingBytes.remove_prefix(3);
    const std::string existing = withKeyOnlyLinesCompleted(existingBytes);
    if (ini.LoadData(existing.data(), existing.size()) < 0) ini.Reset();

    const auto set = [&](const std::string& key, std::string_view value) {
        ini.SetValue(kSection, key.c_str(), storedValue(value).c_str());
    };
    const auto setDescription = [&](const char* countKey, const char* linePrefix, std::string_view text) {
        const auto lines = descriptionLines(text);
        set(countKey, std::to_string(lines.size()));
        for (std::size_t k = 0; k < lines.size(); ++k) set(linePrefix + std::to_string(k + 1), lines[k]);
    };
    for (const auto& kf : kFirstKeys) set(kf.key, profile.*kf.member);
    setDescription("Count:", "List:", profile.descript);
    for (const auto& kf : kEnglishKeys) set(kf.key, profile.*kf.member);
    setDescription("engCount:", "engList:", profile.engdescript);

    std::string out;
    ini.Save(out, /*addSignature=*/false);
    return withCrLf(out);
}

Result<SiteProfile> readProjectFile(const std::filesystem::path& path) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (ec) return makeError(ErrorCode::Io, "cannot open " + path.string() + ": " + ec.message());
    if (!exists) return SiteProfile{};
    auto bytes = readFile(path);
    if (!bytes) return makeError(ErrorCode::Io, bytes.error().message);
    return parseProfileRecord(*bytes);
}

Status writeProjectFile(const std::filesystem::path& path, const SiteProfile& profile) {
    std::string existing;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return unableToWrite(path, "it is a folder");
    if (std::filesystem::exists(path, ec)) {
        auto bytes = readFile(path);
        if (!bytes) return unableToWrite(path, bytes.error().message);
        existing = std::move(bytes).value();
    } else if (ec) {
        return unableToWrite(path, ec.message());
    }
    const Status written = writeFileAtomic(path, updateProfileRecord(existing, profile));
    if (!written) return unableToWrite(path, written.error().message);
    return {};
}

}  // namespace pomwix
