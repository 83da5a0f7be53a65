/*
 * Reads, checks, edits and rewrites dBASE III tables whose text is in code page 936. A table may
 * have an optional memo file of fixed-size blocks, and both files may be enciphered with ChaCha20
 * under a key derived by HKDF from a key text and a salt. open() first finishes or drops an
 * interrupted write, reads the table and, when the version byte says so, its memo file, and passes
 * both to fromBytes(). fromBytes() checks the header, the descriptors, the deletion marks and
 * every memo pointer, and keeps the file buffer as the record area. Changes go through edit() or
 * append(), then assign() and post(), or through deleteRecord(); each builds complete new file
 * images with buildImage() and commits them with replaceFiles() before the in-memory state is
 * updated.
 */
#include "platform/dbf_table.h"

#include <fcntl.h>
#include <nettle/chacha.h>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/wipe.h"

namespace pomwix {
namespace {

namespace fs = std::filesystem;

// Fixed dBASE III layout: a 32-byte header, one 32-byte descriptor per field, then the 0x0D
// terminator. The record area is closed by 0x1A, and each memo text is closed by 0x1A bytes.
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr unsigned char kTerminator = 0x0D;
constexpr unsigned char kEndOfFile = 0x1A;
constexpr unsigned char kMemoEnd = 0x1A;
// Version 0x03 marks a table without a memo file and 0x83 one with a memo file. fromBytes refuses
// any other value, and a table with memo fields must carry 0x83.
constexpr std::uint8_t kVersionPlain = 0x03;
constexpr std::uint8_t kVersionMemo = 0x83;
constexpr std::uint8_t kCodePage936 = 0x7A;
// Header bytes this code uses for its own data: byte 15 is the encryption flag (0 or 1), bytes 16
// to 23 the salt, bytes 24 to 27 the key-check bytes, and byte 29 the language-driver byte.
constexpr std::size_t kFlagOffset = 15;
constexpr std::size_t kSaltOffset = 16;
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kCheckOffset = 24;
constexpr std::size_t kCheckSize = 4;
constexpr std::size_t kLanguageOffset = 29;
// The first memo block repeats the table's salt at byte 8. This ties a memo file to the write of
// the table that produced it.
constexpr std::size_t kMemoSaltOffset = 8;
constexpr std::size_t kBlock = DbfTable::kMemoBlockSize;
// A memo field holds its block number as ASCII digits, right-aligned in 10 bytes; blanks alone
// mean the field has no memo.
constexpr std::size_t kMemoPointerWidth = 10;

// Keystream nonces: the record area and the memo blocks of one table share the derived key.
constexpr std::array<std::uint8_t, CHACHA_NONCE_SIZE> kRecordNonce{'r', 'e', 'c', 'o', 'r', 'd', 's', 0};
// Different nonces give the record area and the memo blocks different keystreams under the one
// derived key.
constexpr std::array<std::uint8_t, CHACHA_NONCE_SIZE> kMemoNonce{'m', 'e', 'm', 'o', 0, 0, 0, 0};
// HKDF info string. Changing it changes every derived key and key-check value, so enciphered
// tables already on disk would no longer open.
constexpr std::string_view kKdfInfo = "pomwix dbf table key v1";

using Salt = std::array<std::uint8_t, kSaltSize>;

// Little-endian 32-bit read at byte `at`; the caller must make sure four bytes exist there. Each
// char is cast to unsigned char first, so a byte of 0x80 or more does not sign-extend into the
// upper bits.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
// Little-endian 16-bit read, with the same unsigned cast and the same precondition of two readable
// bytes.
std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// Writes v little-endian into four bytes that must already exist: operator[] does not grow the
// string.
void putLe32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// 16-bit counterpart of putLe32; the string must already hold bytes at and at + 1.
void putLe16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Two uppercase hex digits with a 0x prefix, for messages. Only the low 8 bits of v are used, e.g.
// 13 gives "0x0D".
std::string hexByte(unsigned v) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[(v >> 4) & 0xF] + digits[v & 0xF];
}

// Every structural fault found while opening comes back as ErrorCode::Corrupt naming the file, so
// a caller can tell damage apart from a missing file or a wrong key.
Error corrupt(const fs::path& file, const std::string& fault) {
    return makeError(ErrorCode::Corrupt, "damaged table " + file.string() + ": " + fault);
}

// Output of deriveKey: cipherKey feeds ChaCha20, and check is stored in the header so that a wrong
// key is noticed before anything is deciphered.
struct DerivedKey {
    std::array<std::uint8_t, CHACHA_KEY_SIZE> cipherKey{};
    std::array<std::uint8_t, kCheckSize> check{};
};

// HKDF-SHA256 with the header salt: 32 bytes of ChaCha20 key, then the key-check bytes.
DerivedKey deriveKey(std::string_view keyText, const Salt& salt) {
    // Extract step: HMAC keyed with the salt, run over the key text, gives the pseudorandom key
    // prk.
    hmac_sha256_ctx mac;
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> prk{};
    hmac_sha256_set_key(&mac, salt.size(), salt.data());
    hkdf_extract(&mac, reinterpret_cast<nettle_hash_update_func*>(hmac_sha256_update),
                 reinterpret_cast<nettle_hash_digest_func*>(hmac_sha256_digest), SHA256_DIGEST_SIZE, keyText.size(),
                 reinterpret_cast<const std::uint8_t*>(keyText.data()), prk.data());
    // The output is long enough for the cipher key followed by the 4 check bytes. The two copies
    // below split it in that order.
    std::array<std::uint8_t, CHACHA_KEY_SIZE + kCheckSize> okm{};
    // Expand step: HMAC keyed with prk, using the fixed info string.
    hmac_sha256_set_key(&mac, prk.size(), prk.data());
    hkdf_expand(&mac, reinterpret_cast<nettle_hash_update_func*>(hmac_sha256_update),
                reinterpret_cast<nettle_hash_digest_func*>(hmac_sha256_digest), SHA256_DIGEST_SIZE, kKdfInfo.size(),
                reinterpret_cast<const std::uint8_t*>(kKdfInfo.data()), okm.size(), okm.data());
    DerivedKey k;
    std::copy_n(okm.begin(), CHACHA_KEY_SIZE, k.cipherKey.begin());
    std::copy_n(okm.begin() + CHACHA_KEY_SIZE, kCheckSize, k.check.begin());
    return k;
}

// XORs the keystream into `bytes[from, to)`; position 0 of the keystream is at `from`.
void applyKeystream(const DerivedKey& key, const std::array<std::uint8_t, CHACHA_NONCE_SIZE>& nonce, std::string& bytes,
                    std::size_t from, std::size_t to) {
    // An empty or reversed range does nothing, so the length passed below never wraps.
    if (to <= from) return;
    chacha_ctx ctx;
    // A fresh context per call starts the keystream at counter 0, so the same key and nonce always
    // give the same stream. Deciphering is therefore the same call as enciphering, and the start
    // of the range must match between write and read: offset 0 of the record area in buildImage
    // against headerLength in fromBytes, and block 1 of the memo file in both.
    chacha_set_key(&ctx, key.cipherKey.data());
    chacha_set_nonce(&ctx, nonce.data());
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data()) + from;
    // XOR in place over to - from bytes.
    chacha_crypt(&ctx, to - from, p, p);
}

