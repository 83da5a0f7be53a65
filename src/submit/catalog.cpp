#include "submit/catalog.h"

#include <array>
#include <system_error>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace pomwix {
namespace {

namespace fs = std::filesystem;

constexpr std::array<CatalogId, 3> kAllCatalogs{CatalogId::Cn, CatalogId::Eng, CatalogId::Ffa};

// Width of the status table's range fields: the range as the user typed it.
constexpr int kRangeWidth = 20;

std::string failField(CatalogId id) { return asciiUpper(catalogPrefix(id)) + "FAIL"; }
std::string firstField(CatalogId id) { return asciiUpper(catalogPrefix(id)) + "FIRST"; }
std::string endField(CatalogId id) { return asciiUpper(catalogPrefix(id)) + "END"; }

}  // namespace

Result<CatalogId> parseCatalogId(std::string_view name) {
    std::string l(name);
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (CatalogId id : kAllCatalogs)
        if (l == catalogPrefix(id)) return id;
    return makeError(ErrorCode::InvalidInput, "unknown catalogue \"" + std::string(name) + "\" (cn, eng or ffa)");
}

std::string_view catalogFileName(CatalogId id) {
    switch (id) {
        case CatalogId::Cn: return "cn-engine.dbf";
        case CatalogId::Eng: return "eng-engine.dbf";
        case CatalogId::Ffa: return "ffa.dbf";
    }
    return "cn-engine.dbf";
}

std::string_view catalogPrefix(CatalogId id) {
    switch (id) {
        case CatalogId::Cn: return "cn";
        case CatalogId::Eng: return "eng";
        case CatalogId::Ffa: return "ffa";
    }
    return "cn";
}

const std::vector<DbfField>& catalogFields() {
    // Form-field names are short; addresses and ready-made form data take the widest character field.
    static const std::vector<DbfField> fields = [] {
        std::vector<DbfField> f{
            {"DVNAM", 'C', 60, 0},  {"LOCAL", 'C', 20, 0},  {"DVACT", 'C', 254, 0},
            {"DVREF", 'C', 254, 0}, {"METHOD", 'C', 10, 0}, {"KEYWORDTP", 'C', 10, 0},
        };
        for (const char* name : {"URL", "TITLE", "DESC", "KEYWORD", "COMMENT", "EMAIL", "NAME", "FIRSTNAME",
                                 "LASTNAME", "COMPANY", "ADDRESS", "CITY", "STATE", "ZIP", "COUNTRY", "PHONE",
                                 "FAX", "PASSWORD"})
            f.push_back({name, 'C', 40, 0});
        for (const char* name : {"SELECT", "HIDDEN", "CHECKBOX", "RADIO"}) f.push_back({name, 'C', 254, 0});
        return f;
    }();
    return fields;
}

std::string regionText(CatalogId id, const TargetRecord& record) {
    if (id == CatalogId::Ffa) return "\xC3\xC0\xB9\xFA/\xBC\xD3\xC4\xC3\xB4\xF3";  // 美国/加拿大
    return record.trimmed("local");
}

Result<DbfTable> Catalog::openTable(const fs::path& dataDir, CatalogId id, const std::string& key) {
    auto table = DbfTable::open(dataDir / catalogFileName(id), key);
    if (!table) return table.error();
    // A table without a name or a form address is not a catalogue: every target would go out blank.
    for (const char* required : {"DVNAM", "DVACT"})
        if (table->fieldIndex(required) < 0)
            return makeError(ErrorCode::Corrupt, "catalogue " + table->path().string() + " has no field " + required +
                                                     "; it is not a catalogue table");
    const int hidden = table->physicalCount() - table->recordCount();
    if (hidden > 0)
        return makeError(ErrorCode::Corrupt, "catalogue " + table->path().string() + " contains " + std::to_string(hidden) +
                                                 " records marked deleted; its rows would not match the record numbers");
    return table;
}

