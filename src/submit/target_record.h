// One target record of a catalogue as read from its table: the raw field texts by name.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace pomwix {

// The fixed character substitution under which `dvact` and `dvref` are stored. It swaps a few
// characters in pairs, so the same routine hides and reveals; other bytes pass unchanged.
std::string substituteAddress(std::string_view text);

class TargetRecord {
public:
    // Field names are matched without regard to ASCII letter case.
    void set(std::string_view field, std::string raw);
    // The field's text as stored, trailing blanks included; empty when the field is absent.
    const std::string& raw(std::string_view field) const;
    std::string trimmed(std::string_view field) const { return std::string(trimBlanks(raw(field))); }
    std::string trimmedRight(std::string_view field) const { return std::string(trimRightBlanks(raw(field))); }
    // An address field (`dvact`, `dvref`): the substitution undone, then trimmed.
    std::string address(std::string_view field) const { return std::string(trimBlanks(substituteAddress(raw(field)))); }
    const std::map<std::string, std::string>& fields() const { return fields_; }

private:
    std::map<std::string, std::string> fields_;  // keyed by lower-case name
};

}  // namespace pomwix
