// The run engine's seams served by the real pieces: the catalogue's target table, the status
// table, and the request builder over the site profile.
#pragma once

#include <string>

#include "submit/catalog.h"
#include "submit/request_builder.h"
#include "submit/run_engine.h"

namespace pomwix {

// The open Catalog as the engine's target source. The Catalog must outlive this object.
class CatalogTargetSource final : public TargetSource {
public:
    explicit CatalogTargetSource(Catalog& catalog) : catalog_(catalog) {}
    int catalog() const override { return static_cast<int>(catalog_.id()); }
    Status switchTo(int catalog) override;
    int recordCount() const override { return catalog_.recordCount(); }
    Result<TargetRecord> record(int recordNumber) const override { return catalog_.record(recordNumber); }

private:
    Catalog& catalog_;
};

// The status table as the engine's run store. The StatusTable must outlive this object.
class StatusTableStore final : public RunStore {
public:
    explicit StatusTableStore(StatusTable& table) : table_(table) {}
    Result<StoredRun> read(int catalog) const override;
    Status record(int catalog, const StoredRun& run) override;

private:
    StatusTable& table_;
};

// Builds each request with the request builder: the keyword snapshot is taken when a run begins,
// the other profile texts are those of the run's profile.
class ProfileRequestPreparer final : public RequestPreparer {
public:
    explicit ProfileRequestPreparer(std::string password = kDefaultPassword) : password_(std::move(password)) {}
    void beginRun(const SiteProfile& profile) override {
        profile_ = profile;
        keywords_ = makeKeywordSnapshot(profile);
    }
    HttpMethod prepare(const TargetRecord& record, int catalog, std::string_view agent, HttpClient& client) override {
        const BuiltRequest request = buildRequest(record, catalog, profile_, keywords_, agent, password_);
        applyRequest(request, client);
        return request.method;
    }

private:
    std::string password_;  // the default password setting; never logged
    SiteProfile profile_;
    KeywordSnapshot keywords_;
};

}  // namespace pomwix
