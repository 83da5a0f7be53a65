#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace pomwix {
namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts with glibc iconv. With `lossy`, an invalid or unconvertible input byte is replaced by
// `replacement` and skipped; otherwise conversion stops with an error naming the byte offset.
Result<std::string> convert(const char* to, const char* from, std::string_view in, bool lossy = false,
                            std::string_view replacement = {}) {
    iconv_t raw = iconv_open(to, from);
    if (raw == reinterpret_cast<iconv_t>(-1))
        return makeError(ErrorCode::InvalidInput, std::string("no conversion from ") + from + " to " + to);
    std::unique_ptr<void, IconvCloser> cd(raw);

    std::string out;
    out.reserve(in.size() * 2 + 8);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(raw, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ: a byte sequence that is invalid or has no counterpart; EINVAL: cut short.
        if (!lossy) {
            const auto offset = static_cast<size_t>(inPtr - in.data());
            return makeError(ErrorCode::InvalidInput,
                             std::string(errno == EINVAL ? "incomplete character" : "character not representable") +
                                 " in " + from + " text at byte " + std::to_string(offset) + " (converting to " + to +
                                 ")");
        }
        out.append(replacement);
        ++inPtr;
        --inLeft;
    }
    // Flush any shift state.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(raw, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    return out;
}

}  // namespace

Result<std::string> utf8ToGbk(std::string_view utf8) { return convert("CP936", "UTF-8", utf8); }
Result<std::string> gbkToUtf8(std::string_view gbk) { return convert("UTF-8", "CP936", gbk); }
std::string gbkToUtf8Lossy(std::string_view gbk) {
    auto r = convert("UTF-8", "CP936", gbk, true, "\xEF\xBF\xBD");
    return r ? std::move(r).value() : std::string();
}
Result<std::string> utf8ToBig5(std::string_view utf8) { return convert("BIG5", "UTF-8", utf8); }
Result<std::string> big5ToUtf8(std::string_view big5) { return convert("UTF-8", "BIG5", big5); }

std::string_view cutGbk(std::string_view gbk, std::size_t maxBytes) {
    if (gbk.size() <= maxBytes) return gbk;
    // Walk whole characters from the start; the boundary before maxBytes is the cut.
    std::size_t i = 0;
    while (i < maxBytes) {
        const std::size_t width = isGbkLeadByte(static_cast<unsigned char>(gbk[i])) ? 2 : 1;
        if (i + width > maxBytes) break;
        i += width;
    }
    return gbk.substr(0, i);
}

}  // namespace pomwix
