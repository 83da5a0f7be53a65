// Fuzz target for the profile-file reader: any bytes must parse without harm, and writing the
// parsed profile back into the same file must read back as exactly that profile.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "profile/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const pomwix::SiteProfile profile = pomwix::parseProfileRecord(bytes);
    for (const auto& field : pomwix::kProfileFields)
        if ((profile.*field.member).size() > pomwix::kMaxProfileValueBytes) std::abort();
    if (profile.urltitle.size() > 50 || profile.engurltitle.size() > 50 || profile.descript.size() > 200 ||
        profile.engdescript.size() > 200)
        std::abort();

    const std::string updated = pomwix::updateProfileRecord(bytes, profile);
    if (!(pomwix::parseProfileRecord(updated) == profile)) {
        std::fprintf(stderr, "profile changed after writing it back\n");
        std::abort();
    }
    return 0;
}
