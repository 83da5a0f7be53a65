// The submission page's body driven as a user drives it, offscreen, against loopback targets:
// whole runs through the buttons, pause and resume, stop, resubmission, the last results after a
// restart, catalogue switches, the range checks, the proxy file, the report, the run lock, and
// the list model's batching. Message boxes are answered by a scripted Prompter.
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>

#include "app/models/engine_list_model.h"
#include "app/pages/submit_form.h"
#include "app/shell.h"
#include "app/widgets/up_down.h"
#include "gui/qt_test_event_loop.h"
#include "platform/codepage.h"
#include "platform/dbf_table.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "session/submission_session.h"
#include "submit/run_lock.h"
#include "submit/target_record.h"
#include "support/loopback_server.h"
#include "support/site_profiles.h"
#include "support/run_process.h"

namespace pomwix::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::httpResponse;
using test::LoopbackServer;
using test::ReceivedRequest;

// Shorter than the hang server's 20 s hold, so a wait on a held request only ends in time when the
// test releases or aborts that request.
constexpr int kWait = 15000;  // ms; every wait of these tests is bounded by it

// Takes the converted value unchecked. The catalogue's name and region fields are written in this
// code page, and the model shows them decoded again, as "(1)百度" in the catalogue switch.
std::string gb(std::string_view utf8) { return utf8ToGbk(utf8).value(); }

using test::completeProfile;

using test::refusedPort;

// One message box the form raised, kept in order so a test can check its icon, caption and text.
struct Asked {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// Answers every message box with Ok and every file or folder dialog with an empty string,
// recording only the message boxes. Tests clear the record right before the step whose prompts
// they count.
class ScriptedPrompter final : public Prompter {
public:
    // The offered buttons and the default are ignored, so a question the form asks is always
    // answered Ok.
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
        asked.push_back({icon, caption, text});
        return QMessageBox::Ok;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    std::vector<Asked> asked;
};

// Stands in for the main window: never busy, always on the English catalogue, and it records page
// switches, opened documents, opened addresses and status notes instead of acting on them.
class RecordingShell final : public Shell {
public:
    bool busy() const override { return false; }
    CatalogId catalog() const override { return CatalogId::Eng; }
    void showPage(Page page) override { pages.push_back(page); }
    void openDocument(const QString& fileName) override { documents << fileName; }
    void openAddress(const QUrl& url) override { addresses << url; }
    Prompter& prompter() override { return prompts; }
    void showStatus(const QString& text) override { statuses << text; }

    // Owned here so that each new shell, made by openWindow, starts with an empty prompt record.
    ScriptedPrompter prompts;
    std::vector<Page> pages;
    QStringList documents;
    QList<QUrl> addresses;
    QStringList statuses;
};

// One catalogue record as the tests need it. The region defaults to "USA", which shows in the
// copied rows' second column.
struct Target {
    std::string name;
    std::string address;
    std::string region = "USA";
};

// Builds one record per target with every catalogue field present but only five filled: name and
// region converted to GBK, the address through substituteAddress, method POST and URL "u". The
// table is written as the catalogue file of the given id, keyed with the target key of the default
// hidden-text settings.
void writeCatalog(const fs::path& dataDir, CatalogId id, const std::vector<Target>& targets) {
    std::vector<std::vector<std::string>> records;
    for (const Target& t : targets) {
        // Sized to the field list and indexed in its order, so fields the loop does not name stay
        // empty strings.
        std::vector<std::string> values(catalogFields().size());
        for (std::size_t f = 0; f < catalogFields().size(); ++f) {
            const std::string& field = catalogFields()[f].name;
            if (field == "DVNAM") values[f] = gb(t.name);
            if (field == "LOCAL") values[f] = gb(t.region);
            if (field == "DVACT") values[f] = substituteAddress(t.address);
            if (field == "METHOD") values[f] = "POST";
            if (field == "URL") values[f] = "u";
        }
        records.push_back(std::move(values));
    }
    const TableKeys keys = tableKeys(HiddenTextSettings::defaults());
    // Needed because init removes the whole data folder before writing the catalogues.
    fs::create_directories(dataDir);
    QVERIFY(DbfTable::write(dataDir / std::string(catalogFileName(id)), catalogFields(), records, keys.targetKey));
}

class SubmitFormTest : public QObject {
    Q_OBJECT

private:
    test::TempDir dir_;
    // Atomic because the forbidden server's handler reads it while tests switch it to 200 to make
    // that target's resend succeed.
    std::atomic<int> forbiddenStatus_{403};
    // Answer 200, the adjustable status, 404 and 500, while hang_ holds each request until
    // released or 20 s pass.
    std::unique_ptr<LoopbackServer> ok_, forbidden_, missing_, broken_, hang_;
    // The loop and transport are made per test in init and must outlive the session that
    // openWindow builds on them.
    std::unique_ptr<test::QtTestEventLoop> loop_;
    std::unique_ptr<HttpTransport> transport_;
    std::unique_ptr<SubmissionSession> session_;
    std::unique_ptr<RecordingShell> shell_;
    std::unique_ptr<SubmitForm> form_;

    // Holds the catalogues, the stored runs, report.htm and the run lock that
    // aRunLockHeldElsewhereRefusesTheStart takes.
    fs::path dataDir() const { return dir_ / "data"; }