// Reads a whole file with plain read(2) into a buffer sized from fstat: catalogues run to tens of
// megabytes, and stream iterators are several times slower.
Result<std::string> readWhole(const fs::path& path) {
    // O_CLOEXEC keeps the descriptor out of child processes. Every failure to open is reported as
    // NotFound, permission errors included.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return makeError(ErrorCode::NotFound, "cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    std::string bytes;
    // The stat size is only a first guess. The loop still reads to end of file, so a file that
    // grows, or a reported size of 0, is handled.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (true) {
        // When the buffer is full it doubles, to at least 4096 bytes: an empty first guess gives
        // 4096, then 8192. With an exact stat size this happens once more, for the read that finds
        // end of file.
        if (got == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            // A read interrupted by a signal is simply retried.
            if (errno == EINTR) continue;
            // errno is captured before close(), which may change it.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return makeError(ErrorCode::Io, "cannot read " + path.string() + ": " + reason);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Trims the buffer to the bytes actually read.
    bytes.resize(got);
    return bytes;
}

// Eight bytes from getrandom; a short read is continued until all eight are filled.
Salt freshSalt() {
    Salt s{};
    std::size_t got = 0;
    while (got < s.size()) {
        ssize_t n = ::getrandom(s.data() + got, s.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No entropy source: fall back to the clock and the process id; the salt only has to differ
            // between writes of one table.
            const auto t = static_cast<std::uint64_t>(std::time(nullptr)) ^
                           (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(clock());
            // Spreads the 64-bit mix over the 8 salt bytes, lowest byte first.
            for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(t >> (8 * i));
            return s;
        }
        got += static_cast<std::size_t>(n);
    }
    return s;
}

// Copies the 8 salt bytes starting at `at`; the caller must make sure at + 8 <= b.size().
Salt saltAt(const std::string& b, std::size_t at) {
    Salt s{};
    std::memcpy(s.data(), b.data() + at, s.size());
    return s;
}
// A salt of all zero bytes turns off the ownership comparison in fromBytes and the roll-forward in
// completePendingWrite.
bool isZero(const Salt& s) {
    return std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0; });
}

// The memo path keeps the case style of the table's extension: an all-uppercase extension such as
// .DBF gives .DBT. Anything else, including no extension at all, gives .dbt.
fs::path memoPathFor(const fs::path& dbf) {
    fs::path p = dbf;
    const std::string ext = p.extension().string();
    const bool upper =
        !ext.empty() && std::all_of(ext.begin() + 1, ext.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    p.replace_extension(upper ? ".DBT" : ".dbt");
    return p;
}
// A pending file is the final name plus ".new", e.g. cat.dbf becomes cat.dbf.new, so
// completePendingWrite can find both pending files from the table path alone.
fs::path pendingPath(const fs::path& p) { return fs::path(p.string() + ".new"); }

// Only ASCII letters, digits and underscore are allowed.
bool validNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Checks a field's type and width; returns the fault or an empty string.
std::string fieldFault(const DbfField& f) {
    // Widths allowed per type: C from 1 to kMaxCharWidth, M exactly the pointer width of 10, D 8,
    // L 1, N and F from 1 to 20. Decimals are not checked. Any other type byte is refused, and
    // because this check runs both on read and on write, no other type gets into a table written
    // here.
    switch (f.type) {
        case 'C':
            if (f.width < 1 || f.width > static_cast<int>(DbfTable::kMaxCharWidth))
                return "character field " + f.name + " has width " + std::to_string(f.width) + " (1 to 254 allowed)";
            break;
        case 'M':
            if (f.width != static_cast<int>(kMemoPointerWidth))
                return "memo field " + f.name + " has width " + std::to_string(f.width) + " (10 required)";
            break;
        case 'D':
            if (f.width != 8) return "date field " + f.name + " has width " + std::to_string(f.width) + " (8 required)";
            break;
        case 'L':
            if (f.width != 1)
                return "logical field " + f.name + " has width " + std::to_string(f.width) + " (1 required)";
            break;
        case 'N':
        case 'F':
            if (f.width < 1 || f.width > 20)
                return "numeric field " + f.name + " has width " + std::to_string(f.width) + " (1 to 20 allowed)";
            break;
        default:
            return "field " + f.name + " has the unknown type " + hexByte(static_cast<unsigned char>(f.type));
    }
    return {};
}

// A name has 1 to 10 ASCII letters, digits or underscores and starts with a letter. Ten characters
// leave room for the terminating zero in the 11-byte name slot of a descriptor.
std::string nameFault(const std::string& name) {
    if (name.empty() || name.size() > 10) return "a field name must have 1 to 10 characters";
    if (!std::all_of(name.begin(), name.end(), validNameChar))
        return "field name \"" + name + "\" may hold only letters, digits and _";
    const char c = name.front();
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return "field name \"" + name + "\" must start with a letter";
    return {};
}

// Text for a message about stored bytes: printable ASCII as is, everything else as \xNN.
std::string printable(std::string_view bytes) {
    // Escapes every byte outside printable ASCII, e.g. the bytes 0xB0 0xA1 become \xB0\xA1, so raw
    // code-page bytes in a damaged header can be read in a message.
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out += c;
        else
            out += "\\x" + hexByte(u).substr(2);
    }
    return out;
}

