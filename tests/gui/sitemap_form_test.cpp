// The sitemap page's body driven as a user drives it, offscreen, against a loopback site: a whole
// crawl through the buttons, the link limit, stop, a refused start, a sitemap that cannot be
// written, the robots.txt button, the link pictures, and the submission picture (IndexNow and the
// ping address). Message boxes are answered by a scripted Prompter.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <deque>
#include <mutex>
#include <memory>

#include "app/pages/sitemap_form.h"
#include "app/shell.h"
#include "gui/qt_test_event_loop.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "session/sitemap_session.h"
#include "support/loopback_server.h"

namespace pomwix::app {
namespace {

using namespace std::chrono_literals;
using test::httpResponse;
using test::LoopbackServer;
using test::ReceivedRequest;

// This single bound covers crawls, message boxes and server waits alike.
constexpr int kWait = 20000;  // ms; every wait of these tests is bounded by it

// Each message box the form shows is recorded here with its icon, caption and text, in the order
// shown.
struct Asked {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// Records every message and opened target; answers questions from a script (default Yes / Ok).
class FakeShell final : public Shell, public Prompter {
public:
    // The shell is never busy, and it ignores page changes and status text. Only documents and
    // addresses are recorded, in one list: documents with a "doc:" prefix, addresses as URL
    // strings.
    bool busy() const override { return false; }
    CatalogId catalog() const override { return CatalogId::Cn; }
    void showPage(Page) override {}
    void openDocument(const QString& fileName) override { opened.append(QStringLiteral("doc:") + fileName); }
    void openAddress(const QUrl& url) override { opened.append(url.toString()); }
    Prompter& prompter() override { return *this; }
    void showStatus(const QString&) override {}

    // Each call first records the message, then takes the next scripted answer if one is queued.
    // With no script it answers Yes when Yes is offered and Ok otherwise; the default button
    // passed in is never used.
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) override {
        asked.push_back({icon, caption, text});
        if (!answers.empty()) {
            const auto a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    }
    // File dialogs always come back empty. Only the folder dialog answers, with whatever the test
    // put in folderAnswer.
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return folderAnswer; }

    std::vector<Asked> asked;
    std::deque<QMessageBox::StandardButton> answers;
    QStringList opened;
    QString folderAnswer;
};

// The body is wrapped in a minimal HTML page and sent as a 200 response.
std::string page(const std::string& body) { return httpResponse(200, "<html><body>" + body + "</body></html>"); }

class SitemapFormTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<test::QtTestEventLoop> loop_;
    // These objects depend on each other in this order. The transport is built on the loop, the
    // session on loop and transport, and the form on all of them plus the shell. cleanup()
    // destroys them in the reverse order.
    std::unique_ptr<HttpTransport> transport_;
    std::unique_ptr<SitemapSession> session_;
    std::unique_ptr<FakeShell> shell_;
    std::unique_ptr<SitemapForm> form_;
    QString url_;

    QString work() const { return dir_->filePath(QStringLiteral("work")); }
    template <class T>
    T* child(const char* name) const {
        // A missing control ends the whole run with qFatal, so every call site can use the
        // returned pointer without checking it.
        T* w = form_->findChild<T*>(QLatin1String(name));
        if (!w) qFatal("no control %s", name);
        return w;
    }
    QString status() const { return child<QStatusBar>("StatusBar1")->currentMessage(); }
    // An empty memo splits into one empty string, which the refused-start test relies on.
    QStringList memoLines() const { return child<QPlainTextEdit>("memo1")->toPlainText().split(QLatin1Char('\n')); }
    void click(const char* name) { QTest::mouseClick(child<QWidget>(name), Qt::LeftButton); }
    static QString text(const std::string& s) { return QString::fromStdString(s); }