    // Opens a session on the English catalogue and sets a complete profile so the start passes the
    // profile check. It then makes a fresh shell and form, shows the form at a fixed size and
    // loads the English catalogue again, requiring that load to finish at once. init calls it, and
    // so does the restart test after closeWindow.
    void openWindow() {
        auto opened =
            SubmissionSession::open(*loop_, *transport_, {.dataDir = dataDir(), .firstCatalog = CatalogId::Eng});
        // The error message is read only when opening failed, since a successful result carries no
        // error.
        QVERIFY2(opened, opened ? "" : opened.error().message.c_str());
        session_ = std::move(*opened);
        session_->setProfile(completeProfile());
        shell_ = std::make_unique<RecordingShell>();
        form_ = std::make_unique<SubmitForm>(*shell_, *session_);
        form_->resize(700, 460);
        form_->show();
        QVERIFY(session_->loadCatalog(CatalogId::Eng).done());
    }
    // The form goes first because it refers to the session; the shell, transport, loop and servers
    // stay, so a reopened window sees the same data folder and request counts.
    void closeWindow() {
        form_.reset();
        session_.reset();
    }

    // Finds a control by object name. A missing name ends the whole run with qFatal, so every
    // caller can use the pointer without a check.
    template <class T>
    T* child(const char* name) {
        T* found = form_->findChild<T*>(QLatin1String(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QString text(const char* name) { return child<QLabel>(name)->text(); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Polls the form's busy flag for at most kWait ms; false on timeout, which callers wrap in
    // QVERIFY.
    bool waitIdle() {
        return QTest::qWaitFor([&] { return !form_->busy(); }, kWait);
    }
    QString status(int row) { return form_->model().index(row, EngineListModel::StatusColumn).data().toString(); }
    // Two icons made from one shared QIcon have the same cacheKey. Comparing keys with mark()
    // therefore checks which of the model's mark icons a row shows.
    qint64 markKey(int row) {
        return form_->model()
            .index(row, EngineListModel::NameColumn)
            .data(Qt::DecorationRole)
            .value<QIcon>()
            .cacheKey();
    }
    static qint64 mark(RowImage image) { return EngineListModel::markIcon(image).cacheKey(); }
    // Splits without dropping empty parts, so blank lines count in the comparisons.
    QStringList logLines() { return child<QPlainTextEdit>("displaymemo")->toPlainText().split(QLatin1Char('\n')); }
    // setText moves no focus, so the fields' exit checks do not run here; the range is only
    // checked when a start is asked.
    void setRange(const QString& first, const QString& last) {
        child<QLineEdit>("Edit1")->setText(first);
        child<QLineEdit>("Edit2")->setText(last);
    }
    // Saves a picture of the form only when POMWIX_SHOT_DIR is set and not empty; otherwise it
    // does nothing.
    void saveShot(const char* name) {
        const QByteArray folder = qgetenv("POMWIX_SHOT_DIR");
        if (!folder.isEmpty()) form_->grab().save(QFile::decodeName(folder) + QLatin1Char('/') + QLatin1String(name));
    }

private Q_SLOTS:
    // Runs once before all tests: it points native user-scope settings into the temporary folder
    // and sets the work folder there, which is where the proxy tests write proxy.txt.
    void initTestCase() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString((dir_ / "config").string()));
        QSettings(QStringLiteral("tarnolin"), QStringLiteral("pomwix"))
            .setValue(QStringLiteral("workFolder"), QString::fromStdString((dir_ / "work").string()));
        fs::create_directories(dir_ / "work");
    }

    // Runs before each test. New servers start every request count at zero, and forbidden answers
    // 403 again. The three catalogues are rewritten from an empty data folder, so no stored run,
    // report or lock from an earlier test remains.
    void init() {
        forbiddenStatus_ = 403;
        // Makes a handler that answers every request with the given code and the body "ok".
        const auto answer = [](int code) {
            return [code](const ReceivedRequest&, LoopbackServer&) { return httpResponse(code, "ok"); };
        };
        ok_ = std::make_unique<LoopbackServer>(answer(200));
        forbidden_ = std::make_unique<LoopbackServer>(
            [this](const ReceivedRequest&, LoopbackServer&) { return httpResponse(forbiddenStatus_.load(), "no"); });
        missing_ = std::make_unique<LoopbackServer>(answer(404));
        broken_ = std::make_unique<LoopbackServer>(answer(500));
        // Keeps each request open until release() or 20 s, so a run against this server stays in
        // progress long enough to pause or stop it.
        hang_ = std::make_unique<LoopbackServer>([](const ReceivedRequest&, LoopbackServer& s) {
            s.holdUntilReleased(20s);
            return std::string();
        });
        // Removing the folder also clears the stored runs, so a test that needs last results makes
        // them itself.
        fs::remove_all(dataDir());
        // Ordered so results alternate: 200, 403, 200, 404, 500 and no answer give success, fail,
        // success, fail, success, fail. A 500 counts as a success here, which is why Broken is not
        // resent.
        writeCatalog(dataDir(), CatalogId::Eng,
                     {{"OK", ok_->url("/add")},
                      {"Forbidden", forbidden_->url("/add")},
                      {"OK again", ok_->url("/again")},
                      {"Missing", missing_->url("/add")},
                      {"Broken", broken_->url("/add")},
                      {"Refused", "http://127.0.0.1:" + std::to_string(refusedPort()) + "/add"}});
        writeCatalog(dataDir(), CatalogId::Cn,
                     {{"百度", ok_->url("/cn1"), "中国"},
                      {"新浪", ok_->url("/cn2"), "中国"},
                      {"搜狐", ok_->url("/cn3"), "中国"}});
        // Six targets, all on the hang server, for the pause, stop and close tests.
        std::vector<Target> slow;
        for (int n = 1; n <= 6; ++n) slow.push_back({"Slow " + std::to_string(n), hang_->url("/add")});
        writeCatalog(dataDir(), CatalogId::Ffa, slow);
        loop_ = std::make_unique<test::QtTestEventLoop>();
        transport_ = std::make_unique<HttpTransport>(*loop_);
        openWindow();
    }

    // Releases held requests first so the hang server's handlers return. The window and session
    // close before the transport and loop they were built on, and the servers go last.
    void cleanup() {
        hang_->release();
        closeWindow();
        transport_.reset();
        loop_.reset();
        ok_.reset();
        forbidden_.reset();
        missing_.reset();
        broken_.reset();
        hang_.reset();
    }

    // Start, run and end: controls, counters, bars, marks, log, report, details, copy.
    void wholeRunThroughTheButtons() {
        // These stand for the window's menu commands in the order pause, resubmit failures, stop,
        // as the later checks on n3, n4 and n5 use them.
        QAction n3(QStringLiteral("暂停")), n4(QStringLiteral("失败补救登录")), n5(QStringLiteral("停止"));
        form_->attachMenuCommands(&n3, &n4, &n5);
        QVERIFY(!n3.isEnabled() && !n4.isEnabled() && !n5.isEnabled());
        // Six records, the end of the range defaulting to the last one.
        QCOMPARE(text("bcount"), QStringLiteral("6"));
        QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("6"));
        QCOMPARE(child<QLineEdit>("upTimeOut1")->text(), QStringLiteral("26"));

        // Two at a time, by the up-down's arrow.
        auto* connections = child<UpDown>("Connections");
        // Eight presses of the down arrow bring the count to 2, and the session takes the
        // up-down's value straight away.
        for (int i = 0; i < 8; ++i) QTest::mouseClick(connections->downButton(), Qt::LeftButton);
        QCOMPARE(child<QLineEdit>("edConnections")->text(), QStringLiteral("2"));
        QCOMPARE(session_->connections(), 2);
        // Ticks the report, so the run's end opens report.htm through the shell.
        child<QCheckBox>("reportbox")->click();
        QSignalSpy ended(form_.get(), &SubmitForm::runEnded);

        click("SubStart");
        // Busy right after the click: the start of the run happens inside the click handler.
        QVERIFY(form_->busy());
        QVERIFY(!button("SubStart")->isEnabled());
        QVERIFY(button("pausebut")->isEnabled() && button("stopbut")->isEnabled());
        QVERIFY(!button("failresub")->isEnabled() && !button("openlast")->isEnabled());
        QVERIFY(n3.isEnabled() && n5.isEnabled() && !n4.isEnabled());
        // The range is locked while running, but the report and proxy boxes can still be changed.
        QVERIFY(child<QLineEdit>("Edit1")->isReadOnly() && child<QLineEdit>("Edit2")->isReadOnly());
        QVERIFY(!connections->isEnabled() && !child<UpDown>("upTimeOut")->isEnabled());
        QVERIFY(child<QCheckBox>("reportbox")->isEnabled() && child<QCheckBox>("mtproxy")->isEnabled());
        // The number of targets in the range 1 to 6; the thread bar's maximum follows the
        // connection count.
        QCOMPARE(text("posting_to"), QStringLiteral("6"));
        QCOMPARE(child<QProgressBar>("threadbar")->maximum(), 2);
        saveShot("submit_form_running.png");

        QVERIFY(waitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
        // Rows 1, 3 and 5 succeeded and rows 2, 4 and 6 failed, so success 3 and failed 3; the
        // total bar reaches 6 and no request is left sending.
        QCOMPARE(text("success"), QStringLiteral("3"));
        QCOMPARE(text("failed"), QStringLiteral("3"));
        QCOMPARE(text("sending"), QStringLiteral("0"));
        QCOMPARE(child<QProgressBar>("totalbar")->value(), 6);
        QCOMPARE(child<QProgressBar>("successbar")->maximum(), 6);
        QCOMPARE(child<QProgressBar>("successbar")->value(), 3);
        QCOMPARE(child<QProgressBar>("failbar")->value(), 3);
        QCOMPARE(child<QProgressBar>("threadbar")->value(), 0);

        const QStringList expected{QStringLiteral("Submit Success"), QStringLiteral("Submit fail"),
                                   QStringLiteral("Submit Success"), QStringLiteral("Submit fail"),
                                   QStringLiteral("Submit Success"), QStringLiteral("Submit fail")};
        for (int row = 0; row < 6; ++row) {
            QCOMPARE(status(row), expected[row]);
            QCOMPARE(markKey(row),
                     mark(expected[row] == QStringLiteral("Submit fail") ? RowImage::Failure : RowImage::Success));
        }
        // A line holding one space, 108 dashes, then the closing summary, with nothing after it.
        QCOMPARE(logLines(),
                 (QStringList{QStringLiteral(" "), QString(108, QLatin1Char('-')), QStringLiteral("All Finished"),
                              QStringLiteral("Total Submit   6  Search Engine & FFA Links "),
                              QStringLiteral("Success : 3"), QStringLiteral("Failed  : 3")}));

        // At rest again: start and this run's resubmission offered, the inputs writable, the
        // three fixed edits still read-only.
        QVERIFY(button("SubStart")->isEnabled() && button("failresub")->isEnabled());
        // Only the pause and stop commands go off at rest; the resubmit command n4 comes on with
        // the failresub button.
        QVERIFY(!button("pausebut")->isEnabled() && !button("stopbut")->isEnabled());
        QVERIFY(n4.isEnabled() && !n3.isEnabled() && !n5.isEnabled());
        QVERIFY(!child<QLineEdit>("Edit1")->isReadOnly());
        // These three change only through their up-downs or the range, so they stay read-only even
        // at rest.
        for (const char* fixed : {"Edit3", "upTimeOut1", "edConnections"})
            QVERIFY(child<QLineEdit>(fixed)->isReadOnly());

        // The report opens in the browser.
        QCOMPARE(shell_->addresses.size(), 1);
        QCOMPARE(shell_->addresses[0],
                 QUrl::fromLocalFile(QString::fromStdString((dataDir() / "report.htm").string())));
        // A whole run with a complete profile and a free data folder raises no message box.
        QVERIFY(shell_->prompts.asked.empty());

        // What came back, per row: the tooltip and the detail pane.
        auto& model = form_->model();
        // Row 2 is Forbidden. Its tooltip gives the status code and the address that answered, the
        // forbidden server's /add.
        QVERIFY(model.index(1, 2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("状态码 403")));
        QVERIFY(model.index(1, 2)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("回答地址 ") + QString::fromStdString(forbidden_->url("/add"))));
        // Row 5 answered 500 and is still reported as a success with that code.
        QVERIFY(model.index(4, 2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("登录成功（状态码 500")));
        // Row 6 never connected, so its tooltip says no answer came.
        QVERIFY(model.index(5, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("没有得到回答")));
        // Selecting row 4 fills the detail pane with the numbered name, the 404 and the time
        // taken.
        form_->list().setCurrentIndex(model.index(3, 0));
        QVERIFY(child<QLabel>("resultDetail")
                    ->text()
                    .startsWith(QStringLiteral("(4)Missing：登录失败（状态码 404，用时 ")));
        saveShot("submit_form_finished.png");

        // The rows as tab-separated text.
        form_->findChild<QAction*>(QStringLiteral("copyAllRows"))->trigger();
        // A header line plus six rows gives 7 lines. Row 2's fields start name, region, status and
        // code 403.
        const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 7);
        QVERIFY(copied[0].startsWith(QStringLiteral("搜索引擎名称\t")));
        QVERIFY2(copied[2].startsWith(QStringLiteral("(2)Forbidden\tUSA\tSubmit fail\t403\t\t")),
                 qPrintable(copied[2]));
        // The refused row keeps all six fields, the code field empty and the next one filled.
        const QStringList refused = copied[6].split(QLatin1Char('\t'));
        QCOMPARE(refused.size(), 6);
        QCOMPARE(refused[3], QString());  // no answer, no status code
        QVERIFY(!refused[4].isEmpty());
        form_->list().selectRow(1);
        form_->findChild<QAction*>(QStringLiteral("copySelectedRows"))->trigger();
        // One selected row: the header line and that row, each ended by a newline.
        QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 2);
    }