// rename(2) replaces the target in one step within a filesystem. replaceFiles relies on that for
// each of its two commits.
Status renameFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return makeError(ErrorCode::Io,
                         "cannot rename " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
    return {};
}

// Writes the table and, when present, its memo file so that a crash leaves the old pair or the
// new pair: memo file and table are first written in full as "<name>.new", then the memo file is
// renamed into place, then the table. completePendingWrite() finishes or drops an interrupted one.
Status replaceFiles(const fs::path& dbfPath, const std::string& dbf, const std::string* dbt) {
    // Without a memo file, one atomic write of the table is enough.
    if (dbt == nullptr) {
        if (auto s = writeFileAtomic(dbfPath, dbf); !s) return s;
        std::error_code ec;
        fs::remove(memoPathFor(dbfPath), ec);  // a memo file left from an older layout belongs to nothing now
        return {};
    }
    const fs::path dbtPath = memoPathFor(dbfPath);
    const fs::path dbtNew = pendingPath(dbtPath);
    const fs::path dbfNew = pendingPath(dbfPath);
    // Both pending files are written in full before anything is renamed, so a failure up to this
    // point leaves the old pair untouched.
    if (auto s = writeFileAtomic(dbtNew, *dbt); !s) return s;
    if (auto s = writeFileAtomic(dbfNew, dbf); !s) {
        std::error_code ec;
        fs::remove(dbtNew, ec);
        return s;
    }
    // First commit: the memo file. A crash after this rename but before the next leaves the new
    // memo file beside the old table; completePendingWrite recognises that state by the matching
    // salts.
    if (auto s = renameFile(dbtNew, dbtPath); !s) {
        std::error_code ec;
        fs::remove(dbtNew, ec);
        fs::remove(dbfNew, ec);
        return s;
    }
    // From here the new pair is committed: should this rename fail, the next open completes it.
    if (auto s = renameFile(dbfNew, dbfPath); !s) return s;
    // Syncs the folder so the renames themselves reach the disk; the result is not checked.
    syncFolder(dbfPath.parent_path());
    return {};
}

// Completes a write that a crash interrupted: when "<name>.dbf.new" carries the salt of the memo
// file in place, the memo file was already renamed and the table follows it; otherwise the
// pending files are dropped and the old pair stays.
Status completePendingWrite(const fs::path& dbfPath) {
    const fs::path dbfNew = pendingPath(dbfPath);
    const fs::path dbtPath = memoPathFor(dbfPath);
    const fs::path dbtNew = pendingPath(dbtPath);
    std::error_code ec;
    // Only a pending table needs a decision: the memo file in place carries the salt of whichever
    // memo file was last renamed.
    if (fs::exists(dbfNew, ec)) {
        bool rollForward = false;
        auto pending = readFile(dbfNew);
        auto memo = readFile(dbtPath);
        // Both files must be readable and long enough to hold their salts; otherwise the pending
        // table is dropped.
        if (pending && memo && pending->size() >= kHeaderSize && memo->size() >= kBlock) {
            const Salt a = saltAt(*pending, kSaltOffset);
            // Example: a crash between the two renames leaves cat.dbt and cat.dbf.new with the
            // same salt S, so the table is rolled forward. A crash before the memo rename leaves
            // cat.dbt with the old salt, so cat.dbf.new is discarded.
            rollForward = !isZero(a) && a == saltAt(*memo, kMemoSaltOffset);
        }
        if (rollForward) {
            if (auto s = renameFile(dbfNew, dbfPath); !s) return s;
        } else {
            fs::remove(dbfNew, ec);
        }
    }
    // A leftover pending memo file is removed in every case, because its rename either already
    // happened or was never reached. Errors from the removals are ignored.
    fs::remove(dbtNew, ec);
    return {};
}

// The complete bytes of the two files, ready to be written.
struct Image {
    std::string dbf;
    std::string dbt;  // empty when the table has no memo fields
};

// Header date in three bytes, in UTC: years since 1900 clamped to one byte, the month from 1 to
// 12, and the day of the month.
std::string today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::string d(3, '\0');
    d[0] = static_cast<char>(std::clamp(tm.tm_year, 0, 255));
    d[1] = static_cast<char>(tm.tm_mon + 1);
    d[2] = static_cast<char>(tm.tm_mday);
    return d;
}

