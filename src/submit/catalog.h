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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dbf_table.h"
#include "platform/result.h"
#include "profile/hidden_text.h"  // TableKeys
#include "submit/stored_run.h"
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
    Catalog(Catalog&&) noexcept = default;
    Catalog& operator=(Catalog&&) noexcept = default;
    ~Catalog();  // wipes the key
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

// The field layout of the status table (failure lists as memo fields).
const std::vector<DbfField>& statusFields();

// The status table holds the only record of past runs, so a damaged one is never read as blank
// nor written over: every error about its content has the code Corrupt (Crypto for a wrong key)
// and names the file. Damage covers a table cut short (also inside its record area, which the
// table engine would open read-only), a missing memo file, and stored values that no run writes:
// a failure list that is not lines of decimal record numbers, or a range that is not decimal.
class StatusTable {
public:
    // Opens "submission.dbf" in `dataDir` with the status-table key, creating an empty one when
    // the file is missing. The table must have the nine fields (letter case ignored).
    static Result<StatusTable> open(const std::filesystem::path& dataDir, const TableKeys& keys);

    // The stored run of a catalogue as the file holds it now (read afresh, so a run recorded by
    // another process since the open is seen): `fail` as stored, `first` and `end` trimmed. All
    // empty when the table has no record yet.
    Result<StoredRun> read(CatalogId id) const;
    // Stores a finished run in the first record (created when the table is empty); the other
    // catalogues' fields keep the values the file holds now (read afresh first, so another run's
    // result recorded meanwhile is kept). Rewrites the whole table crash-safely. The caller holds
    // the data folder's run lock, so no other run records in between.
    Status record(CatalogId id, const StoredRun& run);

    // Whether the file as it is now is sound, every catalogue's stored run included.
    Status check() const;

    const std::filesystem::path& path() const { return table_.path(); }

private:
    explicit StatusTable(DbfTable table) : table_(std::move(table)) {}
    Result<DbfTable> current() const;  // the file read afresh, checked
    DbfTable table_;
};

// What `status --reset` did: the files moved aside (empty when the table was sound).
struct StatusReset {
    std::vector<std::filesystem::path> movedAside;
};

// Starts the stored runs afresh. A damaged (or unreadable) status table is moved aside with its
// memo file under timestamped names ("submission.dbf.damaged-20260102T030405Z") and an empty table
// is created; of a sound table only the fields of `only` are cleared (all three without `only`).
// The caller holds the data folder's run lock.
Result<StatusReset> resetStatusTable(const std::filesystem::path& dataDir, const TableKeys& keys,
                                     std::optional<CatalogId> only);

// Whether `dataDir` can serve as the data folder: missing (it is created when first needed), or a
// folder this process may read, enter and write. The error (code Io) names the folder and says
// what is wrong: not a folder, or the permission that is missing.
Status checkDataDir(const std::filesystem::path& dataDir);

// Copies the installed catalogue tables into `dataDir` where they are missing (creating the
// folder). Never touches an existing file, and never copies a status table.
Status seedDataDir(const std::filesystem::path& dataDir);

}  // namespace pomwix