    // This run's failures again: only they are sent; a success moves from failed to success.
    void resubmissionOfThisRunsFailures() {
        // Actions without text suffice here; only n4 is used, to resubmit.
        QAction n3, n4, n5;
        form_->attachMenuCommands(&n3, &n4, &n5);
        click("SubStart");
        QVERIFY(waitIdle());
        // Rows 1 and 3 went to the ok server, once each.
        QCOMPARE(ok_->requestCount(), 2u);
        // From now on the Forbidden target answers 200, so its resend succeeds.
        forbiddenStatus_ = 200;

        n4.trigger();  // the menu command, as failresub
        QVERIFY(form_->busy());
        QVERIFY(waitIdle());
        // Forbidden and Missing each got their first request and one resend. The successes,
        // Broken's 500 included, were not resent, so the ok server stays at 2.
        QCOMPARE(forbidden_->requestCount(), 2u);
        QCOMPARE(missing_->requestCount(), 2u);
        QCOMPARE(ok_->requestCount(), 2u);  // successes are not resent
        QCOMPARE(status(1), QStringLiteral("Submit Success"));
        QCOMPARE(markKey(1), mark(RowImage::Success));
        // Forbidden moved to success (3 + 1 = 4), leaving Missing and Refused failed (2);
        // posting_to still covers the whole range of 6.
        QCOMPARE(text("success"), QStringLiteral("4"));
        QCOMPARE(text("failed"), QStringLiteral("2"));
        QCOMPARE(text("posting_to"), QStringLiteral("6"));
        // The stored failures are record numbers each ended by CRLF; record 2 is gone from them
        // after its resend succeeded.
        QCOMPARE(session_->storedRun(CatalogId::Eng)->fail.find("2\r\n"), std::string::npos);
    }

