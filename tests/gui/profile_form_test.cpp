// The profile page's body driven offscreen: byte limits while typing and pasting, counters, project
// files through a scripted prompter, the settings round trip, the address-change notice, the META
// generator address and the local META preview.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <fstream>

#include "app/dialogs/meta_dialog.h"
#include "platform/dbf_table.h"
#include "platform/event_loop.h"
#include "platform/http_transport.h"
#include "session/submission_session.h"
#include "submit/catalog.h"
#include "submit/target_record.h"
#include "support/loopback_server.h"
#include "support/manual_event_loop.h"
#include "support/run_process.h"
#include "app/pages/profile_form.h"
#include "app/shell.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "profile/project_file.h"

using namespace pomwix;
using namespace pomwix::app;

namespace {

// Builds a ProfileForm under a FakeShell whose ScriptedPrompter answers dialogs from queues. The
// tests drive its widgets by object name, using synthetic key events and clipboard pastes, and
// check both the widget text and the profile the form reports. gb converts a QString to the
// code-page bytes the profile stores and unwraps the result with value(), so expected values are
// compared in the same encoding. Before each test, init points QSettings at a temporary folder,
// clears the store and creates a fresh shell and form; cleanup destroys the form before the shell
// it references. Prompter queues must be filled before the call that opens a dialog, because an
// empty queue yields an empty file name or Ok.
std::string gb(const QString& text) { return utf8ToGbk(text.toStdString()).value(); }

// One recorded message-box request. The default-button argument is not kept, so tests can check
// only the icon, caption, text and buttons.
struct AskedMessage {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// Answers message boxes and file dialogs from queues and records what was asked.
class ScriptedPrompter : public Prompter {
public:
    // Records the request, then pops the next queued answer. With no answers queued it returns Ok,
    // so a test that queues nothing sees every question answered with Ok.
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) override {
        messages.push_back({icon, caption, text, buttons});
        if (answers.empty()) return QMessageBox::Ok;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Both file dialogs share the dialogs log and the files queue. An empty return stands for a
    // cancelled dialog, which the save and open paths are expected to treat as doing nothing.
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override {
        dialogs.push_back({caption, folder, filter});
        return nextFile();
    }
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override {
        dialogs.push_back({caption, folder, filter});
        return nextFile();
    }
    // Folder selection is answered with an empty string and is not logged.
    QString folderName(const QString&, const QString&) override { return {}; }

    // Pops the front of files, or returns an empty QString when none are left.
    QString nextFile() {
        if (files.empty()) return {};
        const QString f = files.front();
        files.pop_front();
        return f;
    }

    // Consumed front first, one answer per message call.
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> files;
    std::vector<AskedMessage> messages;
    std::vector<std::array<QString, 3>> dialogs;  // caption, folder, filter
};

// Shell stub that reports itself idle and on the Cn catalog. It records each page, document,
// address and status it is handed instead of acting on it.
class FakeShell : public Shell {
public:
    bool busy() const override { return false; }
    CatalogId catalog() const override { return CatalogId::Cn; }
    void showPage(Page page) override { pages.push_back(page); }
    void openDocument(const QString& fileName) override { documents.push_back(fileName); }
    void openAddress(const QUrl& url) override { addresses.push_back(url); }
    Prompter& prompter() override { return prompter_; }
    void showStatus(const QString& text) override { statuses.push_back(text); }

    // Held by value, so prompter() returns the same instance that tests fill and inspect through
    // shell_->prompter_.
    ScriptedPrompter prompter_;
    std::vector<Page> pages;
    std::vector<QString> documents;
    std::vector<QUrl> addresses;
    std::vector<QString> statuses;
};

}  // namespace

// QtTest runs each private slot as a test function, calling init before it and cleanup after it. A
// slot whose name ends in _data supplies the rows for the slot of the same name without that
// suffix.
class ProfileFormTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the settings paths set in initTestCase stay valid
    // through the last test.
    QTemporaryDir settingsDir_;
    std::unique_ptr<FakeShell> shell_;
    std::unique_ptr<ProfileForm> form_;

