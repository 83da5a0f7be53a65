// The main window driven as a user drives it, offscreen: start-up, navigation, the menu, the
// close with its confirmation (also while a run is busy), the settings file and the help commands.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <fstream>

#include "app/application.h"
#include "app/dialogs/about_box.h"
#include "app/links.h"
#include "app/pages/profile_page.h"
#include "app/pages/submit_page.h"
#include "gui_fixture.h"
#include "platform/codepage.h"
#include "profile/settings_file.h"
#include "submit/report.h"

using namespace pomwix;
using namespace pomwix::app;
using namespace pomwix::gui_test;

namespace {

// Caption and text of the close confirmation. closeQuestions matches both exactly, so any change
// to the window's wording has to be copied here.
const QString kCloseCaption = QStringLiteral("提醒");
const QString kCloseText = QStringLiteral("    是否要关闭登录Dravik?");

// Returns the object name of the page currently shown in the stack named "pomwix", such as
// profile, submit or direct.
QString pageName(MainWindow& w) {
    return w.findChild<QStackedWidget*>(QStringLiteral("pomwix"))->currentWidget()->objectName();
}

// Fails with the widget's name as the message when no button of that name exists, then clicks it
// with the left mouse button.
void click(QWidget& w, const char* name) {
    auto* button = child<QAbstractButton>(w, name);
    QVERIFY2(button != nullptr, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Finds a menu action by object name and returns nullptr when none has it; the menu test checks
// each name before using it.
QAction* action(QWidget& w, const char* name) { return w.findChild<QAction*>(QLatin1String(name)); }

// Counts only the recorded questions that are the close confirmation, so warnings do not count.
// For example, a close answered No followed by one answered Yes gives 2.
int closeQuestions(const ScriptedPrompter& p) {
    int n = 0;
    for (const auto& q : p.asked) n += (q.caption == kCloseCaption && q.text == kCloseText) ? 1 : 0;
    return n;
}

}  // namespace

// Every slot builds its own World, so no two tests share a data folder, a settings file or a
// server.
class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupRestoresProfileAndListsTheChineseCatalogue();
    void startupWithoutSettingsFillsTheAddresses();
    void tableThatCannotBeOpenedStillOpensTheWindow();
    void menuHasEveryItemWithItsStartState();
    void closeAskedNoKeepsEverythingYesSaves();
    void closeCompletesWhenTheSettingsCannotBeWritten();
    void closeWhileBusyWaitsAndAsksOnceWhenStopped();
    void navigationDoesNothingWhileBusy();
    void catalogueButtonsFollowTheSwitchRules();
    void helpCommandsOpenTheirTargets();
    void aboutBoxIsModalAndLinksToTheMaker();
    void everyInputAndButtonHasAnAccessibleName();
    void documentsAreInstalledAndTheReportsLinkReachesOne();
};

// The profile is saved to the settings file before build(). The window must restore it, the
// session must hold exactly what the page shows, the Chinese catalogue must be listed with its
// three rows, and no question may be asked.
void MainWindowTest::startupRestoresProfileAndListsTheChineseCatalogue() {
    World world;
    SiteProfile stored = completeProfile();
    stored.urltitle = utf8ToGbk("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十").value();  // 60 bytes
    QVERIFY(saveSettingsProfile(world.settingsFile, stored));
    world.build();
    MainWindow& w = world.window();
    w.show();

    QCOMPARE(pageName(w), QStringLiteral("profile"));
    QCOMPARE(w.catalog(), CatalogId::Cn);
    const SiteProfile shown = w.profilePage()->profile();
    QCOMPARE(shown.url, stored.url);
    // 60 bytes are stored and 50 come back.
    QCOMPARE(shown.urltitle.size(), std::size_t{50});  // cut as the settings file is read
    QCOMPARE(world.session()->profile(), shown);       // the session submits what the page shows
    QCOMPARE(world.session()->listedCatalog(), std::optional<CatalogId>(CatalogId::Cn));
    QCOMPARE(world.session()->rows().size(), std::size_t{3});
    QCOMPARE(world.session()->edit2(), std::string("3"));
    QCOMPARE(child<QLabel>(w, "Label36")->text(), SubmitPage::catalogTitle(CatalogId::Cn));
    QCOMPARE(child<QLabel>(w, "Label30")->text(), QStringLiteral("信息描述"));
    QVERIFY(world.prompter.asked.empty());
    QVERIFY(!w.windowTitle().isEmpty());
    QCOMPARE(w.font().pixelSize(), 12);
    QCOMPARE(w.font().families().value(0), QStringLiteral("WenQuanYi Micro Hei"));
    // A later copy's request brings a minimised window back.
    w.showMinimized();
    w.restoreFromOtherCopy();
    QVERIFY(!w.isMinimized());
    QVERIFY(w.isVisible());
    // The version marker is the start-up's business; the window writes no other file at start.
    QVERIFY(!std::filesystem::exists(world.dir / "data" / "report.htm"));
}

void MainWindowTest::startupWithoutSettingsFillsTheAddresses() {
    World world;
    world.build();
    world.window().show();
    const SiteProfile shown = world.window().profilePage()->profile();
    QCOMPARE(shown.url, std::string("http://www."));
    QCOMPARE(shown.engurl, std::string("http://www."));
    QCOMPARE(shown.names, std::string());
    QVERIFY(!std::filesystem::exists(world.settingsFile));  // nothing written before the close
}

// The Chinese table is overwritten with text that is no table, so opening fails and build() leaves
// the session null. The window still shows, with one warning that names the file, and the parts
// that need the tables are disabled.
void MainWindowTest::tableThatCannotBeOpenedStillOpensTheWindow() {
    World world;
    {
        std::ofstream out(world.dataDir / "cn-engine.dbf", std::ios::binary | std::ios::trunc);
        out << "this is no table";
    }
    world.build();
    QVERIFY(world.session() == nullptr);
    MainWindow& w = world.window();
    w.show();
    // QTRY_COMPARE waits on the event loop, because the warning may come after show() has
    // returned.
    QTRY_COMPARE(world.prompter.asked.size(), std::size_t{1});
    const Question& q = world.prompter.asked.front();
    QCOMPARE(q.icon, QMessageBox::Warning);
    QVERIFY2(q.text.contains(QStringLiteral("cn-engine.dbf")), qPrintable(q.text));
    QVERIFY(w.isVisible());
    QVERIFY(!w.submitPage()->isEnabled());
    QVERIFY(!child(w, "OutlookBtn5")->isEnabled());
    QVERIFY(!action(w, "N2")->isEnabled());
    // What does not need the tables still works.
    click(w, "OutlookBtn3");
    QCOMPARE(pageName(w), QStringLiteral("direct"));
    // OutlookBtn7 leaves the direct page in place, because the submission page is disabled.
    click(w, "OutlookBtn7");
    QCOMPARE(pageName(w), QStringLiteral("direct"));
}

// Each entry gives an action's object name, its text and whether it starts enabled; only N3, N4
// and N5 start disabled.
void MainWindowTest::menuHasEveryItemWithItsStartState() {
    World world;
    world.build();
    MainWindow& w = world.window();
    w.show();
    const struct {
        const char* name;
        const char* text;
        bool enabled;
    } items[] = {
        {"openprojectbut", "打开项目", true},
        {"saveprojectbut", "保存项目", true},
        {"Andmore1", "退出", true},
        {"N2", "登录", true},
        {"N3", "暂停", false},
        {"N4", "失败补救登录", false},
        {"N5", "停止", false},
        {"N10", "登录Dravik帮助", true},
        {"smn", "Sitemap生成与登录帮助", true},
        {"N9", "使用多代理帮助", true},
        {"N11", "登录Dravik常见问题", true},
        {"N12", "访问Dravik软件网站", true},
        {"n111", "技术支持", true},
        {"About1", "关于", true},
    };
    for (const auto& item : items) {
        QAction* a = action(w, item.name);
        QVERIFY2(a != nullptr, item.name);
        QCOMPARE(a->text(), QString::fromUtf8(item.text));
        QCOMPARE(a->isEnabled(), item.enabled);
    }
    // F10 reaches the menu from the keyboard.
    w.activateWindow();
    // The window must be active before F10 can reach it; the first menu opened is expected to read
    // 文件, and Escape closes it again.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F10);
    QTRY_VERIFY(w.menuBar()->activeAction() != nullptr);
    QCOMPARE(w.menuBar()->activeAction()->text(), QStringLiteral("文件"));
    QTest::keyClick(w.menuBar(), Qt::Key_Escape);
    // N2 shows the submission page.
    action(w, "N2")->trigger();
    QCOMPARE(pageName(w), QStringLiteral("submit"));
}

// The first close, answered No, leaves the window visible and writes no file. The second, by
// close() and answered Yes, hides the window and saves the typed profile to the settings file.
void MainWindowTest::closeAskedNoKeepsEverythingYesSaves() {
    World world;
    world.build();
    MainWindow& w = world.window();
    w.show();
    SiteProfile typed = completeProfile();
    w.profilePage()->showProfile(typed);

    world.prompter.answers = {QMessageBox::No};
    action(w, "Andmore1")->trigger();
    QCOMPARE(closeQuestions(world.prompter), 1);
    const Question& q = world.prompter.asked.back();
    // The confirmation offers Yes and No and shows no icon.
    QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(q.icon, QMessageBox::NoIcon);
    QVERIFY(w.isVisible());
    QVERIFY(!std::filesystem::exists(world.settingsFile));

    world.prompter.answers = {QMessageBox::Yes};
    QVERIFY(w.close());
    QCOMPARE(closeQuestions(world.prompter), 2);
    QVERIFY(!w.isVisible());
    auto saved = loadSettingsProfile(world.settingsFile);
    QVERIFY(saved);
    QCOMPARE(saved->url, typed.url);
    QCOMPARE(saved->descript, typed.descript);
}

// A file is placed where the settings folder should be, so saving must fail. The close still
// completes, and exactly two questions are asked: the confirmation, then a warning naming the
// settings file.
void MainWindowTest::closeCompletesWhenTheSettingsCannotBeWritten() {
    World world;
    // The settings file's folder is a file: nothing can be written there.
    std::filesystem::create_directories(world.settingsFile.parent_path().parent_path());
    { std::ofstream(world.settingsFile.parent_path()) << "x"; }
    world.build();
    MainWindow& w = world.window();
    w.show();
    world.prompter.answers = {QMessageBox::Yes};
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QCOMPARE(world.prompter.asked.size(), std::size_t{2});
    const Question& q = world.prompter.asked.back();
    QCOMPARE(q.icon, QMessageBox::Warning);
    QVERIFY2(q.text.contains(QString::fromStdString(world.settingsFile.string())), qPrintable(q.text));
}

// hold makes the server keep the first request, so the run stays busy. While it is busy, close()
// returns false and records a pending close without asking anything.
void MainWindowTest::closeWhileBusyWaitsAndAsksOnceWhenStopped() {
    World world;
    world.hold = true;
    world.build();
    MainWindow& w = world.window();
    w.show();
    w.profilePage()->showProfile(completeProfile());
    QVERIFY(world.session()->start().done());
    QVERIFY(w.busy());

    // Two close requests while busy: nothing asked, the window stays and keeps working.
    QVERIFY(!w.close());
    QVERIFY(!w.close());
    QVERIFY(w.closePending());
    QCOMPARE(closeQuestions(world.prompter), 0);
    QVERIFY(w.isVisible());
    // A request reaching the server shows that the run is under way while the close waits.
    QVERIFY(QTest::qWaitFor([&] { return world.server.requestCount() >= 1; }, 5000));
    QCOMPARE(closeQuestions(world.prompter), 0);

    // The run is stopped: the close goes on with one confirmation.
    world.prompter.answers = {QMessageBox::Yes};
    // Stopping the run lets the pending close go on by itself; it asks once, the Yes answer is
    // given, and the settings file is written.
    const CommandResult stopped = world.session()->stop();
    QVERIFY(stopped.done());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
    QCOMPARE(closeQuestions(world.prompter), 1);
    QVERIFY(std::filesystem::exists(world.settingsFile));
}

// While a run is busy, no navigation button leaves the submission page, and N2 keeps the Chinese
// catalogue listed. The menu and the profile boxes follow the run's state.
void MainWindowTest::navigationDoesNothingWhileBusy() {
    World world;
    world.hold = true;
    world.build();
    MainWindow& w = world.window();
    w.show();
    w.profilePage()->showProfile(completeProfile());
    w.showPage(Page::Submit);
    QVERIFY(world.session()->start().done());
    QVERIFY(w.busy());
    for (const char* name : {"OutlookBtn1", "OutlookBtn3", "OutlookBtn5", "OutlookBtn7", "OutlookBtn8"}) {
        click(w, name);
        QCOMPARE(pageName(w), QStringLiteral("submit"));
    }
    action(w, "N2")->trigger();
    QCOMPARE(w.catalog(), CatalogId::Cn);
    QCOMPARE(world.session()->listedCatalog(), std::optional<CatalogId>(CatalogId::Cn));
    QVERIFY(action(w, "N5")->isEnabled());  // the menu follows the run's buttons
    QVERIFY(action(w, "N3")->isEnabled());
    QVERIFY(!action(w, "openprojectbut")->isEnabled());
    // The profile's boxes are read-only and its category list disabled while the run goes on.
    QVERIFY(child<QLineEdit>(w, "url")->isReadOnly());
    QVERIFY(!child<QComboBox>(w, "category")->isEnabled());
    // The menu's stop acts as the page's stop button.
    action(w, "N5")->trigger();
    world.release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!w.busy(), 5000);
    QVERIFY(!action(w, "N5")->isEnabled());
    QVERIFY(!child<QLineEdit>(w, "url")->isReadOnly());
    click(w, "OutlookBtn1");
    QCOMPARE(pageName(w), QStringLiteral("profile"));
}