// Builds the file images of a table. `records` holds the record area (flag byte first in each
// record); memo fields' 10 bytes are filled in here from `memos` (memoFields texts per record).
Image buildImage(const std::vector<DbfField>& fields, const std::vector<std::size_t>& offsets, std::size_t recordLength,
                 std::string records, const std::vector<std::string>& memos, int memoFields, std::string_view key) {
    // Counts whole records only; a record length of 0 gives no records instead of a division by
    // zero.
    const std::size_t count = recordLength == 0 ? 0 : records.size() / recordLength;
    const bool hasMemo = memoFields > 0;
    const bool encipher = !key.empty();
    // Each build draws a new salt, so every write gives new key-check bytes and new ciphertext
    // even when the data is unchanged.
    const Salt salt = freshSalt();
    DerivedKey derived;
    if (encipher) derived = deriveKey(key, salt);

    // The header is 32 bytes, plus 32 per field, plus 1 terminator: 3 fields give 32 + 96 + 1 =
    // 129 bytes. checkLayout keeps this within 16 bits.
    const std::size_t headerLength = kHeaderSize + kDescriptorSize * fields.size() + 1;
    std::string header(headerLength, '\0');
    header[0] = static_cast<char>(hasMemo ? kVersionMemo : kVersionPlain);
    header.replace(1, 3, today());
    putLe32(header, 4, static_cast<std::uint32_t>(count));
    putLe16(header, 8, static_cast<std::uint16_t>(headerLength));
    putLe16(header, 10, static_cast<std::uint16_t>(recordLength));
    // The salt is stored for plain tables too. The memo file copies it, and fromBytes uses it to
    // tie the two files together.
    header[kFlagOffset] = encipher ? 1 : 0;
    std::memcpy(header.data() + kSaltOffset, salt.data(), salt.size());
    if (encipher) std::memcpy(header.data() + kCheckOffset, derived.check.data(), kCheckSize);
    header[kLanguageOffset] = static_cast<char>(kCodePage936);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t at = kHeaderSize + kDescriptorSize * i;
        // Names are at most 10 bytes, so the zero-filled header leaves the 11th name byte as the
        // terminator.
        std::memcpy(header.data() + at, fields[i].name.data(), fields[i].name.size());
        header[at + 11] = fields[i].type;
        header[at + 16] = static_cast<char>(fields[i].width);
        header[at + 17] = static_cast<char>(fields[i].decimals);
    }
    header[headerLength - 1] = static_cast<char>(kTerminator);

    Image image;
    if (hasMemo) {
        // Block 0 is the memo header, and memo texts start at block 1. Block 0 holds the salt at
        // byte 8 and, once the build finishes, the next-free block count at byte 0.
        image.dbt.assign(kBlock, '\0');
        std::memcpy(image.dbt.data() + kMemoSaltOffset, salt.data(), salt.size());
        image.dbt[16] = 0x03;
        for (std::size_t r = 0; r < count; ++r) {
            // slot counts the memo fields inside one record, matching the order of that record's
            // texts in memos.
            int slot = 0;
            for (std::size_t f = 0; f < fields.size(); ++f) {
                if (fields[f].type != 'M') continue;
                const std::string& text =
                    memos[r * static_cast<std::size_t>(memoFields) + static_cast<std::size_t>(slot++)];
                std::string pointer(kMemoPointerWidth, ' ');
                // An empty text gets a blank pointer and uses no block.
                if (!text.empty()) {
                    // The block number is the current length of the memo file in blocks. With
                    // 512-byte blocks, a file holding only its header gives block 1. A 600-byte
                    // text plus its two end marks then pads the file to 1536 bytes, so the next
                    // memo starts at block 3.
                    const std::string block = std::to_string(image.dbt.size() / kBlock);
                    pointer.replace(kMemoPointerWidth - block.size(), block.size(), block);
                    image.dbt += text;
                    image.dbt += std::string(2, static_cast<char>(kMemoEnd));
                    // Pads to a whole block so that every memo starts on a block boundary.
                    image.dbt.resize((image.dbt.size() + kBlock - 1) / kBlock * kBlock, '\0');
                }
                // The pointer overwrites the 10 placeholder bytes of the field; the +1 skips the
                // deletion flag.
                records.replace(r * recordLength + 1 + offsets[f], kMemoPointerWidth, pointer);
            }
        }
        // The next-free block is the total block count, one past the last memo block.
        putLe32(image.dbt, 0, static_cast<std::uint32_t>(image.dbt.size() / kBlock));
        // Only the bytes from block 1 on are enciphered. Block 0 stays plain, so the salt and the
        // next-free count can be read before any key is known.
        if (encipher) applyKeystream(derived, kMemoNonce, image.dbt, kBlock, image.dbt.size());
    }
    // The record area is enciphered from its first byte, deletion flags included; the header and
    // the end-of-file byte stay plain.
    if (encipher) applyKeystream(derived, kRecordNonce, records, 0, records.size());
    image.dbf.reserve(header.size() + records.size() + 1);
    image.dbf = std::move(header);
    image.dbf += records;
    image.dbf += static_cast<char>(kEndOfFile);
    return image;
}

// Checks a value against its field and gives the bytes to store (blank-padded), or the fault.
Result<std::string> fitValue(const DbfField& f, std::string_view value) {
    // Memo texts have no length limit, but they may not contain 0x1A, which would end the memo
    // early when the file is read.
    if (f.type == 'M') {
        if (value.find(static_cast<char>(kMemoEnd)) != std::string_view::npos)
            return makeError(ErrorCode::InvalidInput, "memo field " + f.name + " cannot hold the byte 0x1A");
        return std::string(value);
    }
    // A value longer than its field is refused, never cut short.
    if (value.size() > static_cast<std::size_t>(f.width))
        return makeError(ErrorCode::InvalidInput, "a value of " + std::to_string(value.size()) +
                                                      " bytes does not fit field " + f.name + " (width " +
                                                      std::to_string(f.width) + ")");
    std::string out(static_cast<std::size_t>(f.width), ' ');
    // Numbers are right-aligned and every other type is left-aligned, padded with blanks. For
    // example, "42" in an N field of width 5 gives "   42", and in a C field of width 5 gives "42
    // ".
    if (f.type == 'N' || f.type == 'F')
        out.replace(out.size() - value.size(), value.size(), value);
    else
        out.replace(0, value.size(), value);
    return out;
}

// Checks a layout before any bytes are built. It must have at least one field; each name and type
// must be valid; no two names may be equal when ASCII case is ignored; and the record and header
// lengths must fit the 16-bit header fields.
Status checkLayout(const std::vector<DbfField>& fields) {
    if (fields.empty()) return makeError(ErrorCode::InvalidInput, "a table needs at least one field");
    // The record length starts at 1 for the deletion flag byte.
    std::size_t length = 1;
    std::vector<std::string> seen;
    for (const auto& f : fields) {
        if (auto fault = nameFault(f.name); !fault.empty()) return makeError(ErrorCode::InvalidInput, fault);
        if (auto fault = fieldFault(f); !fault.empty()) return makeError(ErrorCode::InvalidInput, fault);
        const std::string l = asciiLower(f.name);
        if (std::find(seen.begin(), seen.end(), l) != seen.end())
            return makeError(ErrorCode::InvalidInput, "field name " + f.name + " appears twice");
        seen.push_back(l);
        length += static_cast<std::size_t>(f.width);
    }
    if (length > std::numeric_limits<std::uint16_t>::max())
        return makeError(ErrorCode::InvalidInput, "the fields make a record longer than 65535 bytes");
    if (kHeaderSize + kDescriptorSize * fields.size() + 1 > std::numeric_limits<std::uint16_t>::max())
        return makeError(ErrorCode::InvalidInput, "too many fields for a header of at most 65535 bytes");
    return {};
}

}  // namespace

DbfTable::DbfTable(DbfTable&&) noexcept = default;
DbfTable& DbfTable::operator=(DbfTable&&) noexcept = default;
DbfTable::~DbfTable() {
    // The key text should not outlive the table in freed memory.
    wipeString(key_);
}

// Reads the file again with the stored key; only a table opened from a path can be reopened.
Result<DbfTable> DbfTable::reopen() const {
    if (inMemory_) return makeError(ErrorCode::InvalidInput, "table " + path_.string() + " is held in memory only");
    return open(path_, key_);
}