    // A new form over a new session; the settings live in the temporary folder.
    void makeForm() {
        // The old form holds references to the old session, so it has to go before the session is
        // replaced.
        form_.reset();
        session_.reset();
        session_ = std::make_unique<SitemapSession>(*loop_, *transport_);
        // The session ticks every 20 ms, which keeps the crawl's progress moving quickly under
        // test.
        session_->setTickInterval(20ms);
        shell_ = std::make_unique<FakeShell>();
        // The address provider reads url_ on every call. This lets each test set or clear the
        // address after the form exists.
        form_ = std::make_unique<SitemapForm>(*shell_, *session_, *loop_, *transport_, [this] { return url_; });
        form_->resize(680, 430);
        form_->show();
    }
    void setSetting(const QString& key, const QVariant& value) {
        // Because init() redirected user-scope settings, this lands in the temporary config
        // folder. sync() writes it to disk so a separate QSettings in the form sees it straight
        // away.
        QSettings s(QStringLiteral("tarnolin"), QStringLiteral("pomwix"));
        s.setValue(key, value);
        s.sync();
    }
    bool waitIdle() {
        // Both checks are needed: after Stop the start button comes back while the session is
        // still winding down.
        return QTest::qWaitFor([this] { return child<QPushButton>("smget")->isEnabled() && !session_->running(); },
                               kWait);
    }

private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Both native and INI user-scope settings are sent into the temporary folder, so no test
        // reads or changes real user settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->filePath(QStringLiteral("config")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_->filePath(QStringLiteral("config")));
        QVERIFY(QDir().mkpath(work()));
        // The work folder is set before the form is made, and the form is expected to show it on
        // start.
        setSetting(QStringLiteral("workFolder"), work());
        loop_ = std::make_unique<test::QtTestEventLoop>();
        transport_ = std::make_unique<HttpTransport>(*loop_);
        makeForm();
    }
    void cleanup() {
        // Objects are torn down with dependents first. The temporary folder goes last, after
        // everything that might still write to it.
        form_.reset();
        session_.reset();
        shell_.reset();
        transport_.reset();
        loop_.reset();
        dir_.reset();
    }

    void startsIdleWithItsControls() {
        QCOMPARE(child<QTabWidget>("TabbedNotebook1")->tabText(0), QStringLiteral("SiteMap生成工具 V2.0"));
        QCOMPARE(child<QPushButton>("smget")->text(), QStringLiteral("提取连接和生成SiteMap"));
        QVERIFY(child<QPushButton>("smget")->isEnabled());
        QCOMPARE(child<QPushButton>("stopsm")->text(), QStringLiteral("停止"));
        QVERIFY(!child<QPushButton>("stopsm")->isEnabled());
        QCOMPARE(child<QPushButton>("makerobot")->toolTip(),
                 QStringLiteral("上传到网站首页所在目录, 更多搜索引擎可以提取你所有页面"));
        auto* moddate = child<QComboBox>("moddate");
        QCOMPARE(moddate->count(), 4);
        QCOMPARE(moddate->currentText(), QStringLiteral("每日更新"));
        QCOMPARE(moddate->itemText(3), QStringLiteral("每年更新"));
        QCOMPARE(child<QLineEdit>("workFolder")->text(), work());
        QVERIFY(!child<QPushButton>("openWorkFolder")->isEnabled());

        // The link limit: 500..30000 in steps of 500, shown without a thousands separator.
        auto* count = child<QLineEdit>("ttlinkcounts");
        QVERIFY(count->isReadOnly());
        QCOMPARE(count->text(), QStringLiteral("500"));
        QVERIFY(!child<QToolButton>("UpDown2Down")->isEnabled());
        // Going from 500 to 30000 takes 59 steps of 500. The other 11 clicks land on the Up button
        // after it has been disabled at the maximum, so they change nothing.
        for (int i = 0; i < 70; ++i) click("UpDown2Up");
        QCOMPARE(count->text(), QStringLiteral("30000"));
        QVERIFY(!child<QToolButton>("UpDown2Up")->isEnabled());
        click("UpDown2Down");
        QCOMPARE(count->text(), QStringLiteral("29500"));
    }