// Without hold, the server answers at once and the run ends with three successes. edit1Exit("2")
// returns no value, so Edit1 takes 2.
void MainWindowTest::catalogueButtonsFollowTheSwitchRules() {
    World world;
    world.build();
    MainWindow& w = world.window();
    w.show();
    w.profilePage()->showProfile(completeProfile());
    SubmissionSession& s = *world.session();
    QVERIFY(s.start().done());
    QTRY_VERIFY_WITH_TIMEOUT(!s.busy() && !s.runActive(), 5000);
    QCOMPARE(s.counters().success, 3);
    QVERIFY(!s.edit1Exit("2").has_value());
    QCOMPARE(s.edit1(), std::string("2"));

    // The catalogue already listed: the page and the title, nothing else.
    child<QLabel>(w, "Label36")->setText(QStringLiteral("x"));
    click(w, "OutlookBtn5");
    QCOMPARE(pageName(w), QStringLiteral("submit"));
    QCOMPARE(child<QLabel>(w, "Label36")->text(), SubmitPage::catalogTitle(CatalogId::Cn));
    QCOMPARE(w.catalog(), CatalogId::Cn);
    QCOMPARE(s.edit1(), std::string("2"));
    QCOMPARE(s.counters().success, 3);

    // Another catalogue: Edit1, counters and bars reset, the list reloaded.
    click(w, "OutlookBtn7");
    QCOMPARE(w.catalog(), CatalogId::Eng);
    QCOMPARE(child<QLabel>(w, "Label36")->text(), SubmitPage::catalogTitle(CatalogId::Eng));
    QCOMPARE(s.listedCatalog(), std::optional<CatalogId>(CatalogId::Eng));
    QCOMPARE(s.rows().size(), std::size_t{2});
    QCOMPARE(s.edit1(), std::string("1"));
    QCOMPARE(s.counters().success, 0);
    QCOMPARE(s.counters().successbar.position, 0);

    click(w, "OutlookBtn8");
    QCOMPARE(child<QLabel>(w, "Label36")->text(), SubmitPage::catalogTitle(CatalogId::Ffa));
    QCOMPARE(s.listedCatalog(), std::optional<CatalogId>(CatalogId::Ffa));
}