    // Pause holds the run with every input locked but the pause button; resume goes on.
    void pauseAndResume() {
        QAction n3, n4, n5;
        form_->attachMenuCommands(&n3, &n4, &n5);
        // The slow catalogue: every request is held, so three stay in flight.
        QVERIFY(session_->loadCatalog(CatalogId::Ffa).done());
        child<UpDown>("Connections")->setValue(3);
        click("SubStart");
        QVERIFY(hang_->waitForRequests(3, 5s));
        QCOMPARE(text("sending"), QStringLiteral("3"));

        // Paused: the button and menu command offer resume, and stop and start are off until
        // resumed.
        click("pausebut");
        QCOMPARE(button("pausebut")->text(), QStringLiteral("恢 复"));
        QCOMPARE(n3.text(), QStringLiteral("恢复"));
        QVERIFY(button("pausebut")->isEnabled() && n3.isEnabled());
        QVERIFY(!button("stopbut")->isEnabled() && !n5.isEnabled() && !button("SubStart")->isEnabled());
        QVERIFY(child<QLineEdit>("Edit1")->isReadOnly());
        // Row 1's request is still held, so it keeps the in-progress mark and text while paused.
        QCOMPARE(markKey(0), mark(RowImage::InProgress));
        QCOMPARE(status(0), QStringLiteral("Now Submitting......"));

        n3.trigger();  // resume from the menu
        QCOMPARE(button("pausebut")->text(), QStringLiteral("暂 停"));
        QCOMPARE(n3.text(), QStringLiteral("暂停"));
        QVERIFY(button("stopbut")->isEnabled() && n5.isEnabled());
        QVERIFY(form_->busy());

        // The held answers come: the run goes on to its end.
        hang_->release();
        QVERIFY(waitIdle());
        QCOMPARE(hang_->requestCount(), 6u);
    }

