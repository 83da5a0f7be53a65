/*
 * Turns catalogue CSV text into target-table rows and back. parseCsv splits the text into rows and
 * keeps the line on which each field starts, so every later fault can name a line.
 * catalogRowsFromCsv maps each header column to its catalogFields() index. It then checks each
 * value for control characters, code page 936 conversion and field width, and substitutes the
 * address fields. catalogToCsv goes the other way: it reads every record, drops the blank padding,
 * applies substituteAddress to the addresses, converts to UTF-8 and quotes through csvField.
 * writeCatalogTable hands the imported rows to the table engine with the target-table key.
 */
#include "submit/catalog_csv.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/codepage.h"

namespace pomwix {
namespace {

// Only these two columns pass through substituteAddress, on import and on export alike.
bool isAddressField(std::string_view lowerName) { return lowerName == "dvact" || lowerName == "dvref"; }

bool isFragmentField(std::string_view lowerName) {
    return lowerName == "select" || lowerName == "hidden" || lowerName == "checkbox" || lowerName == "radio";
}

// For example, byte 0x1B gives "0x1B": the high nibble, then the low one, in upper-case digits.
std::string hexByte(unsigned char c) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("0x") + digits[c >> 4] + digits[c & 0xF];
}

// Gives the fault text a readable name for the common control bytes; any other one is shown in
// hex.
std::string controlName(unsigned char c) {
    switch (c) {
        case 0x00:
            return "NUL";
        case '\t':
            return "TAB";
        case '\n':
            return "LF (a line break)";
        case '\r':
            return "CR (a line break)";
        case 0x7F:
            return "DEL";
        default:
            return hexByte(c);
    }
}

// The first control character that the field may not hold, with the line it stands on.
struct ControlHit {
    std::size_t at = std::string_view::npos;
    int line = 0;
};
// Returns npos in `at` when the value is allowed. When `fragment` is set, TAB, CR and LF pass and
// every other control byte is still refused.
ControlHit findControl(std::string_view value, int startLine, bool fragment) {
    int line = startLine;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        const bool control = c < 0x20 || c == 0x7F;
        if (control && !(fragment && (c == '\t' || c == '\n' || c == '\r'))) return {i, line};
        // Counts each line break once: "a\r\nb" skips the CR because an LF follows, and counts the
        // LF, so `b` stands on startLine + 1. A lone CR counts by itself.
        if (c == '\n' || (c == '\r' && (i + 1 >= value.size() || value[i + 1] != '\n'))) ++line;
    }
    return {};
}

}  // namespace

std::string CsvFault::text() const {
    return "line " + std::to_string(line) + (column.empty() ? "" : ", column " + column) + ": " + reason;
}

