/*
 * Maps the three catalogue ids to their table files and field prefixes, and opens catalogue
 * tables. A table missing the name or form-address field, or holding deleted records, is refused.
 * The status table keeps, for each catalogue, its last run as a failure list and a first/end range
 * in the table's first record. StatusTable reopens the file for every read and write and refuses
 * to write while any stored run is damaged. resetStatusTable clears runs, or moves the table's
 * pieces aside and creates an empty one when it cannot be opened. checkDataDir and seedDataDir
 * prepare the data folder.
 */
#include "submit/catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/wipe.h"

namespace pomwix {
namespace {

namespace fs = std::filesystem;

// This order sets the field order of a newly created status table and the order parseCatalogId
// tries.
constexpr std::array<CatalogId, 3> kAllCatalogs{CatalogId::Cn, CatalogId::Eng, CatalogId::Ffa};

// Width of the status table's range fields: the range as the user typed it.
constexpr int kRangeWidth = 20;

// Eng gives "ENGFAIL", "ENGFIRST" and "ENGEND".
std::string failField(CatalogId id) { return asciiUpper(catalogPrefix(id)) + "FAIL"; }
std::string firstField(CatalogId id) { return asciiUpper(catalogPrefix(id)) + "FIRST"; }
std::string endField(CatalogId id) { return asciiUpper(catalogPrefix(id)) + "END"; }

bool isDecimal(std::string_view text) {
    // An empty text is not decimal; callers that allow a blank value test for that first.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Error statusDamage(const fs::path& path, const std::string& fault) {
    return makeError(ErrorCode::Corrupt, "damaged status table " + path.string() + ": " + fault);
}

// Every error of opening the status table is about its content except a plain absence.
Result<DbfTable> openStatusFile(const fs::path& path, const std::string& key) {
    auto table = DbfTable::open(path, key);
    if (!table) return table.error();
    // A record area cut short opens read-only in the table engine; here it is damage like any other.
    if (!table->damage().empty()) return makeError(ErrorCode::Corrupt, table->damage());
    // Each expected field must be present; extra fields are tolerated.
    for (const auto& f : statusFields())
        if (table->fieldIndex(f.name) < 0) return statusDamage(path, "it has no field " + f.name);
    return table;
}

// A catalogue's stored run as the table holds it, checked: the failure list must be lines of
// decimal record numbers and the range decimal (or blank, before the first run).
Result<StoredRun> storedRunOf(const DbfTable& table, CatalogId id) {
    StoredRun run;
    const int first = table.firstRecordNumber();
    // A table with no record yet yields an empty run, with all three parts blank.
    if (first == 0) return run;
    auto fail = table.value(first, failField(id));
    if (!fail) return fail.error();
    auto from = table.value(first, firstField(id));
    if (!from) return from.error();
    auto to = table.value(first, endField(id));
    if (!to) return to.error();
    int lineNumber = 0;
    std::string_view rest = *fail;
    while (!rest.empty()) {
        ++lineNumber;
        const std::size_t cut = rest.find('\n');
        std::string_view line = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!isDecimal(line))
            return statusDamage(table.path(), "line " + std::to_string(lineNumber) + " of the failure list " +
                                                  failField(id) + " is not a record number");
    }
    run.fail = std::move(*fail);
    // Blanks around the range values are trimmed before they are checked.
    run.first = std::string(trimBlanks(*from));
    run.end = std::string(trimBlanks(*to));
    for (const auto& [field, value] : {std::pair{firstField(id), run.first}, std::pair{endField(id), run.end}})
        if (!value.empty() && !isDecimal(value))
            return statusDamage(table.path(), "field " + field + " does not hold a record number");
    return run;
}

std::string utcStamp() {
    // The stamp is in UTC and has the form YYYYMMDDTHHMMSSZ.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

}  // namespace

Result<CatalogId> parseCatalogId(std::string_view name) {
    std::string l(name);
    // Letters are lower-cased only within ASCII, so "ENG" and "Eng" both match "eng".
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (CatalogId id : kAllCatalogs)
        if (l == catalogPrefix(id)) return id;
    return makeError(ErrorCode::InvalidInput, "unknown catalogue \"" + std::string(name) + "\" (cn, eng or ffa)");
}

std::string_view catalogFileName(CatalogId id) {
    switch (id) {
        case CatalogId::Cn:
            return "cn-engine.dbf";
        case CatalogId::Eng:
            return "eng-engine.dbf";
        case CatalogId::Ffa:
            return "ffa.dbf";
    }
    // This return is reached only for a value outside the enum.
    return "cn-engine.dbf";
}

std::string_view catalogPrefix(CatalogId id) {
    switch (id) {
        case CatalogId::Cn:
            return "cn";
        case CatalogId::Eng:
            return "eng";
        case CatalogId::Ffa:
            return "ffa";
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
        for (const char* name : {"URL", "TITLE", "DESC", "KEYWORD", "COMMENT", "EMAIL", "NAME", "FIRSTNAME", "LASTNAME",
                                 "COMPANY", "ADDRESS", "CITY", "STATE", "ZIP", "COUNTRY", "PHONE", "FAX", "PASSWORD"})
            f.push_back({name, 'C', 40, 0});
        for (const char* name : {"SELECT", "HIDDEN", "CHECKBOX", "RADIO"}) f.push_back({name, 'C', 254, 0});
        return f;
    }();
    return fields;
}

std::string regionText(CatalogId id, const TargetRecord& record) {
    // The Ffa catalogue always gets this fixed region text, whatever its record holds.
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
    // The physical count includes records marked deleted, and the record count leaves them out.
    // Any difference means row numbers and record numbers would not match, so the table is
    // refused.
    const int hidden = table->physicalCount() - table->recordCount();
    if (hidden > 0)
        return makeError(ErrorCode::Corrupt,
                         "catalogue " + table->path().string() + " contains " + std::to_string(hidden) +
                             " records marked deleted; its rows would not match the record numbers");
    return table;
}

// The table key is wiped from memory when the catalogue goes away.
Catalog::~Catalog() { wipeString(key_); }

Result<Catalog> Catalog::open(const fs::path& dataDir, CatalogId id, const TableKeys& keys) {
    auto table = openTable(dataDir, id, keys.targetKey);
    if (!table) return table.error();
    // The target key is kept so switchTo can open another catalogue with it.
    return Catalog(dataDir, id, keys.targetKey, std::move(*table));
}

Result<TargetRecord> Catalog::record(int recordNumber) const {
    // Valid record numbers run from 1 to recordCount.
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
    // table_ and id_ change only after the new table has opened; on an error, the current
    // catalogue stays in use.
    table_ = std::move(*table);
    id_ = id;
    return {};
}

const std::vector<DbfField>& statusFields() {
    static const std::vector<DbfField> fields = [] {
        std::vector<DbfField> f;
        for (CatalogId id : kAllCatalogs) {
            // Each catalogue gets a memo field for its failure list and two 20-wide character
            // fields for its range, nine fields in all.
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
    // fs::exists reports false when it cannot decide, so in that case a new table is created.
    auto table = fs::exists(path, ec) ? openStatusFile(path, keys.statusKey)
                                      : DbfTable::create(path, statusFields(), keys.statusKey);
    if (!table) return table.error();
    StatusTable status(std::move(*table));
    // A damaged stored run of any catalogue is found at once, not when a run is about to end.
    if (auto s = status.check(); !s) return s.error();
    return status;
}

Result<DbfTable> StatusTable::current() const {
    // Each call reopens the file and checks it again, so it works from the file as it is on disk,
    // not from the state loaded at open.
    auto fresh = table_.reopen();
    if (!fresh) return fresh.error();
    if (!fresh->damage().empty()) return makeError(ErrorCode::Corrupt, fresh->damage());
    for (const auto& f : statusFields())
        if (fresh->fieldIndex(f.name) < 0) return statusDamage(fresh->path(), "it has no field " + f.name);
    return fresh;
}

Status StatusTable::check() const {
    auto fresh = current();
    if (!fresh) return fresh.error();
    for (CatalogId id : kAllCatalogs)
        if (auto run = storedRunOf(*fresh, id); !run) return run.error();
    return {};
}

Result<StoredRun> StatusTable::read(CatalogId id) const {
    auto fresh = current();
    if (!fresh) return fresh.error();
    return storedRunOf(*fresh, id);
}

Status StatusTable::record(CatalogId id, const StoredRun& run) {
    // Read-modify-write of the file as it is now; a damaged table is refused, never written over.
    auto fresh = current();
    if (!fresh) return fresh.error();
    // Every catalogue's stored run is checked, not only the one written, so a write never goes
    // over damage elsewhere in the record.
    for (CatalogId other : kAllCatalogs)
        if (auto stored = storedRunOf(*fresh, other); !stored) return stored.error();
    table_ = std::move(*fresh);
    // All runs share the first record: it is appended when the table is empty and edited
    // otherwise.
    table_.first();
    Status s = table_.eof() ? table_.append() : table_.edit();
    if (s) s = table_.assign(failField(id), run.fail);
    if (s) s = table_.assign(firstField(id), run.first);
    if (s) s = table_.assign(endField(id), run.end);
    if (s) s = table_.post();
    // On any failed step the pending edit is cancelled, so no half-assigned record is left open.
    if (!s) table_.cancel();
    return s;
}

Result<StatusReset> resetStatusTable(const fs::path& dataDir, const TableKeys& keys, std::optional<CatalogId> only) {
    const fs::path path = dataDir / kStatusFileName;
    std::error_code ec;
    StatusReset reset;
    if (fs::exists(path, ec)) {
        // A table that opens cleanly is kept, and only the chosen runs are cleared. Any open
        // failure falls through to moving the files aside.
        if (auto table = StatusTable::open(dataDir, keys); table) {
            for (CatalogId id : kAllCatalogs)
                if (!only || *only == id)
                    if (auto s = table->record(id, StoredRun{}); !s) return s.error();
            return reset;
        }
    }
    // Damaged, unreadable or partly missing: keep every piece for inspection, under names no open
    // looks at, then begin an empty table.
    const std::string suffix = ".damaged-" + utcStamp();
    fs::path memo = path;
    memo.replace_extension(".dbt");
    // The pieces are the table, its ".dbt" memo file and the ".new" files of both. lstat also
    // finds a symlink whose target is gone.
    for (const fs::path& piece : {path, memo, fs::path(path.string() + ".new"), fs::path(memo.string() + ".new")}) {
        struct stat st {};
        if (::lstat(piece.c_str(), &st) != 0) continue;
        fs::path aside = piece.string() + suffix;
        // Suffixes "-2", "-3" and so on are tried until a name is free. is_symlink also catches a
        // dangling link that exists() misses.
        for (int n = 2; fs::exists(aside, ec) || fs::is_symlink(aside, ec); ++n)
            aside = piece.string() + suffix + "-" + std::to_string(n);
        // The first rename that fails stops the reset with an error.
        if (::rename(piece.c_str(), aside.c_str()) != 0)
            return makeError(ErrorCode::Io, "cannot move " + piece.string() + " aside to " + aside.string() + ": " +
                                                std::strerror(errno));
        reset.movedAside.push_back(aside);
    }
    auto fresh = DbfTable::create(path, statusFields(), keys.statusKey);
    if (!fresh) return fresh.error();
    return reset;
}

Status checkDataDir(const fs::path& dataDir) {
    struct stat st {};
    if (::stat(dataDir.c_str(), &st) != 0) {
        // A missing folder is acceptable here; seedDataDir creates it.
        if (errno == ENOENT) return {};  // created when first needed
        return makeError(ErrorCode::Io,
                         "the data folder " + dataDir.string() + " cannot be used: " + std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode))
        return makeError(ErrorCode::Io, "the data folder " + dataDir.string() + " is not a folder");
    // The folder must be readable, writable and searchable (R_OK, W_OK, X_OK).
    if (::access(dataDir.c_str(), R_OK | W_OK | X_OK) != 0)
        return makeError(ErrorCode::Io, "the data folder " + dataDir.string() + " cannot be used: " +
                                            std::strerror(errno) + " (it must be readable and writable)");
    return {};
}

Status seedDataDir(const fs::path& dataDir) {
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec) return makeError(ErrorCode::Io, "cannot create the data folder " + dataDir.string() + ": " + ec.message());
    const fs::path installed = installedDataDir();
    // When the data folder is the installed folder, there is nothing to copy. If `installed`
    // cannot be resolved, equivalent reports false and the copy loop runs.
    if (fs::equivalent(installed, dataDir, ec)) return {};
    for (CatalogId id : kAllCatalogs) {
        const fs::path target = dataDir / catalogFileName(id);
        const fs::path source = installed / catalogFileName(id);
        // An existing catalogue is never overwritten, and a catalogue missing from the installed
        // folder is skipped without an error.
        if (fs::exists(target, ec) || !fs::exists(source, ec)) continue;
        auto bytes = readFile(source);
        if (!bytes) return bytes.error();
        if (auto s = writeFileAtomic(target, *bytes); !s) return s;
    }
    return {};
}

}  // namespace pomwix
