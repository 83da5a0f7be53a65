// A whole submission run on the real transport: how well the scheduler keeps requests in flight
// under its refill rule, at what rate, and at what cost; and how long a large catalogue takes to
// load into the engine list.
//
// A server process on 127.0.0.1 answers every request after 100 ms (HTTP/1.0, connection closed).
// This process runs the run engine over 2,000 targets with each limit given, records the number
// of requests in flight after every change, and prints:
//   - the time-weighted average in flight while rows remain to be issued, next to the rule's
//     bound: the limit L, the most the rule lets run (it refills once at most L - 2 run, so the
//     count moves between L - 2 and L; a scheduler that lags behind completions shows less);
//   - requests per second, CPU seconds of this process (user + system), peak resident memory.
// Then it writes an enciphered catalogue of 10,000 records and times loading it into rows.
//
// Usage: bench_submit_run [targets=2000] [limits=10,100] [delay-ms=100]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../common/answer_server.h"
#include "submit/curl_http_client.h"
#include "platform/dbf_table.h"
#include "platform/http_transport.h"
#include "profile/hidden_text.h"
#include "submit/catalog.h"
#include "submit/run_engine.h"
#include "submit/run_parts.h"

namespace {

using namespace pomwix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The targets: records in memory, each a POST form on the loopback server.
class MemoryTargets final : public TargetSource {
public:
    MemoryTargets(int count, int port) {
        for (int n = 1; n <= count; ++n) {
            TargetRecord r;
            r.set("dvnam", "Target " + std::to_string(n));
            r.set("local", "USA");
            r.set("dvact", substituteAddress("http://127.0.0.1:" + std::to_string(port) + "/add/" + std::to_string(n)));
            r.set("method", "POST");
            r.set("title", "title");
            r.set("desc", "desc");
            r.set("email", "email");
            records_.push_back(std::move(r));
        }
    }
    int catalog() const override { return 1; }
    Status switchTo(int) override { return {}; }
    int recordCount() const override { return static_cast<int>(records_.size()); }
    Result<TargetRecord> record(int n) const override { return records_.at(static_cast<std::size_t>(n - 1)); }

private:
    std::vector<TargetRecord> records_;
};

class MemoryStore final : public RunStore {
public:
    Result<StoredRun> read(int) const override { return StoredRun{}; }
    Status record(int, const StoredRun&) override { return {}; }
};

SiteProfile benchProfile() {
    SiteProfile p;
    p.city = p.address = p.firstname = p.lastname = "x";
    p.url = p.engurl = "http://www.site.test/";
    p.urltitle = p.engurltitle = "Site";
    p.descript = p.engdescript = "A site about things";
    p.email = "me@site.test";
    return p;
}

struct RunFigures {
    double averageInFlight = 0;
    double bound = 0;
    double seconds = 0;
    double cpu = 0;
    int success = 0;
    int failed = 0;
};

RunFigures runOnce(int targets, int limit, int port) {
    PlainEventLoop loop;
    HttpTransport transport(loop);
    CurlHttpClientFactory clients(transport);
    MemoryTargets source(targets, port);
    MemoryStore store;
    ProfileRequestPreparer preparer;
    RunEngine engine(RunEngineParts{loop, clients, source, store, preparer,
                                    [](const SiteProfile&) {
                                        ProfileCheck ok;
                                        ok.ok = true;
                                        return ok;
                                    },
                                    fs::temp_directory_path()});
    engine.setProfile(benchProfile());
    engine.setConnections(limit);
    engine.setTimeLimit(30);
    if (!engine.loadCatalog(1).done()) std::abort();

    // Time-weighted in-flight count while rows remain: from the start to the moment the last row
    // is issued (the draining tail, where fewer run by necessity, is left out).
    Clock::time_point lastChange{}, issuingEnded{};
    double weighted = 0;
    int inFlight = 0;
    int issued = 0;
    bool issuing = true;
    engine.events.countersChanged = [&] {
        const auto now = Clock::now();
        if (issuing) weighted += inFlight * std::chrono::duration<double>(now - lastChange).count();
        lastChange = now;
        if (engine.running() > inFlight) issued += engine.running() - inFlight;
        inFlight = engine.running();
        if (issuing && issued >= targets) {
            issuing = false;
            issuingEnded = now;
        }
    };
    RunFigures f;
    engine.events.runFinished = [&](const RunSummary&) { loop.quit(); };

    const double cpu0 = cpuSeconds();
    const auto start = Clock::now();
    lastChange = start;
    if (!engine.start().done()) std::abort();
    loop.run();
    const auto end = Clock::now();
    f.cpu = cpuSeconds() - cpu0;
    f.seconds = std::chrono::duration<double>(end - start).count();
    f.averageInFlight = weighted / std::chrono::duration<double>(issuingEnded - start).count();
    f.bound = limit;
    f.success = engine.counters().success;
    f.failed = engine.counters().failed;
    return f;
}

// A plausible 10,000-record catalogue, enciphered like the shipped ones.
std::vector<std::string> catalogueRow(int n) {
    const auto& fields = catalogFields();
    std::vector<std::string> row(fields.size());
    const std::string id = std::to_string(n);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& name = fields[i].name;
        if (name == "DVNAM")
            row[i] = "\xC4\xBF\xC2\xBC " + id;
        else if (name == "LOCAL")
            row[i] = n % 3 ? "\xD6\xD0\xB9\xFA" : "\xC3\xC0\xB9\xFA";
        else if (name == "DVACT")
            row[i] = substituteAddress("http://dir" + id + ".example/cgi-bin/addurl.cgi");
        else if (name == "DVREF")
            row[i] = substituteAddress("http://dir" + id + ".example/addurl.html");
        else if (name == "METHOD")
            row[i] = n % 2 ? "POST" : "GET";
        else if (fields[i].width <= 40 && (n + static_cast<int>(i)) % 3 != 0)
            row[i] = "f" + std::to_string(i);
    }
    return row;
}

