// A small dBASE III table engine: a .dbf table with an optional .dbt memo file (512-byte blocks),
// code page 936 (language-driver byte 0x7A), and optional encipherment.
//
// Every header is checked before use. A damaged table is refused with a message that names the
// file and the fault, except a record area shorter than the header's record count: such a table
// opens read-only with the count clamped to the records present (`damage()` says why). A
// read-only table is never written.
//
// Visible-record model: records marked deleted are invisible to `recordCount()` and to the walk
// (first/next/eof); record numbers are the 1-based positions in the file, so a table with deleted
// records has gaps in its visible numbers.
//
// Encipherment: a table whose header byte 15 is 1 has its record area and its memo blocks
// enciphered with a ChaCha20 keystream. The keystream key comes from the table key text and an
// 8-byte salt in the header (bytes 16..23) through HKDF-SHA256; header bytes 24..27 hold key-check
// bytes, so a missing or wrong key is reported as such. Headers and field descriptors stay plain.
//
// Writes: every commit (post, delete) rewrites the whole table with a fresh salt. The new files
// are written beside the old ones ("<name>.dbt.new", "<name>.dbf.new") and renamed into place,
// memo file first; an interrupted commit is completed or discarded by the next open, so a crash
// leaves the old table or the new one, never a mix. The .dbt header carries the same salt as its
// .dbf, which tells whether the two belong together.
//
// Not thread-safe: one thread uses a table at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace pomwix {

struct DbfField {
    std::string name;  // at most 10 ASCII letters, digits or "_"; stored as given
    char type = 'C';   // 'C' character, 'M' memo, 'N' numeric, 'D' date, 'L' logical, 'F' float
    int width = 0;     // bytes: 'C' 1..254, 'M' 10, 'D' 8, 'L' 1, 'N'/'F' 1..20
    int decimals = 0;
};

class DbfTable {
public:
    static constexpr std::size_t kMaxCharWidth = 254;
    static constexpr std::size_t kMemoBlockSize = 512;

    // Opens an existing table (and its memo file when it has memo fields). `key` is the table key
    // text; it is needed when the table is enciphered and ignored when it is plain.
    static Result<DbfTable> open(const std::filesystem::path& path, std::string_view key);

    // Creates a new table with no records and opens it. Refuses when the file exists. An empty
    // `key` makes a plain table; any other key an enciphered one.
    static Result<DbfTable> create(const std::filesystem::path& path, const std::vector<DbfField>& fields,
                                   std::string_view key);

    // Writes a whole table at once, replacing an existing one in the crash-safe way described
    // above. Each row holds one value per field, in field order; values that do not fit are
    // refused (the error names the row and the field) and nothing is written.
    static Status write(const std::filesystem::path& path, const std::vector<DbfField>& fields,
                        const std::vector<std::vector<std::string>>& rows, std::string_view key);

    // Parses table and memo bytes held in memory (`dbt` empty when there is no memo file), with
    // the same checks as open(). The table is read-only. `name` only labels messages. For fuzzing
    // and tests.
    static Result<DbfTable> fromBytes(const std::filesystem::path& name, std::string dbf, const std::string* dbt,
                                      std::string_view key);

    // Opens the same file afresh with the same key: what another process has written since.
    Result<DbfTable> reopen() const;

    DbfTable(DbfTable&&) noexcept;
    DbfTable& operator=(DbfTable&&) noexcept;
    ~DbfTable();

    const std::filesystem::path& path() const { return path_; }
    const std::vector<DbfField>& fields() const { return fields_; }
    // Index of the field (ASCII letter case ignored), or -1.
    int fieldIndex(std::string_view name) const;
    bool enciphered() const { return enciphered_; }
    bool readOnly() const { return !damage_.empty() || inMemory_; }
    // Why the table was opened read-only; empty for a sound table.
    const std::string& damage() const { return damage_; }

    // Number of visible records (deleted ones excluded).
    int recordCount() const { return visibleCount_; }
    // Number of records in the file, deleted ones included.
    int physicalCount() const { return static_cast<int>(deleted_.size()); }

    // The current record number (1-based), or 0 when there is none (empty table, past the end).
    int recordNumber() const { return current_; }
    // Makes record `number` current. Fails when there is no such record or it is deleted.
    Status setRecordNumber(int number);
    void first();
    void next();
    // The number of the first visible record, or 0 when there is none; the current record stays.
    int firstRecordNumber() const { return nextVisible(0); }
    bool eof() const { return current_ == 0; }

    // The current record's field value as stored: trailing blanks kept; a memo field's text.
    Result<std::string> field(std::string_view name) const;
    // The value of a field of any visible record, without moving the current record.
    Result<std::string> value(int recordNumber, std::string_view name) const;
    Result<std::string> value(int recordNumber, int fieldIndex) const;

    // Editing: edit() the current record or append() a new blank one, assign() values, then
    // post() writes the table, or cancel() drops the changes. A value that does not fit its field
    // is refused, never cut.
    Status edit();
    Status append();
    Status assign(std::string_view name, std::string_view value);
    Status post();
    void cancel();
    bool editing() const { return state_ != EditState::Browse; }

    // Marks the current record deleted and writes the table; the next visible record becomes current.
    Status deleteRecord();

private:
    enum class EditState { Browse, Edit, Insert };
    DbfTable() = default;

    Status checkWritable() const;
    Status commit();
    Result<std::string> valueAt(int index, int fieldIndex) const;
    int nextVisible(int fromIndex) const;

    std::filesystem::path path_;
    std::string key_;  // the table key text; never logged or shown
    bool enciphered_ = false;
    bool inMemory_ = false;
    std::string damage_;
    std::vector<DbfField> fields_;
    std::vector<std::size_t> offsets_;  // field offsets within a record (after the flag byte)
    std::vector<int> memoSlot_;         // per field: slot in a record's memo texts, or -1
    int memoFieldCount_ = 0;
    std::size_t recordLength_ = 0;
    std::uint8_t version_ = 0x03;
    std::string records_;         // deciphered record area from recordBase_, recordLength_ per record
    std::size_t recordBase_ = 0;  // the header's length while records_ is the file as read
    std::vector<bool> deleted_;
    std::vector<std::string> memos_;  // per record, memoFieldCount_ texts
    int visibleCount_ = 0;
    int current_ = 0;
    EditState state_ = EditState::Browse;
    std::string editRecord_;
    std::vector<std::string> editMemos_;
};

}  // namespace pomwix
