/*
 * Converts typed UTF-8 to code page 936 with utf8ToGbk; a failed conversion becomes an
 * InvalidInput error that adds the field name to the converter's message.
 */
#include "profile/site_profile.h"

#include "platform/codepage.h"

namespace pomwix {

Result<std::string> profileTextFromUtf8(std::string_view fieldName, std::string_view utf8) {
    auto gbk = utf8ToGbk(utf8);
    if (!gbk)
        return makeError(
            ErrorCode::InvalidInput,
            "field " + std::string(fieldName) + ": text that code page 936 cannot hold (" + gbk.error().message + ")");
    return std::move(gbk).value();
}

}  // namespace pomwix