    void crawlsTheSiteThroughTheButtons() {
        // The root links to a.html, to b.html with a two-part query, and to gone.html, and shows
        // one image. gone.html and robots.txt both answer 404, and every other page links back to
        // the root.
        LoopbackServer site([](const ReceivedRequest& r, LoopbackServer&) {
            if (r.target() == "/")
                return page(
                    "<a href=\"a.html\">a</a> <a href=\"b.html?x=1&y=2\">b</a> <img src=\"p.gif\"> "
                    "<a href=\"gone.html\">g</a>");
            if (r.target() == "/gone.html") return httpResponse(404, "missing");
            if (r.target() == "/robots.txt") return httpResponse(404, "");
            return page("<a href=\"/\">home</a>");
        });
        url_ = text(site.url("/"));
        // Index 2 of the update-frequency box is expected to become changefreq "monthly" in the
        // sitemap.
        child<QComboBox>("moddate")->setCurrentIndex(2);
        // The spy records every status text in order, including ones that are replaced before the
        // crawl ends.
        QSignalSpy statuses(child<QStatusBar>("StatusBar1"), &QStatusBar::messageChanged);
        click("smget");
        // The buttons are expected to change over synchronously inside the click, before any event
        // is processed.
        QVERIFY(!child<QPushButton>("smget")->isEnabled());
        QVERIFY(child<QPushButton>("stopsm")->isEnabled());
        QVERIFY(waitIdle());
        QCOMPARE(status(), QStringLiteral("    完成!"));
        QVERIFY(!child<QPushButton>("stopsm")->isEnabled());
        QStringList seen;
        for (const auto& args : statuses) seen.append(args.at(0).toString());
        QCOMPARE(seen.first(), QStringLiteral("    正在检查网址..."));
        QVERIFY(seen.contains(QStringLiteral("   连接提取中...")));

        // Links are taken as they are found; the one that answers 404 is counted as an error.
        QCOMPARE(memoLines(), (QStringList{url_, text(site.url("/a.html")), text(site.url("/b.html?x=1&y=2")),
                                           text(site.url("/gone.html"))}));
        const QString sitemap = work() + QStringLiteral("/sitemaps.xml");
        expectMessage(QMessageBox::Information, QStringLiteral("Sitemap 提取完成!\n文件自动保存为") + sitemap +
                                                    QStringLiteral("\n\n请把 sitemaps.xml、robots.txt 和 ") +
                                                    keyFile() + QStringLiteral(" 上传到网站根目录。"));
        const std::string xml = readFile(sitemap.toStdString()).value();
        // The & in the query must be escaped as &amp; inside <loc>.
        QVERIFY(xml.find("<loc>" + site.url("/b.html?x=1&amp;y=2") + "</loc>") != std::string::npos);
        QVERIFY(xml.find("<changefreq>monthly</changefreq>") != std::string::npos);
        QVERIFY(xml.find("p.gif") == std::string::npos);
        // The key file lies beside the sitemap.
        QCOMPARE(text(readFile((work() + QLatin1Char('/') + keyFile()).toStdString()).value()) + QStringLiteral(".txt"),
                 keyFile());
        QVERIFY(QFile::exists(work() + QStringLiteral("/results.txt")));
        // The figures label must show three fetched pages, three written entries and one error,
        // the error being the 404 page.
        QVERIFY(child<QLabel>("crawlFigures")->text().contains(QStringLiteral("已抓取页面 3 ")));
        QVERIFY(child<QLabel>("crawlFigures")->text().contains(QStringLiteral("已写入 3")));
        QVERIFY(child<QLabel>("crawlFigures")->text().contains(QStringLiteral("错误 1")));

        QVERIFY(child<QPushButton>("openWorkFolder")->isEnabled());
        click("openWorkFolder");
        // Opening the work folder passes it to the shell as a file URL.
        QCOMPARE(shell_->opened, QStringList{QUrl::fromLocalFile(work()).toString()});
    }

    // The option boxes reach the crawl: robots.txt obeyed, Last-Modified written as lastmod.
    void theOptionBoxesShapeTheSitemap() {
        LoopbackServer site([](const ReceivedRequest& r, LoopbackServer&) {
            // robots.txt forbids /private/, and every other response carries the same
            // Last-Modified header.
            if (r.target() == "/robots.txt")
                return httpResponse(200, "User-agent: *\nDisallow: /private/\n", "", "text/plain");
            const std::string modified = "Last-Modified: Tue, 01 Dec 2026 08:00:00 GMT\r\n";
            if (r.target() == "/")
                return httpResponse(200, "<a href=\"a.html\">a</a> <a href=\"private/b.html\">b</a>", modified);
            return httpResponse(200, "<p>leaf</p>", modified);
        });
        url_ = text(site.url("/"));
        for (const char* name : {"respectRobots", "skipNoindex", "lastmod"})
            QVERIFY(!child<QCheckBox>(name)->isChecked());
        child<QCheckBox>("respectRobots")->setChecked(true);
        child<QCheckBox>("lastmod")->setChecked(true);
        click("smget");
        QVERIFY(waitIdle());
        const std::string xml = readFile((work() + QStringLiteral("/sitemaps.xml")).toStdString()).value();
        QVERIFY(xml.find("/a.html</loc>") != std::string::npos);
        QVERIFY(xml.find("private") == std::string::npos);
        // Once lastmod is checked, the HTTP date must come out in W3C datetime form with an
        // explicit +00:00 offset.
        QVERIFY(xml.find("<lastmod>2026-12-01T08:00:00+00:00</lastmod>") != std::string::npos);
    }