    // Stop: nothing more is issued, what runs ends as a failure, the run is recorded once.
    void stopWhileRequestsRun() {
        QVERIFY(session_->loadCatalog(CatalogId::Ffa).done());
        // Two connections, so exactly two requests are held when stop is pressed.
        child<UpDown>("Connections")->setValue(2);
        QSignalSpy ended(form_.get(), &SubmitForm::runEnded);
        click("SubStart");
        QVERIFY(hang_->waitForRequests(2, 5s));

        // Stop gives back the start button at once, while the aborted requests are still ending.
        click("stopbut");
        QVERIFY(button("SubStart")->isEnabled());
        QVERIFY(!button("stopbut")->isEnabled() && !button("pausebut")->isEnabled());
        // Until the aborted requests have ended, a new run is refused with a note.
        click("SubStart");
        QCOMPARE(shell_->statuses.size(), 1);
        QCOMPARE(hang_->connectionCount(), 2u);
        QVERIFY(waitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
        // A further 100 ms with no second runEnded shows the run is recorded once.
        QTest::qWait(100);
        QCOMPARE(ended.count(), 1);

        QCOMPARE(status(0), QStringLiteral("Submit fail"));
        QCOMPARE(status(1), QStringLiteral("Submit fail"));
        // Records 3 to 6 were never issued: no status text, no mark.
        for (int row = 2; row < 6; ++row) {
            QCOMPARE(status(row), QString());
            QCOMPARE(markKey(row), mark(RowImage::None));
        }
        QCOMPARE(text("failed"), QStringLiteral("2"));
        QCOMPARE(hang_->connectionCount(), 2u);
        QCOMPARE(logLines()[2], QStringLiteral("All Finished"));
        const auto stored = session_->storedRun(CatalogId::Ffa);
        QVERIFY(stored);
        // The stored run starts at 1. Its failures are records 1 and 2, in either order, since the
        // aborted requests may end in any order.
        QCOMPARE(stored->first, std::string("1"));
        QVERIFY(stored->fail == "1\r\n2\r\n" || stored->fail == "2\r\n1\r\n");
        QVERIFY(form_->model().index(0, 2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("aborted")));
    }

    // A close asked during a paused run: the stop for the close returns at once, the run ends
    // and is recorded once, and no request outlives it.
    void stopForCloseOfAPausedRun() {
        QVERIFY(session_->loadCatalog(CatalogId::Ffa).done());
        // Four requests held, then paused, so the close is asked of a paused run.
        child<UpDown>("Connections")->setValue(4);
        QSignalSpy ended(form_.get(), &SubmitForm::runEnded);
        click("SubStart");
        QVERIFY(hang_->waitForRequests(4, 5s));
        click("pausebut");
        QVERIFY(session_->paused());

        // Returns while the run is still busy: the aborted requests end later through the loop,
        // each counted as a failure (4).
        form_->stopForClose();
        QVERIFY(form_->busy());  // the aborted requests end through the loop
        QVERIFY(waitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWait);
        QCOMPARE(session_->running(), 0);
        QCOMPARE(text("failed"), QStringLiteral("4"));
        QCOMPARE(hang_->connectionCount(), 4u);
        const auto stored = session_->storedRun(CatalogId::Ffa);
        QVERIFY(stored);
        // Four CRLF-ended failure records are stored, one per aborted request.
        QCOMPARE(std::count(stored->fail.begin(), stored->fail.end(), '\n'), 4);
        QTest::qWait(100);
        QCOMPARE(ended.count(), 1);
    }

    // The last results after a restart: marks, counters and range restored, failures resent.
    void lastResultsAfterARestart() {
        // The first run stores its results; closing and reopening keeps the data folder and the
        // servers, which stands for a restart.
        click("SubStart");
        QVERIFY(waitIdle());
        closeWindow();
        forbiddenStatus_ = 200;

        openWindow();
        // The stored run offers last results, but this new window has no run of its own to
        // resubmit.
        QVERIFY(button("openlast")->isEnabled());
        QVERIFY(!button("failresub")->isEnabled());
        // Restores the stored range 1 to 6 and at once starts resending the stored failures.
        click("openlast");
        QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("6"));
        QCOMPARE(child<QLineEdit>("Edit3")->text(), QStringLiteral("6"));
        QVERIFY(form_->busy());
        // The restored successes carry no answer of this window.
        QVERIFY(form_->model().detailText(0).contains(QStringLiteral("上次登录的结果")));
        QVERIFY(waitIdle());
        // Forbidden and Missing got one request in each window, and the ok server none in the
        // second. Forbidden now succeeds, so success 3 + 1 = 4 and failed 2, as after an in-window
        // resubmission.
        QCOMPARE(forbidden_->requestCount(), 2u);
        QCOMPARE(missing_->requestCount(), 2u);
        QCOMPARE(ok_->requestCount(), 2u);
        QCOMPARE(status(0), QStringLiteral("Submit Success"));
        QCOMPARE(status(1), QStringLiteral("Submit Success"));
        QCOMPARE(status(3), QStringLiteral("Submit fail"));
        QCOMPARE(text("posting_to"), QStringLiteral("6"));
        QCOMPARE(text("success"), QStringLiteral("4"));
        QCOMPARE(text("failed"), QStringLiteral("2"));
    }