// Each help item must open exactly one target: the three help documents in documentsDir, or one of
// the three web links. The opened list is cleared before each trigger, so the count is per item.
void MainWindowTest::helpCommandsOpenTheirTargets() {
    World world;
    world.build();
    MainWindow& w = world.window();
    w.show();
    const Links& links = w.links();
    const struct {
        const char* item;
        QUrl target;
    } cases[] = {
        {"N10", QUrl::fromLocalFile(QString::fromStdString((world.documentsDir / "help.htm").string()))},
        {"smn", QUrl::fromLocalFile(QString::fromStdString((world.documentsDir / "sitemap.htm").string()))},
        {"N9", QUrl::fromLocalFile(QString::fromStdString((world.documentsDir / "proxy.htm").string()))},
        {"N11", links.faq},
        {"N12", links.makerSite},
        {"n111", links.support},
    };
    for (const auto& c : cases) {
        world.opener.opened.clear();
        action(w, c.item)->trigger();
        QCOMPARE(world.opener.opened.size(), std::size_t{1});
        QCOMPARE(world.opener.opened.front(), c.target);
    }
    // The documents are absent from this folder: the desktop reports that, not the program.
    QVERIFY(world.prompter.asked.empty());
    // The FAQ link is expected to end in /pomwix/faq.htm; the maker site needs a host, and the
    // support link must differ from it.
    QCOMPARE(links.faq.path(), QStringLiteral("/pomwix/faq.htm"));
    QVERIFY(links.makerSite.isValid() && !links.makerSite.host().isEmpty());
    QVERIFY(links.support.isValid() && links.support != links.makerSite);
}