Result<DbfTable> DbfTable::open(const fs::path& path, std::string_view key) {
    // Finishing an interrupted write first means the pair read below is always either the complete
    // old pair or the complete new one.
    if (auto s = completePendingWrite(path); !s) return s.error();
    std::error_code ec;
    if (!fs::exists(path, ec)) return makeError(ErrorCode::NotFound, "table " + path.string() + " does not exist");
    auto dbf = readWhole(path);
    if (!dbf) return dbf.error();
    // The memo file is read when the version byte says the table has one; fromBytes checks both.
    const bool memoFlag = !dbf->empty() && static_cast<std::uint8_t>((*dbf)[0]) == kVersionMemo;
    std::string dbt;
    bool haveDbt = false;
    // A missing memo file is not an error here; fromBytes reports it if the table has memo fields.
    if (memoFlag) {
        const fs::path memoPath = memoPathFor(path);
        if (fs::exists(memoPath, ec)) {
            auto m = readWhole(memoPath);
            if (!m) return m.error();
            dbt = std::move(*m);
            haveDbt = true;
        }
    }
    auto table = fromBytes(path, std::move(*dbf), haveDbt ? &dbt : nullptr, key);
    // Only a table read from its own path may be written back.
    if (table) table->inMemory_ = false;
    return table;
}

