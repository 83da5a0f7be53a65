/*
 * Deciphers and enciphers the program's stored texts with Blowfish in 8-bit cipher feedback under
 * a key phrase, keeping Base64 as the stored form. Both directions key the cipher through setKey
 * and start from the same initialisation vector, so EncodeHiddenText's output decodes back with
 * the same phrase. tableKeys applies DecodeHiddenText to the two key texts of a settings object,
 * and defaults() supplies the built-in phrase and texts.
 */
#include "profile/hidden_text.h"

#include <nettle/base64.h>
#include <nettle/blowfish.h>
#include <nettle/cfb.h>
#include <nettle/sha2.h>

#include <array>
#include <cstdint>

namespace pomwix {
namespace {

// The RFC 2045 alphabet only; "=" is left out so that the caller can treat it as the end of the
// data.
bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Blowfish takes 8 to 56 key bytes: a phrase of that length is the key itself; any other phrase is
// reduced to its SHA-256 digest, so every phrase gives a usable key.
void setKey(blowfish_ctx& ctx, std::string_view phrase) {
    if (phrase.size() >= BLOWFISH_MIN_KEY_SIZE && phrase.size() <= BLOWFISH_MAX_KEY_SIZE) {
        // A weak key (duplicate S-box entries) is still a working key; its verdict does not matter here.
        (void)blowfish_set_key(&ctx, phrase.size(), reinterpret_cast<const std::uint8_t*>(phrase.data()));
        return;
    }
    // Example: a 60-byte or a 4-byte phrase is hashed to 32 bytes, which lies inside Blowfish's
    // 8..56 range.
    sha256_ctx hash;
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_init(&hash);
    sha256_update(&hash, phrase.size(), reinterpret_cast<const std::uint8_t*>(phrase.data()));
    sha256_digest(&hash, digest.size(), digest.data());
    (void)blowfish_set_key(&ctx, digest.size(), digest.data());
}

}  // namespace

std::string DecodeHiddenText(std::string_view stored, std::string_view keyPhrase) {
    std::string text;
    text.reserve(stored.size());
    for (char c : stored) {
        // Everything from the first "=" on is ignored, including any alphabet characters after it.
        if (c == '=') break;
        if (isBase64Char(c)) text += c;
    }
    base64_decode_ctx b64;
    base64_decode_init(&b64);
    // The buffer is an upper bound on the bytes that text.size() characters can give; length goes
    // in as that capacity and comes back as the count actually written.
    std::string cipher(BASE64_DECODE_LENGTH(text.size()), '\0');
    std::size_t length = cipher.size();
    // Only alphabet characters remain, so the update cannot fail; a trailing partial byte is dropped.
    base64_decode_update(&b64, &length, reinterpret_cast<std::uint8_t*>(cipher.data()), text.size(), text.data());
    cipher.resize(length);

    blowfish_ctx bf;
    setKey(bf, keyPhrase);
    std::array<std::uint8_t, BLOWFISH_BLOCK_SIZE> iv{};
    std::string plain(cipher.size(), '\0');
    // Cipher feedback only runs the block cipher forwards, which is why blowfish_encrypt serves
    // the decrypting direction too; it needs no padding, so plain has exactly as many bytes as
    // cipher.
    cfb8_decrypt(&bf, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), BLOWFISH_BLOCK_SIZE, iv.data(),
                 cipher.size(), reinterpret_cast<std::uint8_t*>(plain.data()),
                 reinterpret_cast<const std::uint8_t*>(cipher.data()));
    return plain;
}

std::string EncodeHiddenText(std::string_view plain, std::string_view keyPhrase) {
    blowfish_ctx bf;
    setKey(bf, keyPhrase);
    std::array<std::uint8_t, BLOWFISH_BLOCK_SIZE> iv{};
    // In this mode the cipher bytes match the plain bytes one for one, so the output is the same
    // length as the input.
    std::string cipher(plain.size(), '\0');
    cfb8_encrypt(&bf, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt), BLOWFISH_BLOCK_SIZE, iv.data(),
                 plain.size(), reinterpret_cast<std::uint8_t*>(cipher.data()),
                 reinterpret_cast<const std::uint8_t*>(plain.data()));
    // base64_encode_raw writes exactly BASE64_ENCODE_RAW_LENGTH characters and no terminator, so
    // text needs no trimming afterwards.
    std::string text(BASE64_ENCODE_RAW_LENGTH(cipher.size()), '\0');
    base64_encode_raw(text.data(), cipher.size(), reinterpret_cast<const std::uint8_t*>(cipher.data()));
    return text;
}

HiddenTextSettings HiddenTextSettings::defaults() {
    HiddenTextSettings s;
    // "网站登录搜索引擎 分类目录免费链接 推广专家" in code page 936.
    s.keyPhrase =
        "\xCD\xF8\xD5\xBE\xB5\xC7\xC2\xBC\xCB\xD1\xCB\xF7\xD2\xFD\xC7\xE6 "
        "\xB7\xD6\xC0\xE0\xC4\xBF\xC2\xBC\xC3\xE2\xB7\xD1\xC1\xB4\xBD\xD3 "
        "\xCD\xC6\xB9\xE3\xD7\xA8\xBC\xD2";
    s.caption = "olSKQDfKK6X4x/SlwhdCHXazK/Wj4cte7FYh1g==";
    s.makerSiteAddress = "fxVBvrlkrMAzNLNkccIkDSz8XHYALey5o5M=";
    s.supportAddress = "fxVBvrlkrMAzNLNkccIkDSz8XHYALey5o5P136KDPrGSEWiMZQ==";
    s.targetKeyText =
        "v?{#20)X]HcV8bzBr^ss3D<$^[8oZB;>F9N6{@|xZcJ4*C?(G(][KH,yJAt&_0>Z_ZQhR>G1ded1kiaAA;%}GVznob9HjEwGOEnN";
    s.statusKeyText =
        "l:UMsixqb?N#Yk>eDx7iXqiwe?A-?GKB04aIyOiHqPgM9iJ?K1906:f0_{J|[9AbGa$x3FI3?*-k*$<GrQLTzYvnyGo%j6P~IcKBkm_D|?";
    return s;
}

TableKeys tableKeys(const HiddenTextSettings& settings) {
    // Each call gives a fresh TableKeys whose destructor wipes both keys; a key string copied out
    // of it is not covered by that wiping.
    return TableKeys{DecodeHiddenText(settings.targetKeyText, settings.keyPhrase),
                     DecodeHiddenText(settings.statusKeyText, settings.keyPhrase)};
}

}  // namespace pomwix
