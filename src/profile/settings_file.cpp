/*
 * Names the settings file after the executable, places it in the configuration folder, and reads
 * and writes it with the project-file reader and writer, so it holds the same record as a project
 * file. Saving first creates any missing folders, then lets writeProjectFile merge and replace the
 * file. Start-up helpers fill in empty addresses and turn the stored version marker into the value
 * to store.
 */
#include "profile/settings_file.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "profile/project_file.h"

namespace pomwix {

std::string settingsFileName(std::string_view executableName) {
    // Only the last path component counts; an empty one, as for "" or a path ending in a
    // separator, falls back to "pomwix".
    std::string name = std::filesystem::path(executableName).filename().string();
    if (name.empty()) name = "pomwix";
    name = asciiLower(name);
    constexpr std::string_view kExe = ".exe";
    // Example: "Pomwix.EXE" lowers to "pomwix.exe"; dropping its last three characters gives
    // "pomwix." and then "pomwix.ini".
    if (name.size() >= kExe.size() && name.compare(name.size() - kExe.size(), kExe.size(), kExe) == 0)
        return name.substr(0, name.size() - 3) + "ini";
    return name + ".ini";
}

std::filesystem::path settingsFilePath(std::string_view executableName) {
    return configDir() / settingsFileName(executableName);
}

Result<SiteProfile> loadSettingsProfile(const std::filesystem::path& path) { return readProjectFile(path); }

Status saveSettingsProfile(const std::filesystem::path& path, const SiteProfile& profile) {
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return Status(makeError(ErrorCode::Io, "Unable to write to " + path.string() + " (cannot create " +
                                                       path.parent_path().string() + ": " + ec.message() + ")"));
    }
    // writeProjectFile keeps the file's other content and replaces the file atomically.
    return writeProjectFile(path, profile);
}

void fillEmptyAddresses(SiteProfile& profile) {
    if (profile.url.empty()) profile.url = std::string(kAddressPrefill);
    if (profile.engurl.empty()) profile.engurl = std::string(kAddressPrefill);
}

std::string updatedVersionMarker(std::optional<std::string_view> stored) {
    const std::string current(kCurrentVersionMarker);
    if (!stored || stored->empty()) return current;
    const std::string_view value = *stored;
    if (value.find("2.0.") != std::string_view::npos) return current;
    for (std::string_view old : {"3.01", "3.0", "4.01", "4.02"})
        if (value == old) return current;
    // A decimal number with "." as the separator (blanks around it allowed).
    std::string_view number = value;
    while (!number.empty() && (number.front() == ' ' || number.front() == '\t')) number.remove_prefix(1);
    while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) number.remove_suffix(1);
    // std::from_chars rejects a leading plus sign, so it is dropped here; " +7.5 " then parses as
    // 7.5.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double parsed = 0;
    const auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), parsed, std::chars_format::general);
    const bool isNumber =
        !number.empty() && ec == std::errc() && end == number.data() + number.size() && std::isfinite(parsed);
    // A marker that is no number at all cannot say which version wrote it: it is brought up to date.
    if (!isNumber || parsed < 6) return current;
    // The stored text comes back untrimmed: " 7.5 " stays " 7.5 ", while "5.9" gives "6.00".
    return std::string(value);
}

}  // namespace pomwix