    void theLinkLimitStopsTheCrawl() {
        LoopbackServer site([](const ReceivedRequest& r, LoopbackServer&) {
            std::string body;
            if (r.target() == "/")
                for (int i = 0; i < 700; ++i) body += "<a href=\"p" + std::to_string(i) + ".html\">p</a>\n";
            return page(body);
        });
        url_ = text(site.url("/"));
        QSignalSpy statuses(child<QStatusBar>("StatusBar1"), &QStatusBar::messageChanged);
        click("smget");
        QVERIFY(waitIdle());
        QStringList seen;
        for (const auto& args : statuses) seen.append(args.at(0).toString());
        // Reaching the limit must make the form show its stopping status, just as pressing Stop
        // would.
        QVERIFY(seen.contains(QStringLiteral("    正在终止...")));
        QCOMPARE(memoLines().size(), 501);
        const std::string xml = readFile((work() + QStringLiteral("/sitemaps.xml")).toStdString()).value();
        std::size_t entries = 0;
        // Searching again from p + 1 moves past the match just found. "<urlset" does not match
        // "<url>" because its next character is 's'.
        for (auto p = xml.find("<url>"); p != std::string::npos; p = xml.find("<url>", p + 1)) ++entries;
        QCOMPARE(entries, std::size_t{501});
    }

    void theStopButtonWindsTheCrawlDown() {
        LoopbackServer site([](const ReceivedRequest& r, LoopbackServer& s) {
            if (r.target() == "/") return page("<a href=\"slow1.html\">1</a> <a href=\"slow2.html\">2</a>");
            if (r.target() == "/robots.txt") return httpResponse(404, "");
            // Every page apart from the root and robots.txt is held by the server for up to 10 s,
            // or until released.
            s.holdUntilReleased(10s);
            return page("");
        });
        url_ = text(site.url("/"));
        click("smget");
        // Three memo lines are the root and both slow links, so both slow fetches have been found.
        QTRY_VERIFY_WITH_TIMEOUT(memoLines().size() == 3, kWait);
        QVERIFY(site.waitForRequests(3, 10s));
        click("stopsm");
        // Stop changes the status and frees the start button at once, while the held fetches are
        // still running.
        QCOMPARE(status(), QStringLiteral("    正在终止..."));
        QVERIFY(child<QPushButton>("smget")->isEnabled());
        // Releasing the server lets the held responses finish, so the crawl can end and report
        // completion.
        site.release();
        QVERIFY(waitIdle());
        QCOMPARE(status(), QStringLiteral("    完成!"));
        QVERIFY(!child<QPushButton>("stopsm")->isEnabled());
        // A stopped crawl still ends with the completion message.
        QVERIFY(shell_->asked.back().text.startsWith(QStringLiteral("Sitemap 提取完成!")));
    }

    void aRefusedStartLeavesThePageIdle() {
        // An empty address: the message, and nothing else.
        url_.clear();
        click("smget");
        expectMessage(QMessageBox::Information, QStringLiteral("请在信息描述中输入网址"));
        // An empty address produces only the message: no status text and no crawl.
        QVERIFY(status().isEmpty());
        // An address without a scheme: the crawler refuses it; the buttons are usable again.
        url_ = QStringLiteral("www.example.com");
        click("smget");
        expectMessage(QMessageBox::Information, QStringLiteral("Invalid Url : www.example.com"));
        QVERIFY(child<QPushButton>("smget")->isEnabled());
        QVERIFY(!child<QPushButton>("stopsm")->isEnabled());
        // A refused start leaves the memo empty.
        QVERIFY(memoLines() == QStringList{QString()});
    }

