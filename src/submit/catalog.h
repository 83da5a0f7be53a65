// The engine catalogue: three target tables (Chinese engines, English engines, FFA pages) with
// one record per submission target, and the status table that keeps, per catalogue, the range
// and the failure list of the last run. All in the data folder, enciphered by the table engine.
//
// Record identity: engine-list row r shows record number r + 1; the request and the timer of row
// r carry the Tag r + 1000. A catalogue with records marked deleted is refused, since its rows
// would no longer match the record numbers.
//
// Not thread-safe: used from the thread of logic only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_table.h"
#include "platform/result.h"
#include "profile/hidden_text.h"  // TableKeys
#include "submit/target_record.h"

namespace pomwix {

enum class CatalogId { Cn = 0, Eng = 1, Ffa = 2 };

// "cn", "eng" or "ffa" (letter case ignored) → the catalogue.
Result<CatalogId> parseCatalogId(std::string_view name);
// "cn-engine.dbf", "eng-engine.dbf", "ffa.dbf".
std::string_view catalogFileName(CatalogId id);
// The status-field prefix and command-line name: "cn", "eng", "ffa".
std::string_view catalogPrefix(CatalogId id);

// The status table's file name.
inline constexpr std::string_view kStatusFileName = "submission.dbf";

// The field layout of the target tables, in table order (names upper-case, as stored).
const std::vector<DbfField>& catalogFields();

// The engine list's region column, in code page 936: the trimmed `local`, or "美国/加拿大" for
// every FFA record.
std::string regionText(CatalogId id, const TargetRecord& record);

class Catalog {
public:
    // Opens the catalogue's table in `dataDir` with the target-table key.
    static Result<Catalog> open(const std::filesystem::path& dataDir, CatalogId id, const TableKeys& keys);

    CatalogId id() const { return id_; }
    int recordCount() const { return table_.recordCount(); }
    const std::filesystem::path& path() const { return table_.path(); }
    // Why the table opened read-only with fewer records than its header counts; empty when sound.
    const std::string& damage() const { return table_.damage(); }
    // Every field of record `recordNumber` (1-based), as stored; TargetRecord trims and reveals.
    Result<TargetRecord> record(int recordNumber) const;
    // Closes this catalogue and opens another in the same folder with the same key. On failure the
    // current catalogue stays open.
    Status switchTo(CatalogId id);

private:
    Catalog(std::filesystem::path dataDir, CatalogId id, std::string key, DbfTable table)
        : dataDir_(std::move(dataDir)), id_(id), key_(std::move(key)), table_(std::move(table)) {}
    static Result<DbfTable> openTable(const std::filesystem::path& dataDir, CatalogId id, const std::string& key);

    std::filesystem::path dataDir_;
    CatalogId id_;
    std::string key_;  // the target-table key; never logged or shown
    DbfTable table_;
};

// The stored result of a catalogue's last run.
struct StoredRun {
    std::string fail;   // failure list: one record number per line, each line ending CR LF
    std::string first;  // first record number of the range, as entered
    std::string end;    // last record number of the range, as entered
};

// The field layout of the status table (failure lists as memo fields).
const std::vector<DbfField>& statusFields();

class StatusTable {
public:
    // Opens "submission.dbf" in `dataDir` with the status-table key, creating an empty one when
    // the file is missing. The table must have the nine fields (letter case ignored).
    static Result<StatusTable> open(const std::filesystem::path& dataDir, const TableKeys& keys);

    // The stored run of a catalogue: `fail` as stored, `first` and `end` trimmed. All empty when
    // the table has no record yet.
    Result<StoredRun> read(CatalogId id) const;
    // Stores a finished run in the first record (created when the table is empty); the other
    // catalogues' fields keep their values. Rewrites the whole table crash-safely.
    Status record(CatalogId id, const StoredRun& run);

    const std::filesystem::path& path() const { return table_.path(); }

private:
    explicit StatusTable(DbfTable table) : table_(std::move(table)) {}
    DbfTable table_;
};

// Copies the installed catalogue tables into `dataDir` where they are missing (creating the
// folder). Never touches an existing file, and never copies a status table.
Status seedDataDir(const std::filesystem::path& dataDir);

}  // namespace pomwix
