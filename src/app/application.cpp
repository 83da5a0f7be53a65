/*
 * Builds and runs the desktop program. runApplication goes in a fixed order: the single-instance
 * claim comes first, then the application setup, the splash, the submission and sitemap sessions
 * over one event loop and transport, the version marker, and then the main window built from
 * these. A session that fails to open does not end the program: its message is handed to the
 * window, which runs without a session. Problems with listening for other copies or writing the
 * marker go to the window's status line before it is shown.
 */
#include "app/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QSettings>

#include <cstdio>

#include "app/art.h"
#include "app/desktop.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/qt_event_loop.h"
#include "app/single_instance.h"
#include "app/splash_screen.h"
#include "platform/http_transport.h"
#include "platform/paths.h"
#include "profile/settings_file.h"
#include "session/sitemap_session.h"
#include "session/submission_session.h"

namespace pomwix::app {

QString applicationTitle() { return QStringLiteral("登录DravikV9.0版本"); }

QFont interfaceFont() {
    QFont font = QGuiApplication::font();
    QStringList families;
    // Each installed family is appended in this order, so the font falls back through them from
    // the first one found.
    for (const char* name : {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC", "Droid Sans Fallback"}) {
        const QString family = QLatin1String(name);
        if (QFontDatabase::hasFamily(family)) families << family;
    }
    // Otherwise the desktop's own choice for Chinese text.
    if (families.isEmpty()) families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    font.setFamilies(families);
    font.setPixelSize(12);
    return font;
}

void setUpApplication(QApplication& app) {
    app.setOrganizationName(settingsOrganization());
    app.setApplicationName(settingsApplication());
    app.setApplicationDisplayName(applicationTitle());
    app.setWindowIcon(artIcon(QStringLiteral("app.svg")));
    // Matches the window to its menu entry (Wayland compositors go by this name).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pomwix.pomwix"));
    app.setFont(interfaceFont());
}

int runApplication(int argc, char** argv) {
    // QApplication keeps a reference to argc, so argc must outlive it; here it is this function's
    // parameter, which does.
    QApplication app(argc, argv);

    // A later copy asks the first to show itself and ends: no splash, no table, no file.
    SingleInstance instance;
    if (!instance.claim()) return 0;

    setUpApplication(app);

    auto splash = std::make_unique<SplashScreen>();
    splash->show();
    // Paint the splash before the window is built (the loop does not run yet).
    app.processEvents();

    QtEventLoop loop;
    HttpTransport transport(loop);
    std::unique_ptr<SubmissionSession> session;
    QString sessionError;
    SubmissionSessionOptions sessionOptions;
    sessionOptions.dataDir = dataDir();
    // On failure `session` stays null and only the message is kept for the window.
    auto opened = SubmissionSession::open(loop, transport, std::move(sessionOptions));
    if (opened) {
        session = std::move(opened.value());
    } else {
        sessionError = QString::fromStdString(opened.error().message);
    }

    SitemapSession sitemap(loop, transport);

    QSettings settings;
    const bool markerWritten = updateVersionMarker(settings);

    DialogPrompter prompter;
    DesktopOpener opener;
    MainWindowOptions options;
    options.settingsFile =
        settingsFilePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    options.links = Links::load(settings, options.hiddenTexts);
    options.prompter = &prompter;
    options.opener = &opener;
    options.loop = &loop;
    options.transport = &transport;
    options.sessionError = sessionError;

    // The window takes pointers to the locals above; they are declared earlier, so they are
    // destroyed after it.
    MainWindow window(session.get(), &sitemap, std::move(options));
    // The prompter was handed over before the window existed; only now can its dialogs be centred
    // over it.
    prompter.setParent(&window);
    // A later copy's request raises this window.
    QObject::connect(&instance, &SingleInstance::restoreRequested, &window, &MainWindow::restoreFromOtherCopy);
    if (!instance.listenError().isEmpty()) {
        window.showStatus(QStringLiteral("无法监听其他副本的请求：%1").arg(instance.listenError()));
    }
    if (!markerWritten) {
        window.showStatus(QStringLiteral("无法写入版本标记：%1").arg(settings.fileName()));
    }

    // The splash is freed before the window shows, so the two are never up together.
    splash->close();
    splash.reset();
    window.show();
    return app.exec();
}

}  // namespace pomwix::app