// The about box must be the active modal widget at its fixed size of 490 by 296. Clicking the
// image and clicking Label3 each open one link, the last being the maker site, and OKBtn accepts
// the dialog.
void MainWindowTest::aboutBoxIsModalAndLinksToTheMaker() {
    World world;
    world.build();
    MainWindow& w = world.window();
    w.show();
    action(w, "About1")->trigger();
    AboutBox* about = w.aboutBox();
    QVERIFY(about->isVisible());
    QVERIFY(about->isModal());
    QCOMPARE(QApplication::activeModalWidget(), about);
    QCOMPARE(about->size(), QSize(490, 296));
    QCOMPARE(about->windowTitle(), QStringLiteral("关于登录Dravik"));
    QCOMPARE(child<QLabel>(*about, "Label1")->text(), QStringLiteral("登录Dravik V9.0"));
    QTest::mouseClick(child<QLabel>(*about, "Image1"), Qt::LeftButton);
    QTest::mouseClick(child<QLabel>(*about, "Label3"), Qt::LeftButton);
    QCOMPARE(world.opener.opened.size(), std::size_t{2});
    QCOMPARE(world.opener.opened.back(), w.links().makerSite);
    click(*about, "OKBtn");
    QVERIFY(!about->isVisible());
    QCOMPARE(about->result(), int(QDialog::Accepted));
}