    void aSitemapThatCannotBeWrittenIsReported() {
        LoopbackServer site([](const ReceivedRequest&, LoopbackServer&) { return page("<a href=\"a.html\">a</a>"); });
        url_ = text(site.url("/"));
        // A folder where the file should go.
        QVERIFY(QDir().mkpath(work() + QStringLiteral("/sitemaps.xml/inside")));
        click("smget");
        QVERIFY(waitIdle());
        // Exactly one message may appear, and it is the warning; no success message follows it.
        QCOMPARE(shell_->asked.size(), std::size_t{1});
        QCOMPARE(shell_->asked[0].icon, QMessageBox::Warning);
        QVERIFY2(shell_->asked[0].text.startsWith(QStringLiteral("Sitemap 文件 ") + work() +
                                                  QStringLiteral("/sitemaps.xml 未能保存：")),
                 qPrintable(shell_->asked[0].text));
        // Anything longer than the fixed prefix shows that the failure reason was appended.
        QVERIFY(shell_->asked[0].text.size() > 40);  // the reason follows
        QVERIFY(!child<QPushButton>("openWorkFolder")->isEnabled());
        QCOMPARE(status(), QStringLiteral("    完成!"));
        // The page is usable again: a crawl into a writable folder works.
        shell_->folderAnswer = dir_->filePath(QStringLiteral("other"));
        QVERIFY(QDir().mkpath(shell_->folderAnswer));
        click("changeWorkFolder");
        QCOMPARE(child<QLineEdit>("workFolder")->text(), shell_->folderAnswer);
        QCOMPARE(QSettings(QStringLiteral("tarnolin"), QStringLiteral("pomwix"))
                     .value(QStringLiteral("workFolder"))
                     .toString(),
                 shell_->folderAnswer);
        click("smget");
        QVERIFY(waitIdle());
        QVERIFY(QFile::exists(shell_->folderAnswer + QStringLiteral("/sitemaps.xml")));
    }

    void theRobotsButtonWritesTheFile() {
        url_.clear();
        // With no address this click does nothing at all: no message and no file.
        click("makerobot");  // nothing without an address
        QVERIFY(shell_->asked.empty());
        QVERIFY(!QFile::exists(work() + QStringLiteral("/robots.txt")));

        url_ = QStringLiteral("http://www.example.com:8080/dir/page.html");
        click("makerobot");
        const QString path = work() + QStringLiteral("/robots.txt");
        expectMessage(QMessageBox::Information, QStringLiteral("robots.txt生成成功!\n文件自动保存为") + path);
        // The Sitemap line keeps the scheme, host and port but drops the path, and both lines end
        // in CRLF.
        QCOMPARE(text(readFile(path.toStdString()).value()),
                 QStringLiteral("User-agent: *\r\nSitemap: http://www.example.com:8080/sitemaps.xml\r\n"));
        // Making robots.txt also writes the key file into the work folder.
        QVERIFY(QFile::exists(work() + QLatin1Char('/') + keyFile()));
        QVERIFY(child<QPushButton>("openWorkFolder")->isEnabled());
    }

    void theLinksOpenTheirTargets() {
        url_ = QStringLiteral("http://www.example.com/");
        // Each of the four link widgets opens its target in click order. The two documents are
        // recorded with the "doc:" prefix.
        for (const char* name : {"Imagegg", "Image1", "Label1", "Label20"}) click(name);
        QCOMPARE(shell_->opened,
                 (QStringList{QStringLiteral("https://www.google.com/webmasters/sitemaps/login?hl=zh_CN"),
                              QStringLiteral("http://submit.search.yahoo.com/free/request"),
                              QStringLiteral("doc:sitemap.htm"), QStringLiteral("doc:yahoositemap.doc")}));
        QCOMPARE(child<QLabel>("Imagegg")->toolTip(), QStringLiteral("Google SiteMap登录入口"));
        QCOMPARE(child<QLabel>("Image1")->toolTip(), QStringLiteral("Yahoo! SiteMap登录入口"));
        QCOMPARE(child<QLabel>("Label1")->text(), QStringLiteral("SiteMap说明"));
        QCOMPARE(child<QLabel>("Label20")->text(), QStringLiteral("Yahoo SiteMap登录说明"));

        // With a ping host set, the submission picture opens its ping address.
        shell_->opened.clear();
        // The ping host is changed after the form was built, so the picture must read it at click
        // time.
        setSetting(QStringLiteral("pingHost"), QStringLiteral("ping.engine.test"));
        click("Image4");
        QCOMPARE(
            shell_->opened,
            QStringList{QStringLiteral("http://ping.engine.test/ping?sitemap=http://www.example.com/sitemaps.xml")});
        QVERIFY(shell_->asked.empty());
    }

