// The submission page under load, offscreen: how long a 10,000-row catalogue takes to reach the
// engine list, and how responsive the GUI thread stays while a run of 10,000 targets keeps 100
// requests in flight.
//
// A server process on 127.0.0.1 answers every request after `delay-ms` (HTTP/1.0, connection
// closed). The program writes an enciphered catalogue of `targets` records addressed to it, opens
// it through a SubmissionSession, and shows the page body (SubmitForm) in an offscreen window.
//   - Load: loadCatalog() with the list model and view attached, then the events it caused and
//     one paint of the page; ten rounds, median and worst.
//   - Run: the start button over the whole catalogue with the chosen limit. A probe thread posts a
//     stamped call to the GUI thread every 5 ms; the delay until each runs is the GUI thread's
//     event latency (p50, p99, worst), next to the run's rate and the number of dataChanged
//     signals that carried its row changes to the view.
//
// Usage: bench_submit_page [targets=10000] [in-flight=100] [delay-ms=50]
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../common/answer_server.h"
#include "app/models/engine_list_model.h"
#include "app/pages/submit_form.h"
#include "app/shell.h"
#include "gui/qt_test_event_loop.h"
#include "platform/dbf_table.h"
#include "platform/http_transport.h"
#include "profile/hidden_text.h"
#include "session/submission_session.h"
#include "submit/catalog.h"
#include "submit/target_record.h"
#include "support/site_profiles.h"

namespace {

using namespace pomwix;
using namespace pomwix::app;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

class QuietPrompter final : public Prompter {
public:
    QMessageBox::StandardButton message(QMessageBox::Icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
        std::fprintf(stderr, "message: %s: %s\n", qPrintable(caption), qPrintable(text));
        return QMessageBox::Ok;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
};

class BenchShell final : public Shell {
public:
    bool busy() const override { return false; }
    CatalogId catalog() const override { return CatalogId::Eng; }
    void showPage(Page) override {}
    void openDocument(const QString&) override {}
    void openAddress(const QUrl&) override {}
    Prompter& prompter() override { return prompter_; }
    void showStatus(const QString&) override {}

private:
    QuietPrompter prompter_;
};

bool writeCatalog(const fs::path& dir, int count, const std::string& base) {
    std::vector<std::vector<std::string>> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int n = 1; n <= count; ++n) {
        std::vector<std::string> values(catalogFields().size());
        for (std::size_t f = 0; f < catalogFields().size(); ++f) {
            const std::string& field = catalogFields()[f].name;
            if (field == "DVNAM") values[f] = "Target engine number " + std::to_string(n);
            if (field == "LOCAL") values[f] = "USA";
            if (field == "DVACT") values[f] = substituteAddress(base + "/add/" + std::to_string(n));
            if (field == "METHOD") values[f] = "POST";
            if (field == "URL") values[f] = "u";
            if (field == "TITLE") values[f] = "t";
        }
        records.push_back(std::move(values));
    }
    const TableKeys keys = tableKeys(HiddenTextSettings::defaults());
    fs::create_directories(dir);
    auto written =
        DbfTable::write(dir / std::string(catalogFileName(CatalogId::Eng)), catalogFields(), records, keys.targetKey);
    if (!written) std::fprintf(stderr, "cannot write the catalogue: %s\n", written.error().message.c_str());
    return static_cast<bool>(written);
}

}  // namespace

