/*
 * Maps the engine's integer catalogue numbers onto CatalogId for the catalogue and status-table
 * adapters. catalogId refuses anything outside 0..2 with InvalidInput, and each adapter returns
 * that error before it touches its table.
 */
#include "submit/run_parts.h"

namespace pomwix {
namespace {

Result<CatalogId> catalogId(int catalog) {
    if (catalog < 0 || catalog > 2)
        return makeError(ErrorCode::InvalidInput, "no catalogue numbered " + std::to_string(catalog));
    return static_cast<CatalogId>(catalog);
}

}  // namespace

Status CatalogTargetSource::switchTo(int catalog) {
    auto id = catalogId(catalog);
    if (!id) return id.error();
    // Asking for the catalogue that is already open succeeds without reopening its table.
    if (*id == catalog_.id()) return {};
    return catalog_.switchTo(*id);
}

Result<StoredRun> StatusTableStore::read(int catalog) const {
    auto id = catalogId(catalog);
    if (!id) return id.error();
    return table_.read(*id);
}

Status StatusTableStore::record(int catalog, const StoredRun& run) {
    auto id = catalogId(catalog);
    if (!id) return id.error();
    return table_.record(*id, run);
}

}  // namespace pomwix