    // Widget lookups under the shared form_; an unknown name yields null.
    QLineEdit* line(const char* name) { return form_->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QPlainTextEdit* memo(const char* name) { return form_->findChild<QPlainTextEdit*>(QString::fromLatin1(name)); }
    QString counter(const char* name) {
        auto* label = form_->findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Bytes"));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Goes through the system clipboard and a real Ctrl+V key event, so the form sees an actual
    // paste rather than a setText call. The clipboard is left holding the text afterwards.
    void paste(QWidget* box, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
    // One key press per character, as a keyboard or an input method delivers it (QTest::keyClicks
    // takes ASCII only).
    void typeEvent(QWidget* box, const QString& text) {
        // A key code of 0 that carries only text, the way an input method commits a character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(box, &press);
    }
    void typeText(QWidget* box, const QString& text) {
        // Splits by code point, not by UTF-16 unit, so a character outside the basic plane arrives
        // as one event carrying both surrogates.
        for (char32_t cp : text.toUcs4()) typeEvent(box, QString::fromUcs4(&cp, 1));
    }

private Q_SLOTS:
    void initTestCase() {
        // Sends user-scope settings in both native and INI formats to the temporary folder, so
        // values the form writes land there.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
    }

    void init() {
        // Each test starts from an empty store, because metaButtonsOpenTheGeneratorAddressEncoded
        // writes a generator address into it.
        QSettings(QStringLiteral("tarnolin"), QStringLiteral("pomwix")).clear();
        shell_ = std::make_unique<FakeShell>();
        form_ = std::make_unique<ProfileForm>(*shell_, nullptr);
        form_->resize(680, 430);
        // Waited on until exposed, because the isVisible checks and focus-dependent key delivery
        // need a mapped window.
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        // Form first, since it holds a reference to the shell.
        form_.reset();
        shell_.reset();
    }

    void namesAndTextsOfThePage() {
        // Object names and captions are compared literally; every other test also finds its
        // widgets by these names.
        auto* notebook = form_->findChild<QTabWidget*>(QStringLiteral("TabbedNotebook2"));
        QVERIFY(notebook);
        QCOMPARE(notebook->count(), 1);
        QCOMPARE(notebook->tabText(0), QStringLiteral("　填写资料　"));
        const std::pair<const char*, QString> groups[] = {
            {"GroupBox8", QStringLiteral(" 英文通用信息( 请填英文或拼音 ) ")},
            {"GroupBox3", QStringLiteral(" 中文网站信息 ")},
            {"GroupBox14", QStringLiteral(" 英文网站信息 ")},
        };
        for (const auto& [name, caption] : groups) {
            auto* group = form_->findChild<QGroupBox*>(QString::fromLatin1(name));
            QVERIFY2(group, name);
            QCOMPARE(group->title(), caption);
        }
        for (const char* name :
             {"names", "firstname", "lastname", "email", "phone", "fax", "company", "address", "country", "stats",
              "city", "zip", "url", "urltitle", "k1", "engurl", "engurltitle", "engk1"})
            QVERIFY2(line(name) && line(name)->isVisible(), name);
        QVERIFY(memo("descript") && memo("engdescript"));
        auto* category = form_->findChild<QComboBox*>(QStringLiteral("category"));
        QVERIFY(category && category->isEditable());
        QStringList entries;
        for (int i = 0; i < category->count(); ++i) entries << category->itemText(i);
        QCOMPARE(entries,
                 QStringList({QStringLiteral("Business"), QStringLiteral("Computers"), QStringLiteral("Education"),
                              QStringLiteral("Entertainment"), QStringLiteral("Government"), QStringLiteral("Personal"),
                              QStringLiteral("Miscellaneous")}));
        QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("emailLabel"))->text(), QStringLiteral("E--mail"));
        QCOMPARE(form_->findChild<QLabel*>(QStringLiteral("statsLabel"))->text(), QStringLiteral("地　区"));
        QCOMPARE(line("url")->toolTip(), QStringLiteral("请在域名前加 http://www."));
        QCOMPARE(line("engurltitle")->toolTip(), QStringLiteral("网站名字或主题 一般不超过46个字符"));
        QCOMPARE(memo("descript")->toolTip(), QStringLiteral("网站说明 一句话介绍您的网站"));
        QCOMPARE(line("engk1")->toolTip(), QStringLiteral("输入每个关键字，用半角逗号分隔关键字"));
        const std::pair<const char*, QString> buttons[] = {{"getgbmeta", QStringLiteral("中文META标记自动生成")},
                                                           {"metam2", QStringLiteral("英文META标记自动生成")}};
        for (const auto& [name, caption] : buttons) {
            auto* button = form_->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            QCOMPARE(button->text(), caption);
            QCOMPARE(button->toolTip(), QStringLiteral("META标记自动生成"));
        }
        // Only the limited boxes have counters.
        QCOMPARE(counter("url"), QStringLiteral("0/50"));
        QCOMPARE(counter("descript"), QStringLiteral("0/200"));
        QCOMPARE(counter("engurl"), QStringLiteral("<none>"));
        QCOMPARE(counter("k1"), QStringLiteral("<none>"));
    }

    // Each row types the text key by key and gives the text that should remain and whether a
    // status message should be shown. Worked case: urltitle's 50-byte limit takes 25 Chinese
    // characters at two bytes each, so the 26th is dropped. engurltitle holds 49 ASCII bytes and
    // then refuses a two-byte character, which would need 51.
    void typingStopsAtTheByteLimit_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("noted");
        // Sixty bytes, ten over the 50-byte url limit shown by its counter.
        const QString a60(60, QLatin1Char('a'));
        QTest::newRow("ASCII in url") << "url" << a60 << QString(50, QLatin1Char('a')) << true;
        QTest::newRow("engurl has no limit") << "engurl" << a60 << a60 << false;
        QTest::newRow("Chinese in urltitle")
            << "urltitle" << QString(26, QChar(0x4E2D)) << QString(25, QChar(0x4E2D)) << true;
        QTest::newRow("split at the limit")
            << "engurltitle" << QString(49, QLatin1Char('x')) + QChar(0x4E2D) << QString(49, QLatin1Char('x')) << true;
        QTest::newRow("k1 has no limit") << "k1" << QString(30, QChar(0x4E2D)) << QString(30, QChar(0x4E2D)) << false;
    }
    void typingStopsAtTheByteLimit() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(bool, noted);
        // toLatin1 is enough because every field name in the data rows is ASCII.
        QLineEdit* box = line(field.toLatin1().constData());
        typeText(box, typed);
        QCOMPARE(box->text(), expected);
        const std::string member = field.toStdString();
        // fieldValue reads the member through kProfileFields, so the profile must hold the box's
        // text as code-page bytes.
        QCOMPARE(fieldValue(form_->profile(), member), gb(expected));
        // A status is expected only when a key was refused; the rows without a limit must leave
        // statuses empty.
        QCOMPARE(!shell_->statuses.empty(), noted);
    }

    void pastingCutsWithoutSplittingACharacter() {
        QLineEdit* url = line("url");
        // 48 bytes plus two two-byte characters makes 52. Only the first character fits, giving
        // 50/50.
        paste(url, QString(48, QLatin1Char('a')) + QStringLiteral("中文"));
        QCOMPARE(url->text(), QString(48, QLatin1Char('a')) + QStringLiteral("中"));
        QCOMPARE(counter("url"), QStringLiteral("50/50"));

        // One byte left: a pasted Chinese character does not fit and nothing is taken.
        QLineEdit* title = line("urltitle");
        title->setFocus();
        QTest::keyClicks(title, QString(49, QLatin1Char('t')));
        paste(title, QStringLiteral("中x"));
        QCOMPARE(title->text(), QString(49, QLatin1Char('t')));
        QCOMPARE(counter("urltitle"), QStringLiteral("49/50"));

        // Pasting into the middle keeps the text after the cursor.
        QLineEdit* eng = line("engurltitle");
        QTest::keyClicks(eng, QString(40, QLatin1Char('b')) + QStringLiteral("END"));
        eng->setCursorPosition(40);
        // The cursor sits after the 40 b's. With END the text is 43 bytes, leaving 7, so 0123456
        // goes in, 789 is cut and END is kept.
        paste(eng, QStringLiteral("0123456789"));
        QCOMPARE(eng->text(), QString(40, QLatin1Char('b')) + QStringLiteral("0123456END"));
        QCOMPARE(form_->profile().engurltitle, eng->text().toStdString());

        // Undo and a choice from the category list reach the profile as well.
        QTest::keyClick(eng, Qt::Key_Z, Qt::ControlModifier);
        // Undo changes the text without a typed character, so this checks that the profile follows
        // every text change.
        QCOMPARE(form_->profile().engurltitle, eng->text().toStdString());
        auto* category = form_->findChild<QComboBox*>(QStringLiteral("category"));
        // Index 2 is Education in the list checked by namesAndTextsOfThePage.
        category->setCurrentIndex(2);
        QCOMPARE(form_->profile().category, std::string("Education"));
    }

    void descriptionsCountLineBreaksAsTwoBytes() {
        QPlainTextEdit* box = memo("descript");
        // 98 Chinese characters (196 bytes) and a line break (2 bytes) leave 2 bytes: one more character.
        paste(box, QString(49, QChar(0x4E2D)) + QStringLiteral("\n") + QString(50, QChar(0x6587)));
        // 49 characters (98 bytes), a break (2) and 50 characters (100) total exactly 200, so the
        // whole paste is kept.
        QCOMPARE(box->toPlainText(), QString(49, QChar(0x4E2D)) + QStringLiteral("\n") + QString(50, QChar(0x6587)));
        QCOMPARE(counter("descript"), QStringLiteral("200/200"));
        QCOMPARE(form_->profile().descript.size(), 200u);
        // In the profile the break is stored as CR LF, right after the first 49 characters' 98
        // bytes.
        QCOMPARE(form_->profile().descript.substr(98, 2), std::string("\r\n"));
        // At 200/200 even Return is refused, because a break would cost two more bytes.
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(counter("descript"), QStringLiteral("200/200"));
        QCOMPARE(box->toPlainText().count(QLatin1Char('\n')), 1);
    }

    void charactersTheCodePageCannotHoldAreRefused() {
        // A character the code page cannot hold, built from UTF-8 bytes and delivered as a single
        // key event.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QLineEdit* name = line("names");
        QTest::keyClicks(name, QStringLiteral("Ann"));
        typeEvent(name, emoji);
        QCOMPARE(name->text(), QStringLiteral("Ann"));
        QCOMPARE(form_->profile().names, std::string("Ann"));
        QVERIFY(!shell_->statuses.empty());
        // The status message names the refused character.
        QVERIFY(shell_->statuses.back().contains(emoji));

        // A paste holding one is refused whole, in a limited box and in a description alike.
        shell_->statuses.clear();
        paste(line("urltitle"), QStringLiteral("ok ") + emoji + QStringLiteral(" ok"));
        QCOMPARE(line("urltitle")->text(), QString());
        paste(memo("engdescript"), QStringLiteral("line\n") + emoji);
        QCOMPARE(memo("engdescript")->toPlainText(), QString());
        // One status per refused paste.
        QCOMPARE(shell_->statuses.size(), 2u);
        // No question-mark substitute for the refused character reaches the profile.
        QVERIFY(form_->profile().urltitle.find('?') == std::string::npos);

        // The category's editor obeys the same rule.
        auto* category = form_->findChild<QComboBox*>(QStringLiteral("category"));
        // selectAll makes the typed text replace what the editable combo shows; the category
        // accepts free text as well as list entries.
        category->lineEdit()->selectAll();
        QTest::keyClicks(category->lineEdit(), QStringLiteral("Travel"));
        typeEvent(category->lineEdit(), emoji);
        QCOMPARE(form_->profile().category, std::string("Travel"));
    }

    void profileRoundTripAndCounters() {
        SiteProfile p;
        p.names = "Ann";
        p.url = std::string(60, 'u');  // a loaded address may exceed what typing allows
        p.urltitle = gb(QStringLiteral("示例网站"));
        p.descript = gb(QStringLiteral("第一行\r\n第二行"));
        p.category = "Travel";
        // The profile read back must equal what was set byte for byte, CR LF included, even though
        // the memo shows a bare newline.
        form_->setProfile(p);
        QCOMPARE(form_->profile(), p);
        QCOMPARE(memo("descript")->toPlainText(), QStringLiteral("第一行\n第二行"));
        // Four Chinese characters are 8 bytes. The description's six characters and one CR LF give
        // 12 + 2 = 14.
        QCOMPARE(counter("urltitle"), QStringLiteral("8/50"));
        QCOMPARE(counter("descript"), QStringLiteral("14/200"));
        QCOMPARE(counter("url"), QStringLiteral("60/50"));
        // Typing more into the over-long address is refused, deleting works.
        QLineEdit* url = line("url");
        url->setFocus();
        url->end(false);
        QTest::keyClicks(url, QStringLiteral("x"));
        QCOMPARE(url->text().size(), 60);
        QTest::keyClick(url, Qt::Key_Backspace);
        // Backspace removes one byte, and the profile follows even while the text is still over
        // the limit.
        QCOMPARE(form_->profile().url, std::string(59, 'u'));
    }

    void addressEditsAreAnnounced() {
        // siteAddressEdited is expected only for url and engurl changes, while profileEdited is
        // expected for every edit.
        QSignalSpy addresses(form_.get(), &ProfileForm::siteAddressEdited);
        QSignalSpy edits(form_.get(), &ProfileForm::profileEdited);
        QTest::keyClicks(line("urltitle"), QStringLiteral("t"));
        QCOMPARE(addresses.count(), 0);
        // One keystroke gives exactly one profileEdited.
        QCOMPARE(edits.count(), 1);
        QTest::keyClicks(line("url"), QStringLiteral("h"));
        QTest::keyClicks(line("engurl"), QStringLiteral("h"));
        QCOMPARE(addresses.count(), 2);
        // A profile with other addresses replaces them: announced once.
        SiteProfile p = form_->profile();
        p.engurl = "http://www.example.com/";
        form_->setProfile(p);
        QCOMPARE(addresses.count(), 3);
    }

    // With a real session: every edit reaches the session's profile, and an address edit withdraws
    // the resubmission of a finished run's failures.
    void editsReachTheSession() {
        using namespace std::chrono_literals;
        // Answers every request with 403, so the run's single target fails.
        test::LoopbackServer refusing{
            [](const test::ReceivedRequest&, test::LoopbackServer&) { return test::httpResponse(403, "no"); }};
        test::TempDir dir;
        // Builds one catalog row by column name; every other column stays an empty string.
        std::vector<std::string> values(catalogFields().size());
        for (std::size_t f = 0; f < catalogFields().size(); ++f) {
            const std::string& name = catalogFields()[f].name;
            if (name == "DVNAM") values[f] = "Refusing";
            if (name == "LOCAL") values[f] = "USA";
            // DVACT points the target at the loopback server's /add path.
            if (name == "DVACT") values[f] = substituteAddress(refusing.url("/add"));
            if (name == "METHOD") values[f] = "POST";
            if (name == "URL") values[f] = "u";
        }
        std::filesystem::create_directories(dir / "data");
        QVERIFY(DbfTable::write(dir / "data" / "eng-engine.dbf", catalogFields(), {values},
                                tableKeys(HiddenTextSettings::defaults()).targetKey));
        // The session and its transport share this loop, which runUntil drives later on.
        ManualEventLoop loop;
        HttpTransport transport{loop};
        auto opened =
            SubmissionSession::open(loop, transport, {.dataDir = dir / "data", .firstCatalog = CatalogId::Eng});
        QVERIFY2(opened, opened ? "" : opened.error().message.c_str());
        SubmissionSession& session = **opened;
        QVERIFY(session.loadCatalog(CatalogId::Eng).done());

        // Declared after opened, so it is destroyed before the session it points to.
        ProfileForm form(*shell_, &session);
        SiteProfile p;
        p.city = "Hangzhou";
        p.address = "1 West Lake Road";
        p.firstname = "Li";
        p.lastname = "Ming";
        p.url = "http://www.site.test/";
        p.urltitle = "Site";
        p.descript = "A site";
        p.engurl = "http://en.site.test/";
        p.engurltitle = "Site";
        form.setProfile(p);
        auto* engdescript = form.findChild<QPlainTextEdit*>(QStringLiteral("engdescript"));
        engdescript->setFocus();
        typeText(engdescript, QStringLiteral("A site"));
        // One typed box is enough for the session to hold the whole profile set above.
        QCOMPARE(session.profile(), form.profile());
        QCOMPARE(session.profile().engdescript, std::string("A site"));

        QVERIFY(session.start().done());
        // Waits up to ten seconds for the run to end; the single refused target gives one failure
        // and turns failresub on.
        QVERIFY(loop.runUntil([&] { return !session.busy() && !session.runActive(); }, 10s));
        QCOMPARE(session.counters().failed, 1);
        QVERIFY(session.controls().failresub);
        QLineEdit* engurl = form.findChild<QLineEdit*>(QStringLiteral("engurl"));
        // end(false) moves the cursor to the end without selecting, so the x is appended.
        engurl->end(false);
        typeText(engurl, QStringLiteral("x"));
        // Checked right after the keystroke, with no loop run in between.
        QVERIFY(!session.controls().failresub);
        QCOMPARE(session.profile().engurl, std::string("http://en.site.test/x"));
    }

    void runLockMakesEveryBoxReadOnly() {
        form_->setRunLocked(true);
        for (auto* box : form_->findChildren<QLineEdit*>()) {
            // The line edit inside the category combo is skipped; the combo is disabled as a whole
            // instead.
            if (box->parent() == form_->findChild<QComboBox*>(QStringLiteral("category"))) continue;
            QVERIFY2(box->isReadOnly(), qPrintable(box->objectName()));
        }
        QVERIFY(memo("descript")->isReadOnly() && memo("engdescript")->isReadOnly());
        QVERIFY(!form_->findChild<QComboBox*>(QStringLiteral("category"))->isEnabled());
        QTest::keyClicks(line("names"), QStringLiteral("x"));
        // Typing into a read-only box changes nothing in the profile.
        QCOMPARE(form_->profile().names, std::string());
        form_->setRunLocked(false);
        QVERIFY(!line("names")->isReadOnly());
        QVERIFY(form_->findChild<QComboBox*>(QStringLiteral("category"))->isEnabled());
    }

    void saveProjectAsksBeforeOverwriting() {
        QTemporaryDir dir;
        // Typed without an extension; the form is expected to add .pomwix, which gives file.
        const QString typed = dir.filePath(QStringLiteral("site"));
        const QString file = typed + QStringLiteral(".pomwix");
        QTest::keyClicks(line("names"), QStringLiteral("Ann"));

        shell_->prompter_.files = {typed};
        // No file exists yet, so no overwrite question may be asked.
        form_->saveProject();
        QCOMPARE(shell_->prompter_.dialogs.back()[0], QStringLiteral("Save Project"));
        QCOMPARE(shell_->prompter_.dialogs.back()[2], QStringLiteral("*.pomwix"));
        QVERIFY(shell_->prompter_.messages.empty());
        QCOMPARE(readProjectFile(file.toStdString())->names, std::string("Ann"));

        // The next dialog starts in the folder used last.
        QTest::keyClicks(line("names"), QStringLiteral(" Lee"));
        // No and Cancel both leave the file as first saved; only the Yes below overwrites it.
        for (auto answer : {QMessageBox::No, QMessageBox::Cancel}) {
            shell_->prompter_.files = {file};
            shell_->prompter_.answers = {answer};
            form_->saveProject();
            QCOMPARE(shell_->prompter_.dialogs.back()[1], dir.path());
            const AskedMessage& asked = shell_->prompter_.messages.back();
            QCOMPARE(asked.text, QStringLiteral("文件已存在，是否覆盖 %1").arg(file));
            // The question offers three buttons, and each answer is consumed from the answers
            // queue.
            QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            QCOMPARE(readProjectFile(file.toStdString())->names, std::string("Ann"));
        }
        shell_->prompter_.files = {file};
        shell_->prompter_.answers = {QMessageBox::Yes};
        form_->saveProject();
        QCOMPARE(readProjectFile(file.toStdString())->names, std::string("Ann Lee"));

        // Cancelling the dialog writes nothing and asks nothing.
        const auto asked = shell_->prompter_.messages.size();
        form_->saveProject();
        QCOMPARE(shell_->prompter_.messages.size(), asked);
    }

    void saveProjectReportsAWriteFailure() {
        QTemporaryDir dir;
        // The parent folder does not exist, so the write fails.
        const QString file = dir.filePath(QStringLiteral("missing-folder/site.pomwix"));
        shell_->prompter_.files = {file};
        form_->saveProject();
        QCOMPARE(shell_->prompter_.messages.size(), 1u);
        const AskedMessage& asked = shell_->prompter_.messages.back();
        QCOMPARE(asked.icon, QMessageBox::Warning);
        // The message must carry more than the prefix and the path, which means some reason text
        // follows.
        QVERIFY2(asked.text.startsWith(QStringLiteral("Unable to write to ")) && asked.text.contains(file) &&
                     asked.text.size() > QStringLiteral("Unable to write to ").size() + file.size(),
                 qPrintable(asked.text));
    }

    void openProjectLoadsWithTheCuts() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("site.pomwix"));
        // Thirty Chinese characters, 60 bytes, ten over the urltitle limit.
        const std::string title60 = gb(QString(30, QChar(0x4E2D)));
        // Code-page bytes with CR LF lines. List entries 1 and 3 become the description with no
        // empty line for the missing 2, and the non-numeric engCount leaves engdescript empty.
        std::string bytes = "[Data]\r\nSendername:=Ann\r\nurl:=" + std::string(60, 'u') + "\r\nurltitle:=" + title60 +
                            "\r\nCount:=3\r\nList:1=one\r\nList:3=three\r\nengCount:=abc\r\nengList:1=x\r\n";
        QVERIFY(writeFileAtomic(file.toStdString(), bytes).ok());
        QSignalSpy addresses(form_.get(), &ProfileForm::siteAddressEdited);

        shell_->prompter_.files = {file};
        form_->openProject();
        QCOMPARE(shell_->prompter_.dialogs.back()[0], QStringLiteral("Open Project"));
        const SiteProfile p = form_->profile();
        QCOMPARE(p.names, std::string("Ann"));
        QCOMPARE(p.url, std::string(60, 'u'));
        // url loads uncut at 60 bytes while urltitle is cut to 50 bytes, which is 25 characters.
        QCOMPARE(p.urltitle, title60.substr(0, 50));
        QCOMPARE(line("urltitle")->text(), QString(25, QChar(0x4E2D)));
        QCOMPARE(memo("descript")->toPlainText(), QStringLiteral("one\nthree"));
        QCOMPARE(p.engdescript, std::string());
        QVERIFY(addresses.count() >= 1);

        // A name without extension gets ".pomwix"; a file that does not exist empties every field.
        addresses.clear();
        shell_->prompter_.files = {dir.filePath(QStringLiteral("nothing"))};
        form_->openProject();
        // Every field is emptied, including url, which loadSettings would pre-fill, and no message
        // is shown.
        QCOMPARE(form_->profile(), SiteProfile{});
        QCOMPARE(line("url")->text(), QString());
        QCOMPARE(form_->findChild<QComboBox*>(QStringLiteral("category"))->currentText(), QString());
        QCOMPARE(addresses.count(), 1);
        QVERIFY(shell_->prompter_.messages.empty());

        // A file re-saved as UTF-8 is refused with the reason; the boxes keep their text.
        QTest::keyClicks(line("names"), QStringLiteral("Ann"));
        const QString utf8File = dir.filePath(QStringLiteral("utf8.pomwix"));
        QVERIFY(writeFileAtomic(utf8File.toStdString(), "[Data]\r\nurltitle:=\xE7\xA4\xBA\xE4\xBE\x8B\r\n").ok());
        shell_->prompter_.files = {utf8File};
        form_->openProject();
        // Exactly one message naming the encoding; the name typed before the attempt is kept.
        QCOMPARE(shell_->prompter_.messages.size(), 1u);
        QVERIFY(shell_->prompter_.messages.back().text.contains(QStringLiteral("UTF-8")));
        QCOMPARE(form_->profile().names, std::string("Ann"));
    }

    void settingsRoundTrip() {
        QTemporaryDir dir;
        const auto file = std::filesystem::path(dir.filePath(QStringLiteral("pomwix.ini")).toStdString());
        // First start: no file, every field empty, the addresses pre-filled, the category empty.
        QVERIFY(form_->loadSettings(file));
        SiteProfile expected;
        expected.url = "http://www.";
        expected.engurl = "http://www.";
        QCOMPARE(form_->profile(), expected);
        QCOMPARE(form_->findChild<QComboBox*>(QStringLiteral("category"))->currentText(), QString());

        // A description with an empty line between its two lines.
        paste(memo("descript"), QStringLiteral("一\n\n二"));
        QTest::keyClicks(line("city"), QStringLiteral("Hangzhou"));
        QVERIFY(form_->saveSettings(file));

        // A second form on the same shell reads back what the first one saved.
        ProfileForm again(*shell_, nullptr);
        QVERIFY(again.loadSettings(file));
        QCOMPARE(again.profile().city, std::string("Hangzhou"));
        // The empty line does not come back.
        QCOMPARE(again.profile().descript, gb(QStringLiteral("一\r\n二")));

        // A settings file that cannot be written is reported.
        QVERIFY(!form_->saveSettings(std::filesystem::path("/proc/pomwix-cannot-write/pomwix.ini")));
        QCOMPARE(shell_->prompter_.messages.size(), 1u);
    }

    void metaButtonsOpenTheGeneratorAddressEncoded() {
        SiteProfile p;
        p.urltitle = "ABC";
        p.k1 = "a,b";
        p.descript = "x y";
        // A code-page title with a space and an ampersand, to check that the generator parameters
        // are percent-encoded.
        p.engurltitle = gb(QStringLiteral("中文 & more"));
        p.engdescript = "line one\r\nline two";
        form_->setProfile(p);

        QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("getgbmeta")), Qt::LeftButton);
        QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("metam2")), Qt::LeftButton);
        QCOMPARE(shell_->addresses.size(), 2u);
        // The Chinese button sends urltitle, k1 and descript as tisid, kwsid and dssid; the comma
        // becomes %2C and spaces become %20.
        QCOMPARE(shell_->addresses[0].toEncoded(),
                 QByteArray("http://www.dravik.example/cgi-bin/rank.cgi?tisid=ABC&kwsid=a%2Cb&dssid=x%20y"));
        // The English button sends engurltitle and engdescript with an empty kwsid, because no
        // English keywords were set. The ampersand, spaces and CR LF are encoded.
        QVERIFY2(shell_->addresses[1].toEncoded().endsWith(
                     "?tisid=%E4%B8%AD%E6%96%87%20%26%20more&kwsid=&dssid=line%20one%0D%0Aline%20two"),
                 shell_->addresses[1].toEncoded().constData());

        // The base address is a setting.
        QSettings(QStringLiteral("tarnolin"), QStringLiteral("pomwix"))
            .setValue(ProfileForm::metaGeneratorKey(), QStringLiteral("http://127.0.0.1:9/cgi-bin/rank.cgi?tisid="));
        // The stored base already ends in tisid=, so the title follows it directly, then the other
        // two parameters.
        form_->openMetaGenerator(SiteLanguage::Chinese);
        QCOMPARE(shell_->addresses.back().toEncoded(),
                 QByteArray("http://127.0.0.1:9/cgi-bin/rank.cgi?tisid=ABC&kwsid=a%2Cb&dssid=x%20y"));
    }

    void metaPreviewShowsEscapedLines() {
        SiteProfile p;
        p.urltitle = gb(QStringLiteral("鱼 & 熊掌"));
        p.k1 = "a<b,\"c\"";
        p.descript = gb(QStringLiteral("它's\r\n第二行"));
        form_->setProfile(p);
        // The preview opens a MetaDialog that is a child of the form, found by its object name.
        QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("getgbmetaPreview")), Qt::LeftButton);
        auto* dialog = form_->findChild<MetaDialog*>(QStringLiteral("MetaDialog"));
        QVERIFY(dialog);
        // Polls, since the dialog may become visible only after the click returns.
        QTRY_VERIFY(dialog->isVisible());
        // The ampersand, less-than sign, double quotes and apostrophe become entities, and the
        // description's CR LF becomes a single space.
        const QString body = QStringLiteral(
            "<title>鱼 &amp; 熊掌</title>\n"
            "<meta name=\"keywords\" content=\"a&lt;b,&quot;c&quot;\">\n"
            "<meta name=\"description\" content=\"它&#39;s 第二行\">");
        QCOMPARE(dialog->text(), QStringLiteral("<meta charset=\"utf-8\">\n") + body);
        QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("metaGb2312")), Qt::LeftButton);
        // The gb2312 choice changes only the charset line.
        QCOMPARE(dialog->text(), QStringLiteral("<meta charset=\"gb2312\">\n") + body);
        QTest::mouseClick(dialog->findChild<QWidget*>(QStringLiteral("metaCopy")), Qt::LeftButton);
        // Copy puts the whole shown text on the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), dialog->text());
        dialog->close();
    }

private:
    // Finds the member by name in kProfileFields and reads it through a pointer to member. An
    // unknown name yields the <no field> marker, so the comparison fails instead of crashing.
    static std::string fieldValue(const SiteProfile& p, const std::string& name) {
        for (const auto& f : kProfileFields)
            if (f.name == name) return p.*(f.member);
        return "<no field>";
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every test slot.
QTEST_MAIN(ProfileFormTest)
#include "profile_form_test.moc"