namespace {

// Walks the accessibility tree depth first, stopping below depth 40. It reports every visible
// control with one of the listed input roles whose name is blank and which has no Label relation
// with a non-blank name. Each entry reads "objectName (ClassName)", with "?" when no object is
// behind the interface.
void collectUnnamed(QAccessibleInterface* iface, QStringList& unnamed, int depth = 0) {
    if (iface == nullptr || depth > 40) return;
    static const QList<QAccessible::Role> inputs = {
        QAccessible::PushButton, QAccessible::CheckBox,   QAccessible::RadioButton, QAccessible::EditableText,
        QAccessible::SpinBox,    QAccessible::ComboBox,   QAccessible::Slider,      QAccessible::ButtonMenu,
        QAccessible::List,       QAccessible::Table,      QAccessible::Tree,        QAccessible::PageTab,
        QAccessible::MenuItem,   QAccessible::ProgressBar};
    const QAccessible::State state = iface->state();
    // Invisible controls are skipped, which is why each page is shown in turn before it is walked.
    if (inputs.contains(iface->role()) && !state.invisible && iface->text(QAccessible::Name).trimmed().isEmpty()) {
        bool labelled = false;
        for (const auto& rel : iface->relations(QAccessible::Label)) {
            labelled = labelled || !rel.first->text(QAccessible::Name).trimmed().isEmpty();
        }
        if (!labelled) {
            QObject* o = iface->object();
            unnamed << QStringLiteral("%1 (%2)").arg(o ? o->objectName() : QStringLiteral("?"),
                                                     o ? QLatin1String(o->metaObject()->className()) : QString());
        }
    }
    for (int i = 0; i < iface->childCount(); ++i) collectUnnamed(iface->child(i), unnamed, depth + 1);
}

}  // namespace