    // Switching catalogues: one model reset, marks and counters cleared, range over the new list.
    void catalogueSwitchResets() {
        click("SubStart");
        QVERIFY(waitIdle());
        // Changed so the switch can be seen to put the start of the range back to 1.
        child<QLineEdit>("Edit1")->setText(QStringLiteral("2"));

        QSignalSpy aboutToReset(&form_->model(), &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(&form_->model(), &QAbstractItemModel::modelReset);
        // Loading another catalogue resets the model once: one about-to-reset and one reset.
        QVERIFY(session_->loadCatalog(CatalogId::Cn).done());
        QCOMPARE(aboutToReset.count(), 1);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(form_->model().rowCount(), 3);
        QCOMPARE(form_->model().index(0, 0).data().toString(), QStringLiteral("(1)百度"));
        QCOMPARE(form_->model().index(2, 1).data().toString(), QStringLiteral("中国"));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(status(row), QString());
            QCOMPARE(markKey(row), mark(RowImage::None));
        }
        // The range spans the new list: 1 to 3, and Edit3 holds its size, 3 - 1 + 1 = 3.
        QCOMPARE(child<QLineEdit>("Edit1")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("3"));
        QCOMPARE(child<QLineEdit>("Edit3")->text(), QStringLiteral("3"));
        QCOMPARE(text("bcount"), QStringLiteral("3"));
        for (const char* counter : {"posting_to", "success", "failed"}) QCOMPARE(text(counter), QStringLiteral("0"));
        QCOMPARE(child<QProgressBar>("successbar")->value(), 0);
        QCOMPARE(child<QProgressBar>("failbar")->value(), 0);
        QVERIFY(!button("failresub")->isEnabled());
        // No run has been stored for this catalogue.
        QVERIFY(!button("openlast")->isEnabled());  // nothing stored for this catalogue

        QVERIFY(session_->loadCatalog(CatalogId::Eng).done());
        // Switching back restores no marks, only the offer of the stored English run.
        QVERIFY(button("openlast")->isEnabled());  // the English run's failures are stored
        QCOMPARE(markKey(1), mark(RowImage::None));
    }

    // The exit checks of Edit1 and Edit2: their messages, the corrected values, where focus goes.
    void rangeMessages_data() {
        QTest::addColumn<QString>("edit1");
        QTest::addColumn<QString>("edit2");
        QTest::addColumn<QString>("leave");  // the field the focus leaves
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("edit1After");
        QTest::addColumn<QString>("edit2After");
        QTest::addColumn<QString>("edit3After");
        QTest::addColumn<QString>("focusBackTo");
        QTest::newRow("letters in the start") << "1a"
                                              << "6"
                                              << "Edit1"
                                              << "只可以输入数字"
                                              << "1a"
                                              << "6"
                                              << "6"
                                              << "Edit1";
        QTest::newRow("empty end") << "1"
                                   << ""
                                   << "Edit2"
                                   << "只可以输入数字"
                                   << "1"
                                   << ""
                                   << "6"
                                   << "Edit2";
        QTest::newRow("end beyond the catalogue") << "2"
                                                  << "9999"
                                                  << "Edit2"
                                                  << "您输入的数字大于总数"
                                                  << "2"
                                                  << "6"
                                                  << "5"
                                                  << "";
        QTest::newRow("start after the end") << "5"
                                             << "3"
                                             << "Edit1"
                                             << "结束序号必须大于开始序号"
                                             << "1"
                                             << "3"
                                             << "3"
                                             << "";
        QTest::newRow("a sound range") << "2"
                                       << "4"
                                       << "Edit1"
                                       << ""
                                       << "2"
                                       << "4"
                                       << "3"
                                       << "";
    }
    // The window must be active for focus changes to deliver the focus-out events that run the
    // exit checks.
    void rangeMessages() {
        QFETCH(QString, edit1);
        QFETCH(QString, edit2);
        QFETCH(QString, leave);
        QFETCH(QString, message);
        QFETCH(QString, edit1After);
        QFETCH(QString, edit2After);
        QFETCH(QString, edit3After);
        QFETCH(QString, focusBackTo);
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        auto* e1 = child<QLineEdit>("Edit1");
        auto* e2 = child<QLineEdit>("Edit2");
        // The other field first, as a user would have typed it (leaving it checks it).
        QLineEdit* other = leave == QStringLiteral("Edit1") ? e2 : e1;
        QLineEdit* left = leave == QStringLiteral("Edit1") ? e1 : e2;
        other->setFocus();
        other->selectAll();
        QTest::keyClicks(other, other == e1 ? edit1 : edit2);
        left->setFocus();
        shell_->prompts.asked.clear();
        left->selectAll();
        // Delete empties the field first, so an empty value, as in the "empty end" row, leaves it
        // empty.
        QTest::keyClick(left, Qt::Key_Delete);
        QTest::keyClicks(left, left == e1 ? edit1 : edit2);
        child<QLineEdit>("Edit3")->setFocus();  // leave the field

        if (message.isEmpty()) {
            QVERIFY(shell_->prompts.asked.empty());
        } else {
            QCOMPARE(shell_->prompts.asked.size(), std::size_t{1});
            QCOMPARE(shell_->prompts.asked[0].caption, QStringLiteral("Input Error"));
            QCOMPARE(shell_->prompts.asked[0].text, message);
            QCOMPARE(shell_->prompts.asked[0].icon, QMessageBox::Information);
        }
        QCOMPARE(e1->text(), edit1After);
        QCOMPARE(e2->text(), edit2After);
        QCOMPARE(child<QLineEdit>("Edit3")->text(), edit3After);
        // Retried, since focus may go back to the field only after the message box has been
        // answered.
        if (!focusBackTo.isEmpty()) QTRY_COMPARE(QApplication::focusWidget()->objectName(), focusBackTo);
    }

