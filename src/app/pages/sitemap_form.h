// The body of the page "direct" under its title strip: the sitemap tool (crawl the site, write
// sitemaps.xml), the robots.txt button, the link pictures and labels, and the submission of the
// sitemap's addresses (IndexNow, or the sitemap ping address when the user has set one).
//
// The rules live in SitemapSession; this form shows what the session reports and turns clicks into
// its commands. The site address is read at the moment of use from the profile page.
//
// Settings (organisation "tarnolin", application "pomwix"): "workFolder" (default the home folder),
// "pingHost" (empty: the picture submits through IndexNow), "indexNowKey" (made once),
// "indexNowEndpoint", "indexNowKeyLocation".
//
// GUI thread only. The session, the loop and the transport must outlive the form.
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/shell.h"
#include "session/sitemap_session.h"
#include "sitemap/index_now.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace pomwix::app {

class SitemapForm : public QWidget, private SitemapObserver {
    Q_OBJECT
public:
    // `siteAddress` returns the profile's `url` field as it stands.
    SitemapForm(Shell& shell, SitemapSession& session, EventLoop& loop, HttpTransport& transport,
                std::function<QString()> siteAddress, QWidget* parent = nullptr);
    ~SitemapForm() override;

    // The addresses the Google and Yahoo! pictures open (settings of the window).
    void setLinks(const QUrl& googleSitemap, const QUrl& yahooSubmit);

    // The work folder as set (the setting, else the home folder).
    QString workFolder() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Handlers of the controls.
    void smgetClick();
    void stopsmClick();
    void makerobotClick();
    void image4Click();
    void changeWorkFolder();
    void openWorkFolder();

    // SitemapObserver (called by the session on this thread).
    void crawlStarted() override;
    void statisticsChanged(const SitemapStatistics& statistics) override;
    void linkTaken(const std::string& address) override;
    void stopping() override;
    void crawlFinished(const SitemapOutcome& outcome) override;

    // IndexNow steps: confirm, check the key file, send, show the answers.
    void startIndexNow(const QString& url);
    void sendIndexNow();
    void indexNowFinished(const std::vector<IndexNowBatchResult>& results);
    void cancelIndexNow();
    void setIndexNowRunning(bool running);
    void dropIndexNowClient();
    QString indexNowKey(QSettings& settings);

    void applySettings();
    void flushMemo();
    void showFigures(const SitemapStatistics& s);
    void setStatus(const QString& text);
    void setIdle();
    // Writes the IndexNow key file beside the sitemap; returns a line for a message, empty when fine.
    QString writeKeyFile();
    void fileWritten();
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    Shell& shell_;
    SitemapSession& session_;
    EventLoop& loop_;
    HttpTransport& transport_;
    std::function<QString()> siteAddress_;
    Subscription subscription_;
    QUrl googleSitemap_;
    QUrl yahooSubmit_;

    QTabWidget* notebook_ = nullptr;
    QPushButton* smget_ = nullptr;
    QPushButton* stopsm_ = nullptr;
    QPushButton* makerobot_ = nullptr;
    QLineEdit* ttlinkcounts_ = nullptr;
    QWidget* upDown2_ = nullptr;
    QToolButton* upButton_ = nullptr;
    QToolButton* downButton_ = nullptr;
    QComboBox* moddate_ = nullptr;
    QCheckBox* respectRobots_ = nullptr;  // the crawl options beyond the plain crawl
    QCheckBox* skipNoindex_ = nullptr;
    QCheckBox* lastmod_ = nullptr;
    QPlainTextEdit* memo1_ = nullptr;
    QStatusBar* statusBar1_ = nullptr;
    QLabel* figures_ = nullptr;
    QLabel* imagegg_ = nullptr;
    QLabel* image1_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label20_ = nullptr;
    QLabel* image4_ = nullptr;
    QLineEdit* workFolderEdit_ = nullptr;
    QPushButton* changeFolder_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QPushButton* cancelIndexNow_ = nullptr;

    int linkLimit_ = kMinLinkLimit;
    QStringList pendingLinks_;  // taken addresses not yet shown in memo1 (flushed once per turn)
    bool flushScheduled_ = false;
    QElapsedTimer crawlClock_;

    // The IndexNow submission in progress.
    std::unique_ptr<IndexNowClient> indexNow_;
    bool indexNowRunning_ = false;
    IndexNowPlan indexNowPlan_;
    QString indexNowKey_;
    QString indexNowKeyLocation_;
};

}  // namespace pomwix::app