Result<Catalog> Catalog::open(const fs::path& dataDir, CatalogId id, const TableKeys& keys) {
    auto table = openTable(dataDir, id, keys.targetKey);
    if (!table) return table.error();
    return Catalog(dataDir, id, keys.targetKey, std::move(*table));
}

Result<TargetRecord> Catalog::record(int recordNumber) const {
    if (recordNumber < 1 || recordNumber > table_.recordCount())
        return makeError(ErrorCode::NotFound, "catalogue " + table_.path().string() + " has no record " +
                                                  std::to_string(recordNumber) + " (it has " +
                                                  std::to_string(table_.recordCount()) + ")");
    TargetRecord record;
    const auto& fields = table_.fields();
    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
        auto v = table_.value(recordNumber, i);
        if (!v) return v.error();
        record.set(fields[static_cast<std::size_t>(i)].name, std::move(*v));
    }
    return record;
}

Status Catalog::switchTo(CatalogId id) {
    auto table = openTable(dataDir_, id, key_);
    if (!table) return table.error();
    table_ = std::move(*table);
    id_ = id;
    return {};
}

const std::vector<DbfField>& statusFields() {
    static const std::vector<DbfField> fields = [] {
        std::vector<DbfField> f;
        for (CatalogId id : kAllCatalogs) {
            f.push_back({failField(id), 'M', 10, 0});
            f.push_back({firstField(id), 'C', kRangeWidth, 0});
            f.push_back({endField(id), 'C', kRangeWidth, 0});
        }
        return f;
    }();
    return fields;
}

Result<StatusTable> StatusTable::open(const fs::path& dataDir, const TableKeys& keys) {
    const fs::path path = dataDir / kStatusFileName;
    std::error_code ec;
    auto table = fs::exists(path, ec) ? DbfTable::open(path, keys.statusKey)
                                      : DbfTable::create(path, statusFields(), keys.statusKey);
    if (!table) return table.error();
    for (const auto& f : statusFields())
        if (table->fieldIndex(f.name) < 0)
            return makeError(ErrorCode::Corrupt, "status table " + path.string() + " has no field " + f.name);
    return StatusTable(std::move(*table));
}

Result<StoredRun> StatusTable::read(CatalogId id) const {
    StoredRun run;
    const int first = table_.firstRecordNumber();
    if (first == 0) return run;
    auto fail = table_.value(first, failField(id));
    if (!fail) return fail.error();
    auto from = table_.value(first, firstField(id));
    if (!from) return from.error();
    auto to = table_.value(first, endField(id));
    if (!to) return to.error();
    run.fail = std::move(*fail);
    run.first = std::string(trimBlanks(*from));
    run.end = std::string(trimBlanks(*to));
    return run;
}

Status StatusTable::record(CatalogId id, const StoredRun& run) {
    table_.first();
    Status s = table_.eof() ? table_.append() : table_.edit();
    if (s) s = table_.assign(failField(id), run.fail);
    if (s) s = table_.assign(firstField(id), run.first);
    if (s) s = table_.assign(endField(id), run.end);
    if (s) s = table_.post();
    if (!s) table_.cancel();
    return s;
}

Status seedDataDir(const fs::path& dataDir) {
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec) return makeError(ErrorCode::Io, "cannot create the data folder " + dataDir.string() + ": " + ec.message());
    const fs::path installed = installedDataDir();
    if (fs::equivalent(installed, dataDir, ec)) return {};
    for (CatalogId id : kAllCatalogs) {
        const fs::path target = dataDir / catalogFileName(id);
        const fs::path source = installed / catalogFileName(id);
        if (fs::exists(target, ec) || !fs::exists(source, ec)) continue;
        auto bytes = readFile(source);
        if (!bytes) return bytes.error();
        if (auto s = writeFileAtomic(target, *bytes); !s) return s;
    }
    return {};
}

}  // namespace pomwix