    // A start with a range the session has not seen yet checks it first.
    void startChecksATypedRangeFirst() {
        // setText runs no exit check, so only the start can find this value.
        child<QLineEdit>("Edit1")->setText(QStringLiteral("x"));
        form_->startClicked();
        QCOMPARE(shell_->prompts.asked.size(), std::size_t{1});
        QCOMPARE(shell_->prompts.asked[0].text, QStringLiteral("只可以输入数字"));
        QVERIFY(!form_->busy());

        // Start 5, end 5: one target, record 5.
        shell_->prompts.asked.clear();
        // Start 5, end 5: one target, record 5, the Broken server; the ok server gets nothing.
        setRange(QStringLiteral("5"), QStringLiteral("5"));
        form_->startClicked();
        QVERIFY(shell_->prompts.asked.empty());
        QCOMPARE(text("posting_to"), QStringLiteral("1"));
        QVERIFY(waitIdle());
        QCOMPARE(broken_->requestCount(), 1u);
        QCOMPARE(ok_->requestCount(), 0u);
    }

    // A catalogue of 10,000 records: the range fields take five digits, the last record runs.
    void fiveDigitCatalogue() {
        // 10,000 records all on the ok server; the end field and Edit3 show 10000.
        std::vector<Target> many(10000, Target{"T", ok_->url("/t")});
        writeCatalog(dataDir(), CatalogId::Ffa, many);
        QVERIFY(session_->loadCatalog(CatalogId::Ffa).done());
        QCOMPARE(child<QLineEdit>("Edit2")->text(), QStringLiteral("10000"));
        QCOMPARE(child<QLineEdit>("Edit3")->text(), QStringLiteral("10000"));
        auto* e1 = child<QLineEdit>("Edit1");
        e1->clear();
        // Typed key by key, so the field must accept these digits; the range 9999 to 10000 holds 2
        // targets.
        QTest::keyClicks(e1, QStringLiteral("9999"));
        click("SubStart");
        QVERIFY(shell_->prompts.asked.empty());
        QCOMPARE(text("posting_to"), QStringLiteral("2"));
        QVERIFY(waitIdle());
        // Row index 9999 is record 10000, the last one.
        QCOMPARE(status(9999), QStringLiteral("Submit Success"));
        QCOMPARE(ok_->requestCount(), 2u);
    }

    // An incomplete profile: the check's message box, the window turns to the profile page, and
    // nothing is sent.
    void incompleteProfileTurnsToTheProfilePage() {
        // An empty profile fails the start's profile check: one message box, then the shell is
        // asked for the profile page.
        session_->setProfile(SiteProfile{});
        click("SubStart");
        QCOMPARE(shell_->prompts.asked.size(), std::size_t{1});
        QCOMPARE(shell_->pages, std::vector<Page>{Page::Profile});
        QVERIFY(!form_->busy());
        QVERIFY(button("SubStart")->isEnabled());
        // A short wait so a request sent late would still be counted.
        QTest::qWait(50);
        QCOMPARE(ok_->requestCount(), 0u);
    }

