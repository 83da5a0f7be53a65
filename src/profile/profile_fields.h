// What a front end shows of each profile field: its label, the project-file key that stores it,
// its group, the hint of its box and the byte limit that typing into it obeys. One table for the
// window and the command line, in the order in which the profile page shows the fields.
//
// Texts: labels and hints are UTF-8 (they are shown, never sent); field values are code page 936.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "profile/site_profile.h"

namespace pomwix {

enum class ProfileGroup { Contact, Chinese, English };

struct ProfileFieldInfo {
    std::string_view name;  // the field's name, as in kProfileFields
    std::string SiteProfile::*member;
    std::string_view label;  // the label on the profile page
    std::string_view key;    // the project-file key; descriptions: the count key
    ProfileGroup group;
    std::size_t typingLimit;  // code page 936 bytes a user may type; 0: no limit
    bool multiline;           // a description: lines joined by CR LF
    std::string_view hint;    // the hint of the box, empty when it has none
};

// Typing limits, in code page 936 bytes: the Chinese address and the two titles, and the whole
// text of each description with its CR LF line breaks.
inline constexpr std::size_t kOneLineTypingLimit = 50;
inline constexpr std::size_t kDescriptionTypingLimit = 200;

extern const std::array<ProfileFieldInfo, 21> kProfileFieldInfo;

// The caption of a group's frame on the profile page (UTF-8).
std::string_view profileGroupCaption(ProfileGroup group);

// The entry of a field by name, or nullptr.
const ProfileFieldInfo* findProfileField(std::string_view name);

// Sets one field from UTF-8 text as the profile page would accept it: the text converted to code
// page 936 (a character the code page cannot hold is refused), line breaks of a description turned
// into CR LF (a one-line field refuses them), and the field's typing limit applied (a longer text is
// refused, not cut). The error names the field; the profile is unchanged on error.
Status assignProfileField(SiteProfile& profile, std::string_view name, std::string_view utf8);

// True when the bytes hold non-ASCII text that reads as UTF-8: a profile file re-saved by an
// editor that writes UTF-8 instead of code page 936. Pure ASCII gives false.
bool looksLikeUtf8Text(std::string_view bytes);

}  // namespace pomwix