CsvResult<std::vector<CsvRow>> parseCsv(std::string_view text) {
    // Drops a UTF-8 byte-order mark so that it does not become part of the first column name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<CsvRow> rows;
    std::size_t i = 0;
    int line = 1;
    const auto atLineEnd = [&](std::size_t at) { return at >= text.size() || text[at] == '\n' || text[at] == '\r'; };
    // Consumes CR, LF or CR LF as one break and advances the line count.
    const auto skipLineEnd = [&] {
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        ++line;
    };
    while (i < text.size()) {
        // Only a line that begins with a break is skipped; a line holding just blanks becomes a
        // one-field row.
        if (text[i] == '\n' || text[i] == '\r') {  // an empty line
            skipLineEnd();
            continue;
        }
        CsvRow row;
        while (true) {
            std::string field;
            // Inside quotes `line` advances, so a fault about an unclosed quote names the line
            // where the field began.
            const int fieldLine = line;
            if (i < text.size() && text[i] == '"') {
                ++i;
                while (true) {
                    if (i >= text.size()) return CsvFault{fieldLine, {}, "a quoted field is not closed"};
                    const char c = text[i];
                    if (c == '"') {
                        // A doubled quote inside a quoted field stands for one literal quote.
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            field += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
                    field += c;
                    ++i;
                }
                // After the closing quote only a comma or a line end may follow.
                if (!atLineEnd(i) && text[i] != ',')
                    return CsvFault{line, {}, "text after the closing quote of a field"};
            } else {
                while (!atLineEnd(i) && text[i] != ',') {
                    if (text[i] == '"') return CsvFault{line, {}, "a quote inside an unquoted field"};
                    field += text[i++];
                }
            }
            row.fields.push_back(std::move(field));
            row.lines.push_back(fieldLine);
            // A comma always opens another field, so "a," gives two fields, the second one empty.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        rows.push_back(std::move(row));
        // Ends the record; at the very end of the text there is no break to consume.
        if (i < text.size()) skipLineEnd();
    }
    return rows;
}

std::string csvField(std::string_view value) {
    // Quotes only when needed and doubles each inner quote, so a"b is written as "a""b" inside
    // surrounding quotes.
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

CsvResult<std::vector<std::vector<std::string>>> catalogRowsFromCsv(std::string_view utf8) {
    auto rows = parseCsv(utf8);
    if (!rows) return rows.fault();
    // Text that is empty, or holds only a byte-order mark or empty lines, has no header.
    if (rows->empty()) return CsvFault{1, {}, "the header row is missing"};

    // Header: each column's field index in the table layout.
    const auto& fields = catalogFields();
    const CsvRow& header = rows->front();
    std::vector<std::size_t> columnField;
    std::vector<std::string> columnName;
    // Matches header names without regard to letter case; "Dvnam" and "DVNAM" count as the same
    // column and are refused as a repeat.
    for (std::size_t c = 0; c < header.fields.size(); ++c) {
        const std::string& name = header.fields[c];
        const std::string lower = asciiLower(name);
        const auto found =
            std::find_if(fields.begin(), fields.end(), [&](const DbfField& f) { return asciiLower(f.name) == lower; });
        if (found == fields.end()) return CsvFault{header.lines[c], {}, "unknown column \"" + name + "\""};
        const auto index = static_cast<std::size_t>(found - fields.begin());
        if (std::find(columnField.begin(), columnField.end(), index) != columnField.end())
            return CsvFault{header.lines[c], {}, "column \"" + name + "\" appears twice"};
        columnField.push_back(index);
        columnName.push_back(lower);
    }

    std::vector<std::vector<std::string>> records;
    // At least the header row exists here, so size() - 1 cannot wrap.
    records.reserve(rows->size() - 1);
    for (std::size_t r = 1; r < rows->size(); ++r) {
        const CsvRow& row = (*rows)[r];
        if (row.fields.size() != columnField.size())
            return CsvFault{row.line(),
                            {},
                            std::to_string(row.fields.size()) + " fields where the header has " +
                                std::to_string(columnField.size())};
        // One slot for every layout field; a field with no column stays an empty string.
        std::vector<std::string> values(fields.size());
        for (std::size_t c = 0; c < columnField.size(); ++c) {
            const std::string& value = row.fields[c];
            // The check runs on the UTF-8 text, and the line it reports is the line inside the
            // field where the byte stands.
            if (const ControlHit hit = findControl(value, row.lines[c], isFragmentField(columnName[c]));
                hit.at != std::string_view::npos)
                return CsvFault{hit.line, columnName[c],
                                "the control character " + controlName(static_cast<unsigned char>(value[hit.at])) +
                                    " is not allowed here"};
            auto gbk = utf8ToGbk(value);
            if (!gbk) return CsvFault{row.lines[c], columnName[c], "text that code page 936 cannot hold"};
            const DbfField& field = fields[columnField[c]];
            // The width is counted in code page 936 bytes: two Chinese characters take six UTF-8
            // bytes but four here.
            if (gbk->size() > static_cast<std::size_t>(field.width))
                return CsvFault{
                    row.lines[c], columnName[c],
                    std::to_string(gbk->size()) + " bytes exceed the field's width of " + std::to_string(field.width)};
            values[columnField[c]] = isAddressField(columnName[c]) ? substituteAddress(*gbk) : std::move(*gbk);
        }
        records.push_back(std::move(values));
    }
    return records;
}

Result<std::string> catalogToCsv(const Catalog& catalog) {
    const auto& fields = catalogFields();
    std::string out;
    // The header names every layout field in table order, in lower case.
    for (std::size_t f = 0; f < fields.size(); ++f) out += (f ? "," : "") + asciiLower(fields[f].name);
    out += "\r\n";
    // Record numbers run from 1 to recordCount(), following the catalogue's 1-based numbering.
    for (int n = 1; n <= catalog.recordCount(); ++n) {
        auto record = catalog.record(n);
        if (!record) return record.error();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string name = asciiLower(fields[f].name);
            // Only the blank padding goes: any other trailing byte is part of the value, so that
            // importing the export gives the same table.
            std::string value = record->raw(name);
            // A value of all blanks becomes empty, because npos + 1 wraps to 0.
            value.erase(value.find_last_not_of(' ') + 1);
            if (isAddressField(name)) value = substituteAddress(value);
            auto utf8 = gbkToUtf8(value);
            // A stored value that does not decode refuses the whole export and names the file, the
            // record and the field.
            if (!utf8)
                return makeError(ErrorCode::Corrupt, catalog.path().string() + ": record " + std::to_string(n) +
                                                         ", field " + name + ": bytes that are not code page 936");
            out += (f ? "," : "") + csvField(*utf8);
        }
        out += "\r\n";
    }
    return out;
}

Status writeCatalogTable(const std::filesystem::path& dataDir, CatalogId id,
                         const std::vector<std::vector<std::string>>& rows, const TableKeys& keys) {
    // Uses the target-table key, the same one Catalog::open reads these tables with.
    return DbfTable::write(dataDir / catalogFileName(id), catalogFields(), rows, keys.targetKey);
}

}  // namespace pomwix
