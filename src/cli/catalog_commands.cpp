// Catalogue tooling: `catalog import|export|list` and `status`.
//
// CSV files are UTF-8 with RFC 4180 quoting and a header row of catalogue field names in any
// order. Tables hold code page 936; `dvact` and `dvref` are plain in CSV and substituted in the
// table. Errors print one line on stderr and exit with status 2; an import that fails writes nothing.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/cli_context.h"
#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "profile/hidden_text.h"
#include "submit/catalog.h"

namespace pomwix::cli {
namespace {

namespace fs = std::filesystem;

struct CatalogOptions {
    std::string catalog;
    std::string file;
};

bool isAddressField(std::string_view lowerName) { return lowerName == "dvact" || lowerName == "dvref"; }

// One CSV record and the line on which it starts (1-based).
struct CsvRow {
    int line = 0;
    std::vector<std::string> fields;
};

// Splits RFC 4180 text into records. Lines end with CR LF, LF or CR; quoted fields may hold
// commas, doubled quotes and line breaks. Wholly empty lines are skipped.
Result<std::vector<CsvRow>> parseCsv(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<CsvRow> rows;
    std::size_t i = 0;
    int line = 1;
    const auto atLineEnd = [&](std::size_t at) { return at >= text.size() || text[at] == '\n' || text[at] == '\r'; };
    const auto skipLineEnd = [&] {
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        ++line;
    };
    while (i < text.size()) {
        if (text[i] == '\n' || text[i] == '\r') {  // an empty line
            skipLineEnd();
            continue;
        }
        CsvRow row;
        row.line = line;
        while (true) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                const int openedOn = line;
                ++i;
                while (true) {
                    if (i >= text.size())
                        return makeError(ErrorCode::InvalidInput,
                                         "line " + std::to_string(openedOn) + ": a quoted field is not closed");
                    const char c = text[i];
                    if (c == '"') {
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
                if (!atLineEnd(i) && text[i] != ',')
                    return makeError(ErrorCode::InvalidInput,
                                     "line " + std::to_string(line) + ": text after the closing quote of a field");
            } else {
                while (!atLineEnd(i) && text[i] != ',') {
                    if (text[i] == '"')
                        return makeError(ErrorCode::InvalidInput,
                                         "line " + std::to_string(line) + ": a quote inside an unquoted field");
                    field += text[i++];
                }
            }
            row.fields.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            break;
        }
        rows.push_back(std::move(row));
        if (i < text.size()) skipLineEnd();
    }
    return rows;
}

std::string csvField(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

TableKeys keys() { return tableKeys(HiddenTextSettings::defaults()); }

int runImport(const Context& ctx, const CatalogOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    auto text = readFile(o.file);
    if (!text) return badInput(text.error().message);
    auto rows = parseCsv(*text);
    if (!rows) return badInput(o.file + ": " + rows.error().message);
    if (rows->empty()) return badInput(o.file + ": line 1: the header row is missing");

    // Header: each column's field index in the table layout.
    const auto& fields = catalogFields();
    const CsvRow& header = rows->front();
    std::vector<int> columnField;
    std::vector<std::string> columnName;
    for (const auto& name : header.fields) {
        const std::string l = asciiLower(name);
        int index = -1;
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (asciiLower(fields[f].name) == l) index = static_cast<int>(f);
        if (index < 0) return badInput(o.file + ": line " + std::to_string(header.line) + ": unknown column \"" + name + "\"");
        for (std::size_t k = 0; k < columnField.size(); ++k)
            if (columnField[k] == index)
                return badInput(o.file + ": line " + std::to_string(header.line) + ": column \"" + name + "\" appears twice");
        columnField.push_back(index);
        columnName.push_back(l);
    }

    std::vector<std::vector<std::string>> records;
    records.reserve(rows->size() - 1);
    for (std::size_t r = 1; r < rows->size(); ++r) {
        const CsvRow& row = (*rows)[r];
        const std::string where = o.file + ": line " + std::to_string(row.line);
        if (row.fields.size() != columnField.size())
            return badInput(where + ": " + std::to_string(row.fields.size()) + " fields where the header has " +
                            std::to_string(columnField.size()));
        std::vector<std::string> values(fields.size());
        for (std::size_t c = 0; c < columnField.size(); ++c) {
            auto gbk = utf8ToGbk(row.fields[c]);
            if (!gbk) return badInput(where + ", column " + columnName[c] + ": text that code page 936 cannot hold");
            const auto& field = fields[static_cast<std::size_t>(columnField[c])];
            if (gbk->size() > static_cast<std::size_t>(field.width))
                return badInput(where + ", column " + columnName[c] + ": " + std::to_string(gbk->size()) +
                                " bytes exceed the field's width of " + std::to_string(field.width));
            values[static_cast<std::size_t>(columnField[c])] =
                isAddressField(columnName[c]) ? substituteAddress(*gbk) : std::move(*gbk);
        }
        records.push_back(std::move(values));
    }
    const fs::path target = ctx.dataDir() / catalogFileName(*id);
    if (auto s = DbfTable::write(target, fields, records, keys().targetKey); !s) return badInput(s.error().message);
    return kExitOk;
}

// Opens a catalogue of the data folder (seeded from the installed tables when missing).
Result<Catalog> openCatalog(const Context& ctx, CatalogId id) {
    const fs::path dir = ctx.dataDir();
    if (auto s = seedDataDir(dir); !s) return s.error();
    auto catalog = Catalog::open(dir, id, keys());
    if (catalog && !catalog->damage().empty()) std::cerr << "pomwix-cli: warning: " << catalog->damage() << '\n';
    return catalog;
}

int runExport(const Context& ctx, const CatalogOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    auto catalog = openCatalog(ctx, *id);
    if (!catalog) return badInput(catalog.error().message);
    const auto& fields = catalogFields();
    std::string out;
    for (std::size_t f = 0; f < fields.size(); ++f) out += (f ? "," : "") + asciiLower(fields[f].name);
    out += "\r\n";
    for (int n = 1; n <= catalog->recordCount(); ++n) {
        auto record = catalog->record(n);
        if (!record) return badInput(record.error().message);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const std::string name = asciiLower(fields[f].name);
            // Only the blank padding goes: any other trailing byte is part of the value, so that
            // importing the export gives the same table.
            std::string value = record->raw(name);
            value.erase(value.find_last_not_of(' ') + 1);
            if (isAddressField(name)) value = substituteAddress(value);
            auto utf8 = gbkToUtf8(value);
            if (!utf8)
                return badInput(catalog->path().string() + ": record " + std::to_string(n) + ", field " + name +
                                ": bytes that are not code page 936");
            out += (f ? "," : "") + csvField(*utf8);
        }
        out += "\r\n";
    }
    if (o.file.empty()) {
        std::cout << out << std::flush;
    } else if (auto s = writeFileAtomic(o.file, out); !s) {
        return badInput(s.error().message);
    }
    return kExitOk;
}

int runList(const Context& ctx, const CatalogOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    auto catalog = openCatalog(ctx, *id);
    if (!catalog) return badInput(catalog.error().message);
    std::string out;
    for (int n = 1; n <= catalog->recordCount(); ++n) {
        auto record = catalog->record(n);
        if (!record) return badInput(record.error().message);
        out += "(" + std::to_string(n) + ")" + gbkToUtf8Lossy(record->trimmed("dvnam")) + "\t" +
               gbkToUtf8Lossy(regionText(*id, *record)) + "\n";
    }
    std::cout << out << std::flush;
    return kExitOk;
}

int runStatus(const Context& ctx, const CatalogOptions& o) {
    auto id = parseCatalogId(o.catalog);
    if (!id) return badInput(id.error().message);
    const fs::path dir = ctx.dataDir();
    StoredRun run;
    std::error_code ec;
    // A missing status table means no run has ended yet; looking does not create it.
    if (fs::exists(dir / kStatusFileName, ec)) {
        auto table = StatusTable::open(dir, keys());
        if (!table) return badInput(table.error().message);
        auto stored = table->read(*id);
        if (!stored) return badInput(stored.error().message);
        run = std::move(*stored);
    }
    std::string out = "first: " + gbkToUtf8Lossy(run.first) + "\nend: " + gbkToUtf8Lossy(run.end) + "\nfailed:\n";
    std::string_view fail = run.fail;
    while (!fail.empty()) {
        const std::size_t cut = fail.find('\n');
        std::string_view line = fail.substr(0, cut);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out += gbkToUtf8Lossy(line) + "\n";
        fail = cut == std::string_view::npos ? std::string_view() : fail.substr(cut + 1);
    }
    std::cout << out << std::flush;
    return kExitOk;
}

}  // namespace

void addCatalogCommands(CLI::App& app, Context& ctx) {
    auto* catalog = app.add_subcommand("catalog", "import, export and list the target catalogues");
    catalog->require_subcommand(1);

    auto options = std::make_shared<CatalogOptions>();
    const auto catalogOption = [&](CLI::App* sub) {
        sub->add_option("--catalog", options->catalog, "the catalogue: cn, eng or ffa")->required();
    };

    auto* import = catalog->add_subcommand("import", "build a catalogue table in the data folder from a UTF-8 CSV file");
    catalogOption(import);
    import->add_option("FILE.csv", options->file, "CSV file with a header row of field names")->required();
    import->callback([&ctx, options] { ctx.run = [&ctx, options] { return runImport(ctx, *options); }; });

    auto* exportCmd = catalog->add_subcommand("export", "write a catalogue as UTF-8 CSV (to standard output without FILE)");
    catalogOption(exportCmd);
    exportCmd->add_option("FILE.csv", options->file, "the CSV file to write");
    exportCmd->callback([&ctx, options] { ctx.run = [&ctx, options] { return runExport(ctx, *options); }; });

    auto* list = catalog->add_subcommand("list", "one line per target: (record number)name, a tab, the region");
    catalogOption(list);
    list->callback([&ctx, options] { ctx.run = [&ctx, options] { return runList(ctx, *options); }; });

    auto* status = app.add_subcommand("status", "the stored range and failure list of a catalogue's last run");
    catalogOption(status);
    status->callback([&ctx, options] { ctx.run = [&ctx, options] { return runStatus(ctx, *options); }; });
}

}  // namespace pomwix::cli
