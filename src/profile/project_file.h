// Project files (".pomwix") and the settings file share one record: the section "Data" of a
// profile (INI) file in code page 936 with CR LF line ends, one key per field, the descriptions
// as a count and one numbered key per line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "profile/site_profile.h"

namespace pomwix {

// Longest value read back from a key, in bytes.
inline constexpr std::size_t kMaxProfileValueBytes = 2047;
// Cuts applied after loading, in code page 936 bytes; a cut never splits a double-byte character.
inline constexpr std::size_t kTitleMaxBytes = 50;
inline constexpr std::size_t kDescriptionMaxBytes = 200;

// The profile record held in the bytes of a profile file. Never fails: keys that are missing read
// as empty, counts that are missing or no number as 0; empty description lines are skipped; the
// titles are cut to 50 bytes and the descriptions to 200 bytes (line breaks included).
SiteProfile parseProfileRecord(std::string_view fileBytes);

// The bytes of a profile file after writing `profile` into it: an existing key gets its new value
// where it stands, a missing key is added at the end of the section "Data" (in the order of a new
// file), and everything else in `existingBytes` stays. Lines end with CR LF.
std::string updateProfileRecord(std::string_view existingBytes, const SiteProfile& profile);

// Reads a project file. A file that does not exist reads as an empty profile (every field empty);
// a file that exists but cannot be read is an error, so that a damaged disk never silently
// empties the profile on screen.
Result<SiteProfile> readProjectFile(const std::filesystem::path& path);

// Writes `profile` into the project file, keeping the file's other content, and replaces the file
// atomically. The error message is "Unable to write to <path>" followed by the reason.
Status writeProjectFile(const std::filesystem::path& path, const SiteProfile& profile);

// A description's lines as a memo holds them: split at CR LF, lone LF or lone CR; a line break at
// the very end starts no further line; an empty text has no lines.
std::vector<std::string> descriptionLines(std::string_view text);

// Cuts the loaded titles to 50 bytes and the descriptions to 200 bytes.
void cutProfileTexts(SiteProfile& profile);

}  // namespace pomwix
