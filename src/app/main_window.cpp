#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/art.h"
#include "app/code_page_text.h"
#include "app/dialogs/about_box.h"
#include "app/pages/profile_form.h"
#include "app/pages/profile_page.h"
#include "app/pages/sitemap_page.h"
#include "app/pages/submit_form.h"
#include "app/pages/submit_page.h"
#include "app/widgets/outlook_button.h"
#include "platform/codepage.h"

namespace pomwix::app {
namespace {

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QString errorText(const Error& error) { return QString::fromStdString(error.message); }

constexpr int kColumnWidth = 96;

}  // namespace

MainWindow::MainWindow(SubmissionSession* session, SitemapSession* sitemap, MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), session_(session), sitemap_(sitemap), options_(std::move(options)) {
    Q_ASSERT(options_.prompter != nullptr && options_.opener != nullptr);
    if (options_.links.makerSite.isEmpty()) options_.links = Links::defaults(options_.hiddenTexts);
    setObjectName(QStringLiteral("KVRform"));
    // The caption is kept enciphered and read at start.
    const QString caption = textFromGbk(DecodeHiddenText(options_.hiddenTexts.caption, options_.hiddenTexts.keyPhrase));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("登录Dravik") : caption);
    setWindowIcon(artIcon(QStringLiteral("app.svg")));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralArea"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QWidget(central);
    column->setObjectName(QStringLiteral("Panel2"));
    column->setAutoFillBackground(true);
    QPalette black = column->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    black.setColor(QPalette::ButtonText, Qt::white);
    column->setPalette(black);
    column->setFixedWidth(kColumnWidth);
    row->addWidget(column);

    pages_ = new QStackedWidget(central);
    pages_->setObjectName(QStringLiteral("pomwix"));
    profilePage_ = new ProfilePage(*this, session_, pages_);
    submitPage_ = new SubmitPage(*this, session_, pages_);
    // The crawl starts from the profile's Chinese site address as the page shows it then.
    sitemapPage_ = new SitemapPage(
        *this, sitemap_, options_.loop, options_.transport, [this] { return textFromGbk(profilePage_->profile().url); },
        pages_);
    pages_->addWidget(profilePage_);
    pages_->addWidget(submitPage_);
    pages_->addWidget(sitemapPage_);
    pages_->setCurrentWidget(profilePage_);
    row->addWidget(pages_, 1);
    setCentralWidget(central);

    buildNavigation(column);
    buildMenu();
    // The status line appears only while it has something to say, so the column and the pages
    // keep the whole height otherwise.
    statusBar()->setObjectName(QStringLiteral("windowStatus"));
    statusBar()->hide();
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
        if (text.isEmpty()) statusBar()->hide();
    });

    about_ = new AboutBox(*options_.opener, options_.links.makerSite, this);

    if (session_ == nullptr) {
        // The tables could not be opened: what needs them stays off; the profile and the
        // sitemap tools still work.
        submitPage_->setEnabled(false);
        for (auto* b : catalogButtons_) b->setEnabled(false);
    } else {
        subscription_ = session_->subscribe(*this);
    }
    updateMenuStates();

    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildNavigation(QWidget* column) {
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 0, 4, 8);
    layout->setSpacing(6);

    auto* frame = new QFrame(column);
    frame->setObjectName(QStringLiteral("GroupBox12"));
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    frame->setFixedHeight(10);
    layout->addWidget(frame);

    struct Nav {
        const char* name;
        QString caption;
        const char* icon;
        std::function<void()> command;
        bool catalogue;
    };
    const std::vector<Nav> nav = {
        {"OutlookBtn1", QStringLiteral("网站信息描述"), "nav-profile.svg", [this] { navigateTo(Page::Profile); },
         false},
        {"OutlookBtn3", QStringLiteral("SiteMap生成"), "nav-sitemap.svg", [this] { navigateTo(Page::Direct); }, false},
        {"OutlookBtn5", QStringLiteral("登录中文引擎"), "nav-cn.svg", [this] { chooseCatalog(CatalogId::Cn); }, true},
        {"OutlookBtn7", QStringLiteral("登录英文引擎"), "nav-eng.svg", [this] { chooseCatalog(CatalogId::Eng); }, true},
        {"OutlookBtn8", QStringLiteral("优化网站排名"), "nav-ffa.svg", [this] { chooseCatalog(CatalogId::Ffa); }, true},
    };
    int index = 1;
    for (const auto& n : nav) {
        auto* button = new OutlookButton(column);
        button->setObjectName(QLatin1String(n.name));
        button->setStyle(OutlookButton::Style::None);
        button->setPicture(artPixmap(QLatin1String(n.icon), QSize(32, 32), devicePixelRatioF()));
        button->setCaption(n.caption);
        button->setPalette(column->palette());
        button->setMinimumSize(kColumnWidth - 8, 64);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Alt+1 .. Alt+5 reach the five buttons from anywhere in the window.
        button->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_0 + index)));
        button->setToolTip(QStringLiteral("%1 (Alt+%2)").arg(n.caption).arg(index));
        connect(button, &QAbstractButton::clicked, this, n.command);
        layout->addWidget(button);
        if (n.catalogue) catalogButtons_.append(button);
        ++index;
    }
    layout->addStretch(1);
}

