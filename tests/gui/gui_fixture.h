// Shared pieces of the window tests: a Prompter that answers from a script and records every
// question, an Opener that records what it was asked to open, and a small world of one window
// over a temporary data folder with loopback catalogues.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/qt_event_loop.h"
#include "app/shell.h"
#include "platform/http_transport.h"
#include "session/sitemap_session.h"
#include "profile/site_profile.h"
#include "session/submission_session.h"
#include "support/loopback_server.h"
#include "support/run_process.h"

namespace pomwix::gui_test {

struct Question {
    QMessageBox::Icon icon;
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
};

class ScriptedPrompter final : public app::Prompter {
public:
    // Answers given in order; once they run out every box gets `fallback`.
    std::deque<QMessageBox::StandardButton> answers;
    QMessageBox::StandardButton fallback = QMessageBox::No;
    std::vector<Question> asked;

    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) override {
        asked.push_back({icon, caption, text, buttons});
        if (answers.empty()) return buttons == QMessageBox::Ok ? QMessageBox::Ok : fallback;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return fileName; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return fileName; }
    QString folderName(const QString&, const QString&) override { return {}; }
    QString fileName;
};

class RecordingOpener final : public app::Opener {
public:
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
};

// A complete profile, as the profile check wants it.
SiteProfile completeProfile();

// One target record of a catalogue table.
struct Target {
    std::string name;
    std::string address;
};
// Writes a catalogue table `fileName` (cn-engine.dbf, ...) with the targets into `dataDir`.
void writeCatalog(const std::filesystem::path& dataDir, const std::string& fileName,
                  const std::vector<Target>& targets);

// A window over a temporary data folder whose Chinese catalogue has three loopback targets and
// whose English catalogue has two. The server answers 200 at once, or holds every request until
// `release` is set (at most a few seconds), so that a run stays busy as long as a test needs.
class World {
public:
    World();
    ~World();

    // Opens the session (when the tables open) and builds the window; does not show it.
    void build();
    app::MainWindow& window() { return *window_; }
    SubmissionSession* session() { return session_.get(); }

    test::TempDir dir;
    std::filesystem::path dataDir;
    std::filesystem::path settingsFile;
    std::filesystem::path documentsDir;
    std::atomic<bool> hold{false};
    std::atomic<bool> release{false};
    test::LoopbackServer server;
    ScriptedPrompter prompter;
    RecordingOpener opener;
    app::QtEventLoop loop;
    HttpTransport transport{loop};
    QString sessionError;

private:
    std::unique_ptr<SubmissionSession> session_;
    std::unique_ptr<SitemapSession> sitemap_;
    std::unique_ptr<app::MainWindow> window_;
};

template <class T = QWidget>
T* child(QWidget& parent, const char* name) {
    return parent.findChild<T*>(QLatin1String(name));
}

}  // namespace pomwix::gui_test