// Works on the buffers alone, so it also builds tables that exist only in memory. The result is
// marked inMemory_, and checkWritable refuses to write it unless open clears the mark.
Result<DbfTable> DbfTable::fromBytes(const fs::path& name, std::string dbf, const std::string* dbt,
                                     std::string_view key) {
    DbfTable t;
    t.path_ = name;
    t.inMemory_ = true;
    const std::size_t size = dbf.size();
    if (size < kHeaderSize) return corrupt(name, "the header is truncated (" + std::to_string(size) + " of 32 bytes)");
    t.version_ = static_cast<std::uint8_t>(dbf[0]);
    if (t.version_ != kVersionPlain && t.version_ != kVersionMemo)
        return corrupt(name, "version byte " + hexByte(t.version_) + " is not a dBASE III table");
    const std::uint32_t headerCount = le32(dbf, 4);
    const std::size_t headerLength = le16(dbf, 8);
    t.recordLength_ = le16(dbf, 10);
    const auto flag = static_cast<std::uint8_t>(dbf[kFlagOffset]);
    const auto language = static_cast<std::uint8_t>(dbf[kLanguageOffset]);
    // At least one descriptor and the terminator must fit: 32 + 32 + 1 = 65 bytes.
    if (headerLength < kHeaderSize + kDescriptorSize + 1)
        return corrupt(name, "header length " + std::to_string(headerLength) + " is too small for one field");
    if (headerLength > size)
        return corrupt(name, "header length " + std::to_string(headerLength) + " runs past the end of the file (" +
                                 std::to_string(size) + " bytes)");
    if (flag > 1) return corrupt(name, "encryption flag " + hexByte(flag) + " is neither 0 nor 1");
    // A language byte of 0 is accepted alongside 0x7A.
    if (language != 0 && language != kCodePage936)
        return corrupt(name, "language-driver byte " + hexByte(language) + " is not code page 936 (0x7A)");

    // Field descriptors up to the terminator, all inside the header.
    std::size_t at = kHeaderSize;
    std::size_t recordLength = 1;
    // The loop reads descriptors until the 0x0D terminator. The bound check keeps at + 32 <=
    // headerLength - 1 <= size - 1 before each step, so dbf[at] is always readable when the loop
    // condition tests it.
    while (static_cast<unsigned char>(dbf[at]) != kTerminator) {
        // A descriptor must leave room for the terminator inside the header.
        if (at + kDescriptorSize > headerLength - 1)
            return corrupt(name, "the header terminator 0x0D is missing (byte " + std::to_string(at) + " holds " +
                                     hexByte(static_cast<unsigned char>(dbf[at])) + ")");
        DbfField f;
        const char* raw = dbf.data() + at;
        // The name is the zero-ended text within the first 11 bytes; 11 non-zero bytes mean the
        // name has no end.
        const std::size_t nameLength = strnlen(raw, 11);
        if (nameLength == 11)
            return corrupt(name, "field descriptor at byte " + std::to_string(at) + " has no name end");
        f.name.assign(raw, nameLength);
        if (auto fault = nameFault(f.name); !fault.empty())
            return corrupt(name, "field descriptor at byte " + std::to_string(at) + ": " + printable(fault));
        f.type = raw[11];
        f.width = static_cast<unsigned char>(raw[16]);
        f.decimals = static_cast<unsigned char>(raw[17]);
        if (auto fault = fieldFault(f); !fault.empty()) return corrupt(name, fault);
        // The duplicate check runs before push_back, so it compares only with earlier fields,
        // ignoring ASCII case.
        if (t.fieldIndex(f.name) >= 0) return corrupt(name, "field " + f.name + " appears twice");
        // Offsets count from the first byte after the flag. For example, fields of width 10 and 8
        // get offsets 0 and 10 and a record length of 19.
        t.offsets_.push_back(recordLength - 1);
        recordLength += static_cast<std::size_t>(f.width);
        // Memo fields are numbered 0, 1, and so on in order, and other fields get -1. memoSlot_
        // maps a field to its column in memos_.
        t.memoSlot_.push_back(f.type == 'M' ? t.memoFieldCount_++ : -1);
        t.fields_.push_back(std::move(f));
        at += kDescriptorSize;
    }
    if (t.fields_.empty()) return corrupt(name, "the table has no fields");
    if (recordLength != t.recordLength_)
        return corrupt(name, "record length " + std::to_string(t.recordLength_) + " does not match the fields (" +
                                 std::to_string(recordLength) + " bytes)");
    if (t.memoFieldCount_ > 0 && t.version_ != kVersionMemo)
        return corrupt(name, "memo fields in a table whose version byte says it has no memo file");

    // Record count against the file size: a short record area opens read-only.
    const std::size_t present = (size - headerLength) / t.recordLength_;
    std::size_t count = headerCount;
    // A header count above the records present is cut down and noted in damage_, which
    // checkWritable turns into a refusal to write.
    if (count > present) {
        t.damage_ = "table " + name.string() + " is damaged: the header counts " + std::to_string(headerCount) +
                    " records but only " + std::to_string(present) + " are present; opened read-only";
        count = present;
    }
    // The count must fit an int with room for one more, since record numbers are 1-based ints and
    // append adds one.
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max() - 1))
        return corrupt(name, "too many records (" + std::to_string(count) + ")");

    // Key check and deciphering.
    t.enciphered_ = flag == 1;
    const Salt salt = saltAt(dbf, kSaltOffset);
    DerivedKey derived;
    // An enciphered table needs a key, and the 4 stored check bytes reject a wrong key before
    // anything is deciphered.
    if (t.enciphered_) {
        if (key.empty())
            return makeError(ErrorCode::Crypto, "table " + name.string() + " is enciphered and no key was given");
        derived = deriveKey(key, salt);
        if (std::memcmp(derived.check.data(), dbf.data() + kCheckOffset, kCheckSize) != 0)
            return makeError(ErrorCode::Crypto, "table " + name.string() + " cannot be opened with the given key");
        // The key is kept for later writes and for reopen.
        t.key_.assign(key);
    }
    // The file buffer becomes the record area: no second copy of a large catalogue.
    t.records_ = std::move(dbf);
    t.recordBase_ = headerLength;
    if (t.enciphered_)
        applyKeystream(derived, kRecordNonce, t.records_, headerLength, headerLength + count * t.recordLength_);

    t.deleted_.assign(count, false);
    for (std::size_t r = 0; r < count; ++r) {
        // The first byte of each record must be a blank (live) or * (deleted); any other byte is
        // refused.
        const char mark = t.records_[t.recordBase_ + r * t.recordLength_];
        if (mark == '*')
            t.deleted_[r] = true;
        else if (mark != ' ')
            return corrupt(name, "record " + std::to_string(r + 1) + " has the deletion mark " +
                                     hexByte(static_cast<unsigned char>(mark)) + " (a blank or * expected)");
    }
    // visibleCount_ counts the live records only.
    t.visibleCount_ = static_cast<int>(std::count(t.deleted_.begin(), t.deleted_.end(), false));

    // Memo file: header, ownership, and every pointer of every record.
    if (t.memoFieldCount_ > 0) {
        const fs::path memoName = memoPathFor(name);
        if (dbt == nullptr) return corrupt(name, "its memo file " + memoName.string() + " is missing");
        // A copy is deciphered, so the caller's buffer stays as it was.
        std::string memo = *dbt;
        if (memo.size() < kBlock)
            return corrupt(memoName, "the memo header is truncated (" + std::to_string(memo.size()) + " of 512 bytes)");
        const std::uint32_t nextFree = le32(memo, 0);
        if (nextFree == 0) return corrupt(memoName, "the next-free block number is 0");
        // When the table salt is not all zero, the memo file must carry the same salt; a memo file
        // from another write is refused.
        if (!isZero(salt) && saltAt(memo, kMemoSaltOffset) != salt)
            return corrupt(memoName, "the memo file does not belong to " + name.string());
        if (t.enciphered_) applyKeystream(derived, kMemoNonce, memo, kBlock, memo.size());
        // Usable blocks are limited both by the next-free count and by the file length rounded up
        // to whole blocks.
        const std::size_t blocks = std::min<std::size_t>(nextFree, (memo.size() + kBlock - 1) / kBlock);
        const std::size_t limit = std::min(memo.size(), blocks * kBlock);
        t.memos_.assign(count * static_cast<std::size_t>(t.memoFieldCount_), std::string());
        // Each memo owns its blocks. Memos that share or run into each other's blocks (a looping
        // or cross-linked memo file) are refused; this also bounds the work and memory of an open
        // by the size of the memo file.
        std::vector<bool> blockUsed(blocks, false);
        for (std::size_t r = 0; r < count; ++r) {
            for (std::size_t f = 0; f < t.fields_.size(); ++f) {
                if (t.memoSlot_[f] < 0) continue;
                const std::string_view pointer(
                    t.records_.data() + t.recordBase_ + r * t.recordLength_ + 1 + t.offsets_[f], kMemoPointerWidth);
                const auto where = [&] {
                    return "record " + std::to_string(r + 1) + ", memo field " + t.fields_[f].name;
                };
                std::size_t b = 0;
                bool any = false;
                // Parses the pointer: blanks or zero bytes before the digits are skipped and
                // digits build up b. A blank after digits sets b to the maximum, so the pointer is
                // refused: as not a number if another digit follows, otherwise as past the end.
                // For example, "        12" gives 12, while "  1 2     " is refused.
                for (char c : pointer) {
                    if (c == ' ' || c == '\0') {
                        if (any) b = std::numeric_limits<std::size_t>::max();  // a blank after digits
                        continue;
                    }
                    if (c < '0' || c > '9' || b == std::numeric_limits<std::size_t>::max())
                        return corrupt(name,
                                       where() + ": memo pointer \"" + printable(pointer) + "\" is not a block number");
                    any = true;
                    b = b * 10 + static_cast<std::size_t>(c - '0');
                }
                if (!any) continue;  // no memo
                // Block 0 is the memo header, so it can never hold a memo.
                if (b == 0) return corrupt(name, where() + ": memo pointer 0 points back into the memo header");
                if (b >= blocks)
                    return corrupt(name, where() + ": memo pointer " + std::to_string(b) +
                                             " points past the end of the memo file (" + std::to_string(blocks) +
                                             " blocks)");
                if (blockUsed[b])
                    return corrupt(name, where() + ": the memo at block " + std::to_string(b) +
                                             " overlaps another memo (shared or looping memo blocks)");
                const std::size_t start = b * kBlock;
                // A memo runs up to the first 0x1A after its start, and that byte must lie within
                // the usable blocks.
                const std::size_t end = memo.find(static_cast<char>(kMemoEnd), start);
                if (end == std::string::npos || end >= limit)
                    return corrupt(name, where() + ": the memo at block " + std::to_string(b) +
                                             " runs past the end of the memo file without its end mark");
                const std::size_t lastBlock = end / kBlock;
                // Marks every block from the start to the block holding the end mark. Meeting a
                // block already marked means two memos overlap, including a pointer into the
                // middle of another memo, whichever of the two is read first.
                for (std::size_t k = b; k <= lastBlock; ++k) {
                    if (blockUsed[k])
                        return corrupt(name, where() + ": the memo at block " + std::to_string(b) +
                                                 " overlaps another memo (shared or looping memo blocks)");
                    blockUsed[k] = true;
                }
                // The text is stored without its end marks.
                t.memos_[r * static_cast<std::size_t>(t.memoFieldCount_) + static_cast<std::size_t>(t.memoSlot_[f])] =
                    memo.substr(start, end - start);
            }
        }
    }
    // Starts at the first live record, or at 0 when there is none.
    t.first();
    return t;
}