int main(int argc, char** argv) {
    const int targets = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int inFlight = argc > 2 ? std::atoi(argv[2]) : 100;
    const int delayMs = argc > 3 ? std::atoi(argv[3]) : 50;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // The server first: it forks, and a forked child must not inherit Qt's threads.
    bench::AnswerServer server{std::chrono::milliseconds(delayMs)};
    QApplication app(argc, argv);

    const fs::path dir = fs::temp_directory_path() / ("bench_submit_page_" + std::to_string(::getpid()));
    if (!writeCatalog(dir, targets, server.base())) return 1;

    test::QtTestEventLoop loop;
    HttpTransport transport(loop);
    auto opened = SubmissionSession::open(loop, transport, {.dataDir = dir, .firstCatalog = CatalogId::Eng});
    if (!opened) {
        std::fprintf(stderr, "cannot open the data folder: %s\n", opened.error().message.c_str());
        return 1;
    }
    SubmissionSession& session = **opened;
    session.setProfile(test::completeProfile());

    // ---- Load, the session alone (for reference) ----
    std::vector<double> bare;
    for (int round = 0; round < 10; ++round) {
        const auto t0 = Clock::now();
        if (!session.loadCatalog(CatalogId::Eng).done()) return 1;
        bare.push_back(ms(Clock::now() - t0));
    }
    std::printf("load %d rows, session alone: median %.1f ms (worst %.1f)\n", targets, percentile(bare, 0.5),
                percentile(bare, 1.0));

    BenchShell shell;
    SubmitForm form(shell, session);
    form.resize(700, 460);
    form.show();
    QApplication::processEvents();

    // ---- Load ----
    std::vector<double> loads, loadsPainted;
    for (int round = 0; round < 10; ++round) {
        const auto t0 = Clock::now();
        if (!session.loadCatalog(CatalogId::Eng).done()) return 1;
        const auto t1 = Clock::now();
        QApplication::processEvents();
        (void)form.grab();  // one paint of the page with its list
        const auto t2 = Clock::now();
        loads.push_back(ms(t1 - t0));
        loadsPainted.push_back(ms(t2 - t0));
    }
    std::printf(
        "load %d rows: loadCatalog + model reset median %.1f ms (worst %.1f); with events and a paint "
        "median %.1f ms (worst %.1f)\n",
        form.model().rowCount(), percentile(loads, 0.5), percentile(loads, 1.0), percentile(loadsPainted, 0.5),
        percentile(loadsPainted, 1.0));

    // ---- Run ----
    int dataChanged = 0;
    QObject::connect(&form.model(), &QAbstractItemModel::dataChanged, [&] { ++dataChanged; });
    std::mutex latencyMutex;
    std::vector<double> latencies;  // guarded by latencyMutex
    std::atomic<bool> probing{true};
    QObject probeTarget;
    std::thread probe([&] {
        while (probing) {
            const auto sent = Clock::now();
            QMetaObject::invokeMethod(
                &probeTarget,
                [&, sent] {
                    const std::lock_guard lock(latencyMutex);
                    latencies.push_back(ms(Clock::now() - sent));
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    QEventLoop waiting;
    QObject::connect(&form, &SubmitForm::runEnded, &waiting, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(10), &waiting, &QEventLoop::quit);
    session.setConnections(inFlight);
    form.findChild<QPushButton*>(QStringLiteral("SubStart"))->click();
    const auto started = Clock::now();
    // The list follows the run: keep the running rows in view, as a user watching it would.
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, [&] {
        const int row = std::clamp(targets - session.targetsLeft() - 1, 0, std::max(targets - 1, 0));
        form.list().scrollTo(form.model().index(row, 0));
    });
    follow.start(100);
    if (form.busy()) waiting.exec();
    const auto finished = Clock::now();
    follow.stop();
    probing = false;
    probe.join();
    QApplication::processEvents();

    const auto& c = session.counters();
    const double seconds = ms(finished - started) / 1000.0;
    std::printf(
        "run of %d targets, %d in flight, answers after %d ms: %.1f s, %.0f requests/s, %d success, %d failed\n",
        targets, inFlight, delayMs, seconds, (c.success + c.failed) / seconds, c.success, c.failed);
    {
        const std::lock_guard lock(latencyMutex);
        std::printf("GUI event latency over %zu probes: p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n", latencies.size(),
                    percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
    }
    std::printf("row changes reached the view in %d dataChanged signals (%d row changes)\n", dataChanged, 2 * targets);

    std::error_code ec;
    fs::remove_all(dir, ec);
    return form.busy() ? 1 : 0;
}
