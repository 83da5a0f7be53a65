// The main window: the black navigation column, the three pages in a stack, the main menu, and
// the window's life cycle (first show, close with confirmation, deferred close while busy,
// settings restore and save). Pages see the window only through Shell.
//
// GUI thread only. Long work never blocks here: a close asked while a run or a list load is busy
// is remembered and carried out when the session reports that busy has ended.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <memory>

#include "app/links.h"
#include "app/shell.h"
#include "platform/paths.h"
#include "profile/hidden_text.h"
#include "session/submission_session.h"

class QAction;
class QMenu;
class QStackedWidget;

namespace pomwix {
class SitemapSession;
}

namespace pomwix::app {

class AboutBox;
class OutlookButton;
class ProfilePage;
class SitemapPage;
class SubmitPage;

struct MainWindowOptions {
    std::filesystem::path settingsFile;                       // pomwix.ini in the configuration folder
    std::filesystem::path documentsDir = installedDataDir();  // help.htm, sitemap.htm, ...
    HiddenTextSettings hiddenTexts = HiddenTextSettings::defaults();
    Links links;                   // Links::defaults() when left empty
    Prompter* prompter = nullptr;  // required
    // The loop and the transport the sitemap page runs IndexNow on; with `sitemap`, both needed
    // for the page's body.
    EventLoop* loop = nullptr;
    HttpTransport* transport = nullptr;
    Opener* opener = nullptr;  // required
    // Why the submission tables could not be opened (the session is then null); shown once at
    // the first show, naming the file and the reason.
    QString sessionError;
};

class MainWindow : public QMainWindow, public Shell, private SubmissionObserver {
    Q_OBJECT
public:
    // `session` and `sitemap` may be null; they must outlive the window.
    MainWindow(SubmissionSession* session, SitemapSession* sitemap, MainWindowOptions options,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Shell
    bool busy() const override;
    CatalogId catalog() const override { return catalog_; }
    void showPage(Page page) override;
    void openDocument(const QString& fileName) override;
    void openAddress(const QUrl& url) override;
    Prompter& prompter() override { return *options_.prompter; }
    void showStatus(const QString& text) override;

    // The navigation commands (OutlookBtn1, OutlookBtn3; OutlookBtn5, 7, 8). Nothing while busy.
    void navigateTo(Page page);
    void chooseCatalog(CatalogId id);

    // A later copy of the program asked this one to show itself.
    void restoreFromOtherCopy();

    Page currentPage() const;
    bool closePending() const { return closePending_; }
    AboutBox* aboutBox() const { return about_; }
    ProfilePage* profilePage() const { return profilePage_; }
    SubmitPage* submitPage() const { return submitPage_; }
    SitemapPage* sitemapPage() const { return sitemapPage_; }
    const Links& links() const override { return options_.links; }

    // The window's size at start: 788 x 494 for the area below the menu.
    static constexpr int kClientWidth = 788;
    static constexpr int kClientHeight = 494;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildNavigation(QWidget* column);
    void buildMenu();
    void firstShow();
    void askToClose(QCloseEvent* event);
    void finishClose();
    void updateMenuStates();
    void showCommandResult(const CommandResult& result);

    // SubmissionObserver
    void controlsChanged() override;

    SubmissionSession* session_;
    SitemapSession* sitemap_;
    MainWindowOptions options_;
    Subscription subscription_;

    CatalogId catalog_ = CatalogId::Cn;
    bool profileLoaded_ = false;
    bool closePending_ = false;  // a close asked while busy, carried out when busy ends
    bool asking_ = false;        // the close confirmation is up
    bool closeAllowed_ = false;  // the close was confirmed: the next close event goes through

    QStackedWidget* pages_ = nullptr;
    ProfilePage* profilePage_ = nullptr;
    SubmitPage* submitPage_ = nullptr;
    SitemapPage* sitemapPage_ = nullptr;
    AboutBox* about_ = nullptr;
    QAction* n2_ = nullptr;
    QAction* n3_ = nullptr;
    QAction* n4_ = nullptr;
    QAction* n5_ = nullptr;
    QList<OutlookButton*> catalogButtons_;
};

}  // namespace pomwix::app