int loadBench(int records) {
    const fs::path dir = fs::temp_directory_path() / ("pomwix-bench-submit-run-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const TableKeys keys = tableKeys(HiddenTextSettings::defaults());
    std::vector<std::vector<std::string>> rows;
    for (int n = 1; n <= records; ++n) rows.push_back(catalogueRow(n));
    if (auto s = DbfTable::write(dir / catalogFileName(CatalogId::Cn), catalogFields(), rows, keys.targetKey); !s) {
        std::fprintf(stderr, "bench_submit_run: %s\n", s.error().message.c_str());
        return 1;
    }
    auto catalog = Catalog::open(dir, CatalogId::Cn, keys);
    auto status = StatusTable::open(dir, keys);
    if (!catalog || !status) {
        std::fprintf(stderr, "bench_submit_run: cannot open the bench catalogue\n");
        return 1;
    }
    PlainEventLoop loop;
    struct NoClients final : HttpClientFactory {
        std::unique_ptr<HttpClient> create() override { return nullptr; }
    } clients;
    CatalogTargetSource source(*catalog);
    StatusTableStore store(*status);
    ProfileRequestPreparer preparer;
    RunEngine engine(RunEngineParts{loop, clients, source, store, preparer, checkProfile, dir});
    std::vector<double> times;
    for (int round = 0; round < 10; ++round) {
        const auto start = Clock::now();
        if (!engine.loadCatalog(0).done()) {
            std::fprintf(stderr, "bench_submit_run: load failed\n");
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("load %d rows: median %.1f ms, best %.1f ms, worst %.1f ms (goal < 100 ms)\n",
                static_cast<int>(engine.rows().size()), times[times.size() / 2], times.front(), times.back());
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int targets = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::vector<int> limits;
    {
        std::stringstream list(argc > 2 ? argv[2] : "10,100");
        for (std::string item; std::getline(list, item, ',');) limits.push_back(std::atoi(item.c_str()));
    }
    const auto delay = std::chrono::milliseconds(argc > 3 ? std::atoi(argv[3]) : 100);

    // Scoped: the server goes before the load bench, which needs no network.
    auto server = std::make_unique<bench::AnswerServer>(delay);
    const int port = server->port();

    std::printf("%d loopback targets answering after %lld ms\n", targets, static_cast<long long>(delay.count()));
    for (int limit : limits) {
        const RunFigures f = runOnce(targets, limit, port);
        std::printf(
            "limit %3d: in flight %.2f of bound %.0f (%.3f, goal >= 0.97), %.0f requests/s, %.2f s, CPU %.2f s, "
            "success %d, failed %d\n",
            limit, f.averageInFlight, f.bound, f.averageInFlight / f.bound, targets / f.seconds, f.seconds, f.cpu,
            f.success, f.failed);
    }
    server.reset();
    std::printf("peak memory after the runs %.1f MiB\n", static_cast<double>(peakRssKiB()) / 1024.0);

    const int rc = loadBench(10000);
    std::printf("peak memory after the load (10,000 rows and the table's source rows) %.1f MiB\n",
                static_cast<double>(peakRssKiB()) / 1024.0);
    return rc;
}
