// The settings file: the profile kept from one start of the program to the next, in the same
// record as a project file, in the user's configuration folder. And the version marker rule.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "profile/site_profile.h"

namespace pomwix {

// The settings file's name from the executable's name (a path may be given; its folder is
// ignored): lower case; a name ending in ".exe" (any case) gets its last three characters
// replaced by "ini", any other name gets ".ini" appended: "pomwix" -> "pomwix.ini",
// "Pomwix.EXE" -> "pomwix.ini".
std::string settingsFileName(std::string_view executableName);

// configDir() / settingsFileName(executableName).
std::filesystem::path settingsFilePath(std::string_view executableName);

// Reads the profile from the settings file. A missing file reads as an empty profile; a file that
// exists but cannot be read is an error (the caller then starts from an empty profile and tells the
// user). The addresses are not filled in here: see fillEmptyAddresses.
Result<SiteProfile> loadSettingsProfile(const std::filesystem::path& path);

// Writes the profile into the settings file, keeping its other content, creating the folder when
// needed and replacing the file atomically.
Status saveSettingsProfile(const std::filesystem::path& path, const SiteProfile& profile);

// After the start-up restore an empty `url` or `engurl` shows "http://www.".
inline constexpr std::string_view kAddressPrefill = "http://www.";
void fillEmptyAddresses(SiteProfile& profile);

// The version marker brought up to date at every start: the value to store given the stored one
// (nullopt when there is none). Gives "6.00" for a missing or empty value, one containing "2.0.",
// "3.01", "3.0", "4.01", "4.02", and a number below 6 (decimal point "."); a value that is no number
// at all is also replaced. Any other value (6 or more) comes back unchanged.
inline constexpr std::string_view kCurrentVersionMarker = "6.00";
std::string updatedVersionMarker(std::optional<std::string_view> stored);

}  // namespace pomwix