    void thePictureSubmitsTheSitemapThroughIndexNow() {
        // One loopback server is the site (with its key file) and the endpoint.
        std::mutex mutex;
        std::string keyServed;
        std::atomic<bool> hold{false};
        LoopbackServer server([&](const ReceivedRequest& r, LoopbackServer& s) {
            if (r.target() == "/indexnow") {
                // Once hold is set, the endpoint holds its reply until release or 10 s, leaving a
                // submission in flight for the cancel button.
                if (hold) s.holdUntilReleased(10s);
                return httpResponse(202, "");
            }
            std::lock_guard lock(mutex);
            if (!keyServed.empty() && r.target() == "/" + keyServed + ".txt") return httpResponse(200, keyServed);
            return httpResponse(404, "");
        });
        url_ = text(server.url("/"));
        setSetting(QStringLiteral("indexNowEndpoint"), text(server.url("/indexnow")));
        // base has no trailing slash, and it is the prefix of both same-host sitemap entries.
        const std::string base = server.url("");
        // The sitemap holds two URLs on the server's host and one on another host whose path
        // merely contains base. Only the first two may be sent.
        QVERIFY(writeFileAtomic((work() + QStringLiteral("/sitemaps.xml")).toStdString(),
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset "
                                "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                                "<url><loc>" +
                                    base + "/</loc></url><url><loc>" + base +
                                    "/a.html</loc></url>"
                                    "<url><loc>http://elsewhere.test/" +
                                    base + "/</loc></url></urlset>")
                    .ok());

        // The key file is not on the site: said in plain words; answered No, nothing is sent.
        shell_->answers = {QMessageBox::Yes, QMessageBox::No};
        click("Image4");
        QTRY_COMPARE_WITH_TIMEOUT(shell_->asked.size(), std::size_t{2}, kWait);
        const QString confirm = shell_->asked[0].text;
        QCOMPARE(shell_->asked[0].icon, QMessageBox::Question);
        QVERIFY2(confirm.contains(QStringLiteral("主机 127.0.0.1 的 2 个网址发送到\n") + text(server.url("/indexnow"))),
                 qPrintable(confirm));
        // The URL on the other host is counted and listed as not sent.
        QVERIFY(confirm.contains(QStringLiteral("不属于此主机、不发送的网址 1 个：\nhttp://elsewhere.test/")));
        QVERIFY(confirm.contains(text(base) + QLatin1Char('/') + keyFile()));
        // The key file is already in the work folder, ready to be uploaded, even though the
        // submission was refused.
        QVERIFY(QFile::exists(work() + QLatin1Char('/') + keyFile()));  // ready for the upload
        QCOMPARE(shell_->asked[1].icon, QMessageBox::Warning);
        QVERIFY2(shell_->asked[1].text.startsWith(QStringLiteral("网站上没有密钥文件 ") + text(base) +
                                                  QLatin1Char('/') + keyFile() + QStringLiteral("（应答 404）")),
                 qPrintable(shell_->asked[1].text));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("    IndexNow 未发送"), kWait);
        // The only request the server saw is the key file check; no POST reached the endpoint.
        QCOMPARE(server.requestCount(), std::size_t{1});