void MainWindow::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    auto add = [this](QMenu* menu, const char* name, const QString& text, auto command, const QKeySequence& keys = {}) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        if (!keys.isEmpty()) action->setShortcut(keys);
        connect(action, &QAction::triggered, this, command);
        return action;
    };

    QMenu* file = bar->addMenu(QStringLiteral("文件"));
    file->setObjectName(QStringLiteral("fileMenu"));
    add(
        file, "openprojectbut", QStringLiteral("打开项目"), [this] { profilePage_->form()->openProject(); },
        QKeySequence::Open);
    add(
        file, "saveprojectbut", QStringLiteral("保存项目"), [this] { profilePage_->form()->saveProject(); },
        QKeySequence::Save);
    file->addSeparator();
    add(
        file, "Andmore1", QStringLiteral("退出"), [this] { close(); }, QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* submit = bar->addMenu(QStringLiteral("登录"));
    submit->setObjectName(QStringLiteral("submitMenu"));
    // "登录" shows the submission page, which its neighbours (pause, resubmit, stop) act on.
    n2_ = add(submit, "N2", QStringLiteral("登录"), [this] { navigateTo(Page::Submit); });
    // Pause, resubmit and stop act as their buttons on the submission page, which runs them.
    n3_ = add(submit, "N3", QStringLiteral("暂停"), [] {});
    n4_ = add(submit, "N4", QStringLiteral("失败补救登录"), [] {});
    n5_ = add(submit, "N5", QStringLiteral("停止"), [] {});
    if (SubmitForm* form = submitPage_->form()) form->attachMenuCommands(n3_, n4_, n5_);

    QMenu* help = bar->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("helpMenu"));
    add(
        help, "N10", QStringLiteral("登录Dravik帮助"), [this] { openDocument(QStringLiteral("help.htm")); },
        QKeySequence::HelpContents);
    add(help, "smn", QStringLiteral("Sitemap生成与登录帮助"), [this] { openDocument(QStringLiteral("sitemap.htm")); });
    add(help, "N9", QStringLiteral("使用多代理帮助"), [this] { openDocument(QStringLiteral("proxy.htm")); });
    add(help, "N11", QStringLiteral("登录Dravik常见问题"), [this] { openAddress(options_.links.faq); });
    add(help, "N12", QStringLiteral("访问Dravik软件网站"), [this] { openAddress(options_.links.makerSite); });
    add(help, "n111", QStringLiteral("技术支持"), [this] { openAddress(options_.links.support); });
    add(help, "About1", QStringLiteral("关于"), [this] { about_->open(); });

    // F10 opens the menu bar from the keyboard, as on the usual Linux desktops; the menu titles
    // keep their exact texts, without mnemonics.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [bar, file] {
        bar->setFocus(Qt::ShortcutFocusReason);
        bar->setActiveAction(file->menuAction());
    });
}

// ---- Shell ----

bool MainWindow::busy() const { return session_ != nullptr && session_->busy(); }

void MainWindow::showPage(Page page) {
    switch (page) {
        case Page::Profile:
            pages_->setCurrentWidget(profilePage_);
            break;
        case Page::Submit:
            pages_->setCurrentWidget(submitPage_);
            break;
        case Page::Direct:
            pages_->setCurrentWidget(sitemapPage_);
            break;
    }
}

Page MainWindow::currentPage() const {
    QWidget* current = pages_->currentWidget();
    if (current == submitPage_) return Page::Submit;
    if (current == sitemapPage_) return Page::Direct;
    return Page::Profile;
}

void MainWindow::openDocument(const QString& fileName) {
    // Built anew at each request; a missing document is the desktop's to report.
    const QString path = QDir(pathText(options_.documentsDir)).filePath(fileName);
    options_.opener->open(QUrl::fromLocalFile(path));
}

void MainWindow::openAddress(const QUrl& url) { options_.opener->open(url); }

void MainWindow::showStatus(const QString& text) {
    statusBar()->show();
    statusBar()->showMessage(text, 10000);
}

// ---- Navigation ----