    // The proxy file of the work folder: each fault a message naming the file (and the line),
    // the box unticked and the mode off; a sound file sends the requests through its proxy.
    void proxyFile_data() {
        // An empty value means no file only for the "missing" row; the "empty" row writes a
        // zero-length file, so the data tag decides.
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<QString>("mentions");
        QTest::newRow("missing") << QByteArray() << "没有代理服务器文件";
        QTest::newRow("empty") << QByteArray("") << "没有代理服务器";
        QTest::newRow("bad port") << QByteArray("127.0.0.1:8080\r\n10.0.0.1:port\r\n") << "第 2 行";
    }
    void proxyFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, mentions);
        const fs::path file = dir_ / "work" / "proxy.txt";
        fs::remove(file);
        if (QTest::currentDataTag() != QByteArray("missing")) QVERIFY(writeFileAtomic(file, content.toStdString()));

        auto* box = child<QCheckBox>("mtproxy");
        // Ticking the box reads the file. On any fault the box ends unticked, the session's proxy
        // mode stays off, and the one message names the file's full path.
        box->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!session_->proxiesOn());
        QCOMPARE(shell_->prompts.asked.size(), std::size_t{1});
        const QString said = shell_->prompts.asked[0].text;
        QVERIFY2(said.contains(mentions), qPrintable(said));
        QVERIFY2(said.contains(QString::fromStdString(file.string())), qPrintable(said));
    }

    void proxyFileInUse() {
        test::LoopbackProxy proxy;
        // One proxy line, host:port ended by CRLF, pointing at the loopback proxy.
        QVERIFY(writeFileAtomic(dir_ / "work" / "proxy.txt", "127.0.0.1:" + std::to_string(proxy.port()) + "\r\n"));
        auto* box = child<QCheckBox>("mtproxy");
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(session_->proxiesOn());
        QVERIFY(shell_->prompts.asked.empty());
        setRange(QStringLiteral("1"), QStringLiteral("1"));
        click("SubStart");
        QVERIFY(waitIdle());
        // Range 1 to 1 sends a single request, and the proxy sees it with the ok server's full URL
        // as its target.
        QCOMPARE(proxy.requests().size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(proxy.requests()[0].target()), QString::fromStdString(ok_->url("/add")));
        QCOMPARE(status(0), QStringLiteral("Submit Success"));
        // Unticking turns the session's proxy mode off again.
        box->click();
        QVERIFY(!session_->proxiesOn());

        // The "?" beside the box opens the help on proxies.
        Q_EMIT child<QLabel>("Label14")->linkActivated(QStringLiteral("proxy.htm"));
        QCOMPARE(shell_->documents, QStringList{QStringLiteral("proxy.htm")});
    }

    // Another run holding the data folder (another window, pomwix-cli): a message box naming the
    // holder's process id, and nothing starts.
    void aRunLockHeldElsewhereRefusesTheStart() {
        // Held by this test's own process, so the message must name this process's id; kept until
        // the test ends.
        auto held = RunLock::acquire(dataDir());
        QVERIFY(held.ok());
        setRange(QStringLiteral("1"), QStringLiteral("2"));
        click("SubStart");
        QCOMPARE(shell_->prompts.asked.size(), std::size_t{1});
        QCOMPARE(shell_->prompts.asked[0].caption, QStringLiteral("数据文件夹正在使用"));
        QVERIFY(shell_->prompts.asked[0].text.contains(QString::number(::getpid())));
        // Refused before any request: the start button stays on and the session is not busy.
        QCOMPARE(ok_->requestCount(), std::size_t{0});
        QVERIFY(child<QPushButton>("SubStart")->isEnabled());
        QVERIFY(!session_->busy());
    }

    // A report that cannot be written is found out before the first request: a message box with
    // the reason, nothing sent, the stored run untouched.
    void reportThatCannotBeWritten() {
        // A directory with something inside stands where report.htm would be written, so the
        // report cannot be written.
        fs::create_directories(dataDir() / "report.htm" / "in the way");
        child<QCheckBox>("reportbox")->click();
        setRange(QStringLiteral("1"), QStringLiteral("2"));
        click("SubStart");
        // Whatever the start does, the form must be idle before the prompts are counted.
        QVERIFY(waitIdle());
        QCOMPARE(shell_->prompts.asked.size(), std::size_t{1});
        QVERIFY(shell_->prompts.asked[0].text.contains(QStringLiteral("report.htm")));
        QVERIFY(shell_->addresses.isEmpty());
        QCOMPARE(ok_->requestCount(), std::size_t{0});
        QVERIFY(child<QPushButton>("SubStart")->isEnabled());
        const auto stored = session_->storedRun(CatalogId::Eng);
        // Nothing was run, so the stored run's end field is still empty.
        QCOMPARE(stored->end, std::string());
    }

    // The model under Qt's own checker; one reset per load; a run's row changes reach the view
    // batched, as few dataChanged signals covering contiguous spans.
    void modelBatching() {
        // 300 records on the ok server.
        std::vector<Target> many;
        for (int n = 1; n <= 300; ++n) many.push_back({"T" + std::to_string(n), ok_->url("/t")});
        writeCatalog(dataDir(), CatalogId::Ffa, many);
        // Checks the model's consistency on every signal for the rest of the test.
        QAbstractItemModelTester tester(&form_->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&form_->model(), &QAbstractItemModel::modelReset);
        QSignalSpy changed(&form_->model(), &QAbstractItemModel::dataChanged);
        QVERIFY(session_->loadCatalog(CatalogId::Ffa).done());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(form_->model().rowCount(), 300);

        // The first 100 rows start in one command: nothing reaches the view until the refresh,
        // then one signal covers them all.
        child<UpDown>("Connections")->setValue(100);
        // Observes the session directly, so it counts row changes before any reach the view.
        struct RowCounter final : SubmissionObserver {
            void rowChanged(int) override { ++count; }
            int count = 0;
        } rowChanges;
        Subscription counting = session_->subscribe(rowChanges);
        click("SubStart");
        QCOMPARE(rowChanges.count, 100);
        QCOMPARE(changed.count(), 0);
        // The pending changes go out together: one dataChanged covering rows 0 to 99.
        form_->model().flush();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 99);

        QVERIFY(waitIdle());
        QVERIFY(!form_->model().hasPendingChanges());
        // Two changes per row, start and result: 300 × 2 = 600. They must reach the view in fewer
        // than 300 dataChanged signals, and the run causes no reset.
        QCOMPARE(rowChanges.count, 600);
        qInfo("%d row changes reached the view in %lld dataChanged signals", rowChanges.count,
              static_cast<long long>(changed.count()));
        QVERIFY(changed.count() < rowChanges.count / 2);
        for (int row = 0; row < 300; ++row) QCOMPARE(status(row), QStringLiteral("Submit Success"));
        QCOMPARE(reset.count(), 1);
    }
};

}  // namespace
}  // namespace pomwix::app

QTEST_MAIN(pomwix::app::SubmitFormTest)
#include "submit_form_test.moc"