        // With the key file uploaded: sent, and the answer shown.
        {
            std::lock_guard lock(mutex);
            // chopped(4) removes ".txt", so from now on the server serves the key at /<key>.txt.
            keyServed = keyFile().chopped(4).toStdString();
        }
        shell_->asked.clear();
        // The picture stays disabled until the previous submission has fully finished.
        QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("Image4")->isEnabled(), kWait);
        click("Image4");
        // The cancel button is shown only while a submission is running.
        QVERIFY(child<QPushButton>("cancelIndexNow")->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(shell_->asked.size(), std::size_t{2}, kWait);
        QCOMPARE(shell_->asked[1].icon, QMessageBox::Information);
        QCOMPARE(shell_->asked[1].text,
                 QStringLiteral("IndexNow 提交结果：\n第 1 次请求，2 个网址：202 已接受（密钥稍后核对）"));
        QCOMPARE(status(), QStringLiteral("    IndexNow 提交完成"));
        QVERIFY(!child<QPushButton>("cancelIndexNow")->isVisible());
        const auto posts = server.requests();
        QCOMPARE(posts.back().target(), std::string("/indexnow"));
        // The posted JSON carries the host, the key and only the two same-host URLs, in sitemap
        // order.
        QCOMPARE(text(posts.back().body), QStringLiteral("{\"host\":\"127.0.0.1\",\"key\":\"") + keyFile().chopped(4) +
                                              QStringLiteral("\",\"urlList\":[\"") + text(base) +
                                              QStringLiteral("/\",\"") + text(base) + QStringLiteral("/a.html\"]}"));

        // The cancel button ends a submission that waits for its answer.
        hold = true;
        shell_->asked.clear();
        QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>("Image4")->isEnabled(), kWait);
        const std::size_t before = server.requestCount();
        click("Image4");
        QVERIFY(QTest::qWaitFor([&] { return server.requestCount() >= before + 2; }, kWait));  // the key file, the post
        click("cancelIndexNow");
        // The two messages are the confirmation and then the result after the cancel.
        QTRY_COMPARE_WITH_TIMEOUT(shell_->asked.size(), std::size_t{2}, kWait);
        // Releasing the server frees the held request so the server is not left waiting out its 10
        // s.
        server.release();
        // A cancelled request counts as not accepted, so all 2 of the 2 URLs are reported as not
        // accepted.
        QCOMPARE(shell_->asked[1].text,
                 QStringLiteral("IndexNow 提交结果：\n第 1 次请求，2 个网址：已取消\n\n2 个网址中有 2 个未被接受。"));
        QCOMPARE(status(), QStringLiteral("    IndexNow 提交未完成"));
        QVERIFY(!child<QPushButton>("cancelIndexNow")->isVisible());
    }

    void renderToPng() {
        // A picture of the page for a person to look at: POMWIX_RENDER_DIR=folder.
        const QByteArray out = qgetenv("POMWIX_RENDER_DIR");
        // The picture is made only on request, so normal runs skip this test.
        if (out.isEmpty()) QSKIP("POMWIX_RENDER_DIR not set");
        url_ = QStringLiteral("http://www.example.com/");
        for (const char* a :
             {"http://www.example.com/", "http://www.example.com/a.html", "http://www.example.com/b.html"})
            child<QPlainTextEdit>("memo1")->appendPlainText(QString::fromLatin1(a));
        child<QStatusBar>("StatusBar1")->showMessage(QStringLiteral("    完成!"));
        form_->resize(680, 430);
        // The page is drawn offscreen, with sample memo lines and a status, into the folder named
        // by the variable.
        QVERIFY(form_->grab().save(QString::fromLocal8Bit(out) + QStringLiteral("/sitemap_form.png")));
    }

private:
    // The key file's name: "<key>.txt" of the key kept in the settings.
    QString keyFile() const {
        // The key is read from the same redirected settings the form uses, so its file name
        // matches what the form wrote.
        return QSettings(QStringLiteral("tarnolin"), QStringLiteral("pomwix"))
                   .value(QStringLiteral("indexNowKey"))
                   .toString() +
               QStringLiteral(".txt");
    }
    void expectMessage(QMessageBox::Icon icon, const QString& text) {
        // Only the most recent message is compared. The expected text is printed if no message was
        // shown at all.
        QVERIFY2(!shell_->asked.empty(), qPrintable(text));
        QCOMPARE(shell_->asked.back().icon, icon);
        QCOMPARE(shell_->asked.back().text, text);
    }
};

}  // namespace
}  // namespace pomwix::app

// The form is a widget, so this main creates a full QApplication rather than a GUI-less one.
QTEST_MAIN(pomwix::app::SitemapFormTest)
#include "sitemap_form_test.moc"
