// Catalogue CSV: the text form in which catalogues are written by hand, imported into tables and
// exported back.
//
// A CSV text is UTF-8 (an optional byte-order mark is skipped) with RFC 4180 quoting: quoted
// fields may hold commas, doubled quotes and line breaks; lines end with CR LF, LF or CR; wholly
// empty lines are skipped. The first row names the columns: catalogue field names in any order and
// letter case, each at most once; missing columns are blank. Addresses (`dvact`, `dvref`) are plain
// in CSV and substituted in the table.
//
// Control characters: no field may hold a byte below 0x20 or 0x7F (DEL), since the engine list
// and `catalog list` show one line per target and a form-field name or an address with a control
// character sends a broken request. The four fragment fields (`select`, `hidden`, `checkbox`,
// `radio`) hold ready-made form data, where a value may be the text of a multi-line input: they
// may hold TAB, CR and LF, and no other control character.
//
// Importing an export gives the same table. Pure functions; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"
#include "profile/hidden_text.h"  // TableKeys
#include "submit/catalog.h"

namespace pomwix {

// Where and why a CSV text was refused.
struct CsvFault {
    int line = 0;        // 1-based line of the text
    std::string column;  // the column's name (lower case) when the fault lies in one field
    std::string reason;
    // "line 3, column dvnam: reason", or "line 3: reason" without a column.
    std::string text() const;
    bool operator==(const CsvFault&) const = default;
};

// A value or the fault that refused the text.
template <class T>
class [[nodiscard]] CsvResult {
public:
    CsvResult(T value) : v_(std::move(value)) {}
    CsvResult(CsvFault fault) : v_(std::move(fault)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() { return std::get<0>(v_); }
    const T& operator*() const { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    const CsvFault& fault() const { return std::get<1>(v_); }

private:
    std::variant<T, CsvFault> v_;
};

// One CSV record: its fields and the line on which each field starts.
struct CsvRow {
    std::vector<std::string> fields;
    std::vector<int> lines;  // one per field
    int line() const { return lines.empty() ? 0 : lines.front(); }
};

// Splits RFC 4180 text into records (no check of the field count or the contents).
CsvResult<std::vector<CsvRow>> parseCsv(std::string_view text);

// One field as written in CSV: quoted when it holds a comma, a quote, CR or LF.
std::string csvField(std::string_view value);

// A catalogue CSV text → the rows of a target table: one value per catalogFields() entry, in code
// page 936, addresses substituted. Refuses a missing header, an unknown or repeated column, a row
// with the wrong number of fields, a control character, text that code page 936 cannot hold and a
// value wider than its field.
CsvResult<std::vector<std::vector<std::string>>> catalogRowsFromCsv(std::string_view utf8);

// A catalogue → CSV with a header row of every field (lower case) and CR LF line ends. Only the
// blank padding of a value goes. An error names the record and the field.
Result<std::string> catalogToCsv(const Catalog& catalog);

// Writes the rows of catalogRowsFromCsv() as the catalogue's table in `dataDir`, replacing the
// old table in one step.
Status writeCatalogTable(const std::filesystem::path& dataDir, CatalogId id,
                         const std::vector<std::vector<std::string>>& rows, const TableKeys& keys);

}  // namespace pomwix