void MainWindowTest::everyInputAndButtonHasAnAccessibleName() {
    World world;
    world.build();
    MainWindow& w = world.window();
    w.show();
    // Only the current page of the stack is visible, so each of the three pages is shown and
    // walked on its own.
    for (Page page : {Page::Profile, Page::Submit, Page::Direct}) {
        w.showPage(page);
        QStringList unnamed;
        collectUnnamed(QAccessible::queryAccessibleInterface(&w), unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }
    // The keyboard walks the navigation column top to bottom.
    QWidget* next = child(w, "OutlookBtn1");
    for (const char* name : {"OutlookBtn3", "OutlookBtn5", "OutlookBtn7", "OutlookBtn8"}) {
        // Widgets that take no focus are passed over; the next focusable ones must be the
        // navigation buttons in order 3, 5, 7, 8.
        next = next->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
        QCOMPARE(next->objectName(), QLatin1String(name));
    }
    QStringList unnamed;
    // The about box is shown first, so that its controls are not skipped as invisible.
    w.aboutBox()->show();
    collectUnnamed(QAccessible::queryAccessibleInterface(w.aboutBox()), unnamed);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

// Each installed document must exist and hold more than 1000 bytes. placeReportPicture must put
// proxy.htm and the banner picture into the report's folder.
void MainWindowTest::documentsAreInstalledAndTheReportsLinkReachesOne() {
    const std::filesystem::path installed = installedDataDir();
    for (const char* doc : {"help.htm", "sitemap.htm", "proxy.htm", "yahoositemap.doc"}) {
        QVERIFY2(std::filesystem::file_size(installed / doc) > 1000, doc);
    }
    // The report links to proxy.htm beside itself: it is placed there with the banner.
    test::TempDir reportDir;
    QVERIFY(placeReportPicture(reportDir.path(), installed));
    QVERIFY(std::filesystem::exists(reportDir / "proxy.htm"));
    QVERIFY(std::filesystem::exists(reportDir / "pomwix.gif"));
}

int main(int argc, char** argv) {
    // The application's own settings go to a folder of this run.
    pomwix::test::TempDir config;
    // XDG_CONFIG_HOME is pointed at a folder of this run before the application object is created
    // and set up, so the program's own settings stay out of the user's configuration.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
    QApplication app(argc, argv);
    pomwix::app::setUpApplication(app);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