// Refuses an existing path, writes an empty table with the given layout, then opens it, so the new
// table passes the same checks as any other opened table.
Result<DbfTable> DbfTable::create(const fs::path& path, const std::vector<DbfField>& fields, std::string_view key) {
    std::error_code ec;
    if (fs::exists(path, ec)) return makeError(ErrorCode::InvalidInput, "table " + path.string() + " already exists");
    if (auto s = write(path, fields, {}, key); !s) return s.error();
    return open(path, key);
}

Status DbfTable::write(const fs::path& path, const std::vector<DbfField>& fields,
                       const std::vector<std::vector<std::string>>& rows, std::string_view key) {
    if (auto s = checkLayout(fields); !s)
        return makeError(ErrorCode::InvalidInput, "cannot write " + path.string() + ": " + s.error().message);
    std::vector<std::size_t> offsets;
    std::size_t recordLength = 1;
    int memoFields = 0;
    for (const auto& f : fields) {
        // Offsets and record length are computed as in fromBytes, so both agree on where each
        // field sits.
        offsets.push_back(recordLength - 1);
        recordLength += static_cast<std::size_t>(f.width);
        if (f.type == 'M') ++memoFields;
    }
    std::string records;
    records.reserve(rows.size() * recordLength);
    std::vector<std::string> memos;
    memos.reserve(rows.size() * static_cast<std::size_t>(memoFields));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].size() != fields.size())
            return makeError(ErrorCode::InvalidInput, "cannot write " + path.string() + ": row " +
                                                          std::to_string(r + 1) + " has " +
                                                          std::to_string(rows[r].size()) + " values for " +
                                                          std::to_string(fields.size()) + " fields");
        // Every new record starts live, with a blank flag.
        records += ' ';
        for (std::size_t f = 0; f < fields.size(); ++f) {
            auto v = fitValue(fields[f], rows[r][f]);
            if (!v)
                return makeError(ErrorCode::InvalidInput, "cannot write " + path.string() + ": row " +
                                                              std::to_string(r + 1) + ": " + v.error().message);
            if (fields[f].type == 'M') {
                memos.push_back(std::move(*v));
                // Memo fields get 10 blank placeholders here; buildImage writes the block numbers
                // into them.
                records.append(kMemoPointerWidth, ' ');
            } else {
                records += *v;
            }
        }
    }
    Image image = buildImage(fields, offsets, recordLength, std::move(records), memos, memoFields, key);
    // Missing parent folders are created, and any error from that is ignored here.
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
    }
    return replaceFiles(path, image.dbf, memoFields > 0 ? &image.dbt : nullptr);
}

