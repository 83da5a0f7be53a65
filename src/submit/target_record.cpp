/*
 * Implements the address substitution and the case-insensitive field map of a target record. The
 * substitution table is built at compile time: each byte first maps to itself, then each listed
 * pair is swapped both ways. Applying it twice therefore restores the text; for example "a.b/c"
 * becomes "a,b\c" and back again. Field names are lower-cased both when set and when looked up. A
 * missing field reads as a shared static empty string.
 */
#include "submit/target_record.h"

#include <array>

namespace pomwix {
namespace {

// The substitution table: every byte maps to itself except the paired ones, which swap.
constexpr std::array<unsigned char, 256> makeSubstitution() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
    constexpr char pairs[][2] = {{'.', ','}, {'/', '\\'}, {':', ';'}, {'p', 'q'}, {'t', 'z'}, {'w', 'v'}};
    for (const auto& p : pairs) {
        t[static_cast<unsigned char>(p[0])] = static_cast<unsigned char>(p[1]);
        t[static_cast<unsigned char>(p[1])] = static_cast<unsigned char>(p[0]);
    }
    return t;
}
constexpr auto kSubstitution = makeSubstitution();

}  // namespace

std::string substituteAddress(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(kSubstitution[static_cast<unsigned char>(c)]);
    return out;
}

void TargetRecord::set(std::string_view field, std::string raw) { fields_[asciiLower(field)] = std::move(raw); }

const std::string& TargetRecord::raw(std::string_view field) const {
    static const std::string empty;
    auto it = fields_.find(asciiLower(field));
    return it == fields_.end() ? empty : it->second;
}

}  // namespace pomwix