void MainWindow::navigateTo(Page page) {
    if (busy()) return;
    if (page == Page::Submit && session_ == nullptr) return;
    showPage(page);
}

void MainWindow::chooseCatalog(CatalogId id) {
    if (busy() || session_ == nullptr) return;
    showPage(Page::Submit);
    submitPage_->showCatalogTitle(id);
    catalog_ = id;
    if (session_->listedCatalog() == id) return;
    // Another catalogue: the session resets Edit1, the counters and the bars, then loads it.
    showCommandResult(session_->loadCatalog(id));
}

void MainWindow::restoreFromOtherCopy() {
    if (isMinimized()) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

// ---- Commands' results ----

void MainWindow::showCommandResult(const CommandResult& result) {
    // The submission page exists whenever there is a session to give results.
    if (SubmitForm* form = submitPage_->form()) form->handle(result);
}

void MainWindow::controlsChanged() {
    updateMenuStates();
    // A close asked while busy goes on once busy has ended. Posted: this runs inside the session.
    if (closePending_ && !busy()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (closePending_ && !busy()) close();
            },
            Qt::QueuedConnection);
    }
}

void MainWindow::updateMenuStates() {
    const bool haveSession = session_ != nullptr;
    const Controls controls = haveSession ? session_->controls() : Controls{};
    n2_->setEnabled(haveSession);
    n3_->setEnabled(haveSession && controls.pausebut);
    n3_->setText(controls.pauseShowsResume ? QStringLiteral("恢复") : QStringLiteral("暂停"));
    n4_->setEnabled(haveSession && controls.failresub);
    n5_->setEnabled(haveSession && controls.stopbut);
    // A run locks the profile's boxes and the project commands with the page's inputs.
    profilePage_->form()->setRunLocked(controls.inputsLocked);
    for (const char* name : {"openprojectbut", "saveprojectbut"}) {
        if (auto* a = findChild<QAction*>(QLatin1String(name))) a->setEnabled(!controls.inputsLocked);
    }
}

// ---- Life cycle ----

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!profileLoaded_) firstShow();
}

void MainWindow::firstShow() {
    profileLoaded_ = true;
    catalog_ = CatalogId::Cn;

    // The profile kept at the last close, with "http://www." in empty addresses.
    QString settingsProblem;
    if (Status restored = profilePage_->form()->loadSettings(options_.settingsFile); !restored) {
        settingsProblem = QStringLiteral("无法读取设置文件 %1：%2\n网站信息将从空白开始。")
                              .arg(pathText(options_.settingsFile), errorText(restored.error()));
    }

    // Tooltips stay up five seconds.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (!w->toolTip().isEmpty()) w->setToolTipDuration(5000);
    }

    if (session_ != nullptr) {
        showCommandResult(session_->loadCatalog(CatalogId::Cn));
        catalog_ = CatalogId::Cn;
    }
    updateMenuStates();

    // Problems are told once the window is up (a message box from inside the show would come
    // before the window itself).
    QString problem = settingsProblem;
    if (!options_.sessionError.isEmpty()) {
        if (!problem.isEmpty()) problem += QStringLiteral("\n\n");
        problem += QStringLiteral("无法打开登录数据表，登录功能暂不可用。\n%1").arg(options_.sessionError);
    }
    if (!problem.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, problem] { prompter().message(QMessageBox::Warning, QStringLiteral("登录Dravik"), problem); },
            Qt::QueuedConnection);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closeAllowed_) {
        event->accept();
        return;
    }
    event->ignore();
    if (asking_) return;  // the confirmation is already up: never ask twice
    if (busy()) {
        // Wait for the run or the list load to end or be stopped; the window keeps working.
        if (!closePending_) showStatus(QStringLiteral("登录结束或停止后将关闭窗口。"));
        closePending_ = true;
        return;
    }
    askToClose(event);
}

void MainWindow::askToClose(QCloseEvent* event) {
    closePending_ = false;
    asking_ = true;
    const auto answer =
        prompter().message(QMessageBox::NoIcon, QStringLiteral("提醒"), QStringLiteral("    是否要关闭登录Dravik?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    asking_ = false;
    if (answer != QMessageBox::Yes) return;
    // A run may have started while the box was up (the box does not lock the window's loop).
    if (busy()) {
        closePending_ = true;
        return;
    }
    finishClose();
    closeAllowed_ = true;
    event->accept();
}

void MainWindow::finishClose() {
    // Requests still ending (a stopped run) end as failures; their completions are dropped with
    // the session after the window has gone. The tables close with the session.
    if (session_ != nullptr) session_->abortAll();
    profilePage_->form()->saveSettings(options_.settingsFile);
}

}  // namespace pomwix::app
