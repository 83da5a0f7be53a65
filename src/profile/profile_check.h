// The profile check that runs before every submission run and every resubmission: every required
// field filled in, and no field that is sent naming the maker of this program.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "profile/site_profile.h"

namespace pomwix {

enum class ProfileProblem {
    None,
    Incomplete,    // a required field is empty (or only blanks)
    ReservedWord,  // a sent field names the maker (its company, domain or person)
};

// The verdict of the check. `caption` and `message` are the texts of the information box that the
// front end shows when the check fails, as code page 936 bytes like every other text of the
// program (the front end converts them where it shows them); both are empty when `ok`.
// `showProfilePage` tells the front end to turn to the profile page.
struct ProfileCheck {
    bool ok = false;
    std::string caption;
    std::string message;
    bool showProfilePage = false;
    ProfileProblem problem = ProfileProblem::None;
};

// The words that no profile may carry in the fields it sends, upper case (ASCII). The check
// compares them with the upper-cased joined fields.
extern const std::array<std::string_view, 15> kReservedWords;

// The check: the ten required fields, trimmed of blanks and control characters, must be non-empty;
// then the untrimmed names, email, url, urltitle, descript, engurl, engurltitle and engdescript,
// joined and upper-cased, must contain no reserved word. The caller sets its `profileok` from
// `ok`.
ProfileCheck checkProfile(const SiteProfile& profile);

// The required fields that are empty or hold only blanks and control characters, by name, in the
// order the check takes them; empty when the profile is complete.
std::vector<std::string_view> emptyRequiredFields(const SiteProfile& profile);

}  // namespace pomwix
