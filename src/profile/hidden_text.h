// Texts the program keeps enciphered: the main window's caption, the maker's web addresses and
// the two table key texts. `DecodeHiddenText` turns a stored text into its plain bytes at the
// moment of use; callers keep the result no longer than they need it and never log, show (keys)
// or write it.
//
// Stored form: Base64 (RFC 2045 alphabet, "=" as fill) of the Blowfish cipher bytes, Blowfish in
// 8-bit cipher-feedback mode with an all-zero initialisation vector, keyed by the key phrase.
// Decoding never fails: characters outside the Base64 alphabet are skipped, decoding ends at the
// first "=", and bits that do not complete a byte are dropped, so any text gives some bytes. The
// table key texts are deliberately not Base64; their decoded bytes are the table keys.
#pragma once

#include <string>
#include <string_view>

#include "platform/wipe.h"

namespace pomwix {

// Stored text → plain bytes (code page 936 for texts that are shown).
std::string DecodeHiddenText(std::string_view stored, std::string_view keyPhrase);

// Plain bytes → stored text, such that DecodeHiddenText gives the bytes back. For tooling and tests.
std::string EncodeHiddenText(std::string_view plain, std::string_view keyPhrase);

// The keys of the table engine: one for the three target tables, one for the status table.
// Binary bytes; never logged, shown or written.
struct TableKeys {
    std::string targetKey;
    std::string statusKey;
    ~TableKeys() {
        wipeString(targetKey);
        wipeString(statusKey);
    }
};

// The key phrase and the stored texts. They are settings: the built-in values below serve until a
// setting replaces them.
struct HiddenTextSettings {
    std::string keyPhrase;         // 42 bytes of code page 936: double-byte characters and spaces
    std::string caption;           // stored text of the main window's caption
    std::string makerSiteAddress;  // stored text of the maker's web site address
    std::string supportAddress;    // stored text of the maker's technical-support page address
    std::string targetKeyText;     // 100 characters; decoded, the key of the target tables
    std::string statusKeyText;     // 106 characters; decoded, the key of the status table

    static HiddenTextSettings defaults();
};

// Decodes the two table key texts with the key phrase.
TableKeys tableKeys(const HiddenTextSettings& settings);

}  // namespace pomwix
