// Renders each page of the main window, the about box and the splash to PNG files, offscreen, for
// the README and for looking at the layout. Usage: pomwix-screenshots OUTPUT_FOLDER
// The data folder is a fresh temporary one seeded from the build's catalogues; the profile comes
// from an empty settings file in that folder.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

#include "app/application.h"
#include "app/dialogs/about_box.h"
#include "app/main_window.h"
#include "app/qt_event_loop.h"
#include "app/splash_screen.h"
#include "platform/http_transport.h"
#include "session/sitemap_session.h"
#include "session/submission_session.h"

namespace {

using namespace pomwix;
using namespace pomwix::app;

// Answers every message box with No after printing its caption and text on stderr, and every file
// dialog as cancelled, so nothing modal stops the offscreen run.
class SilentPrompter final : public Prompter {
public:
    QMessageBox::StandardButton message(QMessageBox::Icon, const QString& caption, const QString& text,
                                        QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
        std::fprintf(stderr, "message: %s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        return QMessageBox::No;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
};

// Reports success without opening anything.
class NoOpener final : public Opener {
public:
    bool open(const QUrl&) override { return true; }
};

// Renders the widget as it stands into name inside out; prints the path on success, or the reason
// on stderr and returns false.
bool save(QWidget& widget, const QDir& out, const QString& name) {
    const QString path = out.filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        return false;
    }
    std::printf("%s\n", path.toUtf8().constData());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, since the platform plugin is chosen then; the run
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication(app);
    // Exit codes: 2 for bad usage, 1 for a failed setup or any unwritten image, 0 when every image
    // was written.
    if (argc < 2) {
        std::fprintf(stderr, "usage: pomwix-screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder and any missing parents; an existing folder also passes.
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // QTemporaryDir deletes its folder when main returns, so the data and settings never outlive
    // the run.
    QTemporaryDir work;
    QtEventLoop loop;
    HttpTransport transport(loop);
    SubmissionSessionOptions sessionOptions;
    sessionOptions.dataDir = QDir(work.path()).filePath(QStringLiteral("data")).toStdString();
    auto session = SubmissionSession::open(loop, transport, sessionOptions);
    // open returns a result that holds either the session or an error with a message.
    if (!session) {
        std::fprintf(stderr, "session: %s\n", session.error().message.c_str());
        return 1;
    }
    SilentPrompter prompter;
    NoOpener opener;
    MainWindowOptions options;
    options.settingsFile = QDir(work.path()).filePath(QStringLiteral("pomwix.ini")).toStdString();
    options.prompter = &prompter;
    options.opener = &opener;
    options.loop = &loop;
    options.transport = &transport;
    SitemapSession sitemap(loop, transport);
    // The window receives the session's raw pointer; session, sitemap, prompter and opener are
    // locals that outlive it because they are declared before it.
    MainWindow window(session->get(), &sitemap, options);
    window.show();
    // Lets the shown window lay out and paint before the first grab.
    app.processEvents();

    bool ok = true;
    const struct {
        Page page;
        const char* file;
    } pages[] = {
        {Page::Profile, "page-profile.png"}, {Page::Submit, "page-submit.png"}, {Page::Direct, "page-direct.png"}};
    for (const auto& p : pages) {
        window.showPage(p.page);
        app.processEvents();
        // save comes first so it runs even after an earlier failure; with ok first, the && would
        // skip every later image once one failed.
        ok = save(window, out, QLatin1String(p.file)) && ok;
    }
    window.aboutBox()->show();
    app.processEvents();
    // The about box is grabbed on its own, then hidden so it does not cover later windows.
    ok = save(*window.aboutBox(), out, QStringLiteral("about.png")) && ok;
    window.aboutBox()->hide();

    SplashScreen splash;
    splash.show();
    app.processEvents();
    ok = save(splash, out, QStringLiteral("splash.png")) && ok;
    return ok ? 0 : 1;
}