int DbfTable::fieldIndex(std::string_view name) const {
    // A linear scan without allocation: tables have a few dozen fields and this runs per field read.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string& f = fields_[i].name;
        if (f.size() != name.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < f.size() && same; ++k) {
            char a = f[k], b = name[k];
            // Only ASCII A to Z are folded, so the lookup ignores case: "Name" finds NAME.
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            same = a == b;
        }
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// Returns the 1-based number of the first live record at 0-based index fromIndex or later, or 0
// when there is none. Passing a 1-based record number therefore searches from the record after it:
// nextVisible(3) looks at records 4 onwards.
int DbfTable::nextVisible(int fromIndex) const {
    for (int i = std::max(fromIndex, 0); i < physicalCount(); ++i)
        if (!deleted_[static_cast<std::size_t>(i)]) return i + 1;
    return 0;
}

Status DbfTable::setRecordNumber(int number) {
    if (number < 1 || number > physicalCount())
        return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no record " + std::to_string(number));
    if (deleted_[static_cast<std::size_t>(number - 1)])
        return makeError(ErrorCode::NotFound,
                         "record " + std::to_string(number) + " of table " + path_.string() + " is deleted");
    // Moving the cursor drops any pending edit.
    cancel();
    current_ = number;
    return {};
}

void DbfTable::first() {
    cancel();
    current_ = nextVisible(0);
}

// At the end (current_ is 0) the cursor stays at 0.
void DbfTable::next() {
    cancel();
    if (current_ != 0) current_ = nextVisible(current_);
}

// index is 0-based. Memo fields come from memos_; other fields are the raw, blank-padded bytes of
// the record, with no trimming.
Result<std::string> DbfTable::valueAt(int index, int fieldIndex) const {
    const auto& f = fields_[static_cast<std::size_t>(fieldIndex)];
    const int slot = memoSlot_[static_cast<std::size_t>(fieldIndex)];
    if (slot >= 0)
        return memos_[static_cast<std::size_t>(index) * static_cast<std::size_t>(memoFieldCount_) +
                      static_cast<std::size_t>(slot)];
    return records_.substr(recordBase_ + static_cast<std::size_t>(index) * recordLength_ + 1 +
                               offsets_[static_cast<std::size_t>(fieldIndex)],
                           static_cast<std::size_t>(f.width));
}

Result<std::string> DbfTable::field(std::string_view name) const {
    const int fi = fieldIndex(name);
    if (fi < 0) return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no field " + std::string(name));
    // During edit or append, reads see the edit buffer, so assigned values show before post.
    if (state_ != EditState::Browse) {
        const int slot = memoSlot_[static_cast<std::size_t>(fi)];
        if (slot >= 0) return editMemos_[static_cast<std::size_t>(slot)];
        return editRecord_.substr(1 + offsets_[static_cast<std::size_t>(fi)],
                                  static_cast<std::size_t>(fields_[static_cast<std::size_t>(fi)].width));
    }
    if (current_ == 0) return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no current record");
    return valueAt(current_ - 1, fi);
}

Result<std::string> DbfTable::value(int recordNumber, std::string_view name) const {
    const int fi = fieldIndex(name);
    if (fi < 0) return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no field " + std::string(name));
    return value(recordNumber, fi);
}

Result<std::string> DbfTable::value(int recordNumber, int fi) const {
    if (fi < 0 || fi >= static_cast<int>(fields_.size()))
        return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no field number " + std::to_string(fi));
    // A deleted record answers like one that does not exist.
    if (recordNumber < 1 || recordNumber > physicalCount() || deleted_[static_cast<std::size_t>(recordNumber - 1)])
        return makeError(ErrorCode::NotFound,
                         "table " + path_.string() + " has no record " + std::to_string(recordNumber));
    return valueAt(recordNumber - 1, fi);
}

Status DbfTable::checkWritable() const {
    if (inMemory_)
        return makeError(ErrorCode::InvalidInput,
                         "table " + path_.string() + " was read from memory and cannot be written");
    // A table opened with a short record area can be read but never written.
    if (!damage_.empty()) return makeError(ErrorCode::Corrupt, damage_);
    return {};
}

Status DbfTable::edit() {
    if (auto s = checkWritable(); !s) return s;
    if (current_ == 0)
        return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no current record to edit");
    const std::size_t index = static_cast<std::size_t>(current_ - 1);
    // The edit buffer holds the whole record, flag byte included, together with the record's memo
    // texts; records_ stays unchanged until post.
    editRecord_ = records_.substr(recordBase_ + index * recordLength_, recordLength_);
    editMemos_.assign(
        memos_.begin() + static_cast<std::ptrdiff_t>(index * static_cast<std::size_t>(memoFieldCount_)),
        memos_.begin() + static_cast<std::ptrdiff_t>((index + 1) * static_cast<std::size_t>(memoFieldCount_)));
    state_ = EditState::Edit;
    return {};
}

Status DbfTable::append() {
    if (auto s = checkWritable(); !s) return s;
    // A new record has a blank flag, blank fields and empty memos; nothing is added to records_
    // until post.
    editRecord_.assign(recordLength_, ' ');
    editMemos_.assign(static_cast<std::size_t>(memoFieldCount_), std::string());
    state_ = EditState::Insert;
    return {};
}

Status DbfTable::assign(std::string_view name, std::string_view value) {
    if (state_ == EditState::Browse)
        return makeError(ErrorCode::InvalidInput, "table " + path_.string() + ": assign outside edit or append");
    const int fi = fieldIndex(name);
    if (fi < 0) return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no field " + std::string(name));
    const auto& f = fields_[static_cast<std::size_t>(fi)];
    auto v = fitValue(f, value);
    if (!v) return makeError(ErrorCode::InvalidInput, "table " + path_.string() + ": " + v.error().message);
    const int slot = memoSlot_[static_cast<std::size_t>(fi)];
    if (slot >= 0)
        editMemos_[static_cast<std::size_t>(slot)] = std::move(*v);
    else
        editRecord_.replace(1 + offsets_[static_cast<std::size_t>(fi)], static_cast<std::size_t>(f.width), *v);
    return {};
}

void DbfTable::cancel() {
    state_ = EditState::Browse;
    editRecord_.clear();
    editMemos_.clear();
}

// Builds the complete new record area and memo list on copies, writes both files, and only then
// swaps the copies in. A failed write therefore leaves the table as it was, still in edit or
// append state.
Status DbfTable::post() {
    if (state_ == EditState::Browse)
        return makeError(ErrorCode::InvalidInput, "table " + path_.string() + ": post outside edit or append");
    if (auto s = checkWritable(); !s) return s;
    // Copies only the counted records, leaving out the header and the end-of-file byte; after the
    // swap, recordBase_ becomes 0.
    std::string records = records_.substr(recordBase_, static_cast<std::size_t>(physicalCount()) * recordLength_);
    std::vector<std::string> memos = memos_;
    int newCurrent = current_;
    if (state_ == EditState::Edit) {
        const std::size_t index = static_cast<std::size_t>(current_ - 1);
        // In edit state current_ is not 0: edit() refuses otherwise, and every cursor move cancels
        // the edit.
        records.replace(index * recordLength_, recordLength_, editRecord_);
        std::copy(editMemos_.begin(), editMemos_.end(),
                  memos.begin() + static_cast<std::ptrdiff_t>(index * static_cast<std::size_t>(memoFieldCount_)));
    } else {
        records += editRecord_;
        memos.insert(memos.end(), editMemos_.begin(), editMemos_.end());
        // The appended record becomes the current one.
        newCurrent = physicalCount() + 1;
    }
    // Deleted records and their memos are written too; nothing is packed away.
    Image image = buildImage(fields_, offsets_, recordLength_, records, memos, memoFieldCount_, key_);
    if (auto s = replaceFiles(path_, image.dbf, memoFieldCount_ > 0 ? &image.dbt : nullptr); !s) return s;
    records_ = std::move(records);
    recordBase_ = 0;
    memos_ = std::move(memos);
    if (state_ == EditState::Insert) {
        deleted_.push_back(false);
        ++visibleCount_;
    }
    current_ = newCurrent;
    // Returns to browse state and clears the edit buffers.
    cancel();
    return {};
}

Status DbfTable::deleteRecord() {
    if (auto s = checkWritable(); !s) return s;
    if (current_ == 0)
        return makeError(ErrorCode::NotFound, "table " + path_.string() + " has no current record to delete");
    // Any pending edit is dropped before the delete.
    cancel();
    const std::size_t index = static_cast<std::size_t>(current_ - 1);
    std::string records = records_.substr(recordBase_, static_cast<std::size_t>(physicalCount()) * recordLength_);
    // A delete only sets the flag byte; the record and its memos stay in the file.
    records[index * recordLength_] = '*';
    Image image = buildImage(fields_, offsets_, recordLength_, records, memos_, memoFieldCount_, key_);
    if (auto s = replaceFiles(path_, image.dbf, memoFieldCount_ > 0 ? &image.dbt : nullptr); !s) return s;
    records_ = std::move(records);
    recordBase_ = 0;
    deleted_[index] = true;
    --visibleCount_;
    // Moves to the next live record after the deleted one, or to 0 when it was the last.
    current_ = nextVisible(current_);
    return {};
}

}  // namespace pomwix
