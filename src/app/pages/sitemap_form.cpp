/*
 * Builds and drives the sitemap tab: buttons to crawl the site and to write robots.txt, a
 * link-limit stepper, the change frequency, three crawl options, the work folder, a memo of the
 * links taken, and a status bar with live figures. Before each crawl, robots.txt write, ping or
 * IndexNow run, applySettings copies these controls and the profile's site address into the
 * session settings. The constructor subscribes the form to the session, which then reports through
 * crawlStarted, linkTaken, statisticsChanged, stopping and crawlFinished. The submission picture
 * either opens a ping address for a configured host or runs IndexNow in four steps: plan the
 * sitemap's URLs for the site's host, ask the user, check the key file on the site, then submit
 * batches and report each answer. Settings are read from a fresh QSettings store each time they
 * are needed.
 */
#include "app/pages/sitemap_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "sitemap/sitemap_writer.h"

namespace pomwix::app {

namespace {

// Settings keys of this page.
const QString kWorkFolderKey = QStringLiteral("workFolder");
// Optional. When set, the submission picture opens a ping address for this host instead of running
// IndexNow.
const QString kPingHostKey = QStringLiteral("pingHost");
// The key that indexNowKey returns. A missing or invalid value is replaced with a newly made key.
const QString kIndexNowKeyKey = QStringLiteral("indexNowKey");
// Endpoint override. Empty means kIndexNowEndpoint.
const QString kIndexNowEndpointKey = QStringLiteral("indexNowEndpoint");
// Optional address of the key file. Empty means the key file's name at the site's origin.
const QString kIndexNowKeyLocationKey = QStringLiteral("indexNowKeyLocation");

// QString::fromStdString and toStdString treat the bytes as UTF-8 in both directions.
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }
QString pathText(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
std::filesystem::path toPath(const QString& s) { return std::filesystem::path(s.toStdString()); }

// A new store on each call, so every read sees values written by any earlier call. Writers sync
// when the value must reach disk at once.
std::unique_ptr<QSettings> appSettings() {
    return std::make_unique<QSettings>(QStringLiteral("tarnolin"), QStringLiteral("pomwix"));
}

// A picture of the page: a framed tile with a symbol and a caption, drawn here so that no outside
// logo is needed.
QPixmap tile(const QString& caption, const QColor& color, const QString& symbol) {
    const QSize size(132, 40);
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-pixel inset keeps the 1.2-pixel frame line inside the 132×40 pixmap.
    frame.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, Qt::white);
    fill.setColorAt(1, QColor(0xe8, 0xec, 0xf2));
    p.fillPath(frame, fill);
    p.setPen(QPen(color, 1.2));
    p.drawPath(frame);
    // The 26-pixel badge sits 7 pixels from the top and the bottom: 7 + 26 + 7 = 40.
    QRectF badge(6, 7, 26, 26);
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(badge);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, symbol);
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(color.darker(130));
    // The caption starts right of the badge (6 + 26 + 4 = 36) and is 132 − 40 = 92 wide, so it
    // ends 4 pixels before the edge. Word wrap lets the two-line captions fit.
    p.drawText(QRectF(36, 0, size.width() - 40, size.height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
               caption);
    return pm;
}

// Only looks like a link. Clicks arrive through eventFilter, which the constructor installs on the
// label.
QLabel* linkLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setCursor(Qt::PointingHandCursor);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0x00, 0x33, 0x99));
    l->setPalette(pal);
    return l;
}

// A clickable picture. Like linkLabel, it depends on eventFilter for its click.
QLabel* pictureLabel(const QString& name, const QPixmap& picture, const QString& hint, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setPixmap(picture);
    l->setToolTip(hint);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

// What an IndexNow answer means, for the window.
QString answerText(const IndexNowBatchResult& r) {
    // The detail is added in full-width parentheses only to the rejection and unexpected-status
    // texts. An empty detail adds nothing.
    const QString detail = r.detail.empty() ? QString() : QStringLiteral("（%1）").arg(fromUtf8(r.detail));
    switch (r.answer) {
        case IndexNowAnswer::Sent:
            return QStringLiteral("200 已发送");
        case IndexNowAnswer::Accepted:
            return QStringLiteral("202 已接受（密钥稍后核对）");
        case IndexNowAnswer::Malformed:
            return QStringLiteral("400 被拒绝：请求格式错误") + detail;
        case IndexNowAnswer::KeyNotValid:
            return QStringLiteral("403 被拒绝：密钥无效（网站上找不到密钥文件，或其内容与密钥不符）") + detail;
        case IndexNowAnswer::NotThisHost:
            return QStringLiteral("422 被拒绝：网址不属于此主机，或密钥不符") + detail;
        case IndexNowAnswer::TooManyRequests: {
            QString when = QStringLiteral("请稍后再试");
            // A retry time is named only when parseRetryAfter yields a point in time. Otherwise
            // the text keeps the generic "try later".
            if (auto t = parseRetryAfter(r.retryAfter, std::chrono::system_clock::now())) {
                // The point is cut to whole seconds and shown in local time.
                const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
                when = QStringLiteral("请于 %1 之后再试")
                           .arg(QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            }
            return QStringLiteral("429 请求过多：已停止提交，") + when;
        }
        case IndexNowAnswer::OtherStatus:
            return QStringLiteral("%1 未被接受：意外的应答").arg(r.status) + detail;
        case IndexNowAnswer::TransportFailed:
            // A transport failure shows the detail itself, without parentheses.
            return QStringLiteral("未发送：%1").arg(fromUtf8(r.detail));
        case IndexNowAnswer::Cancelled:
            return QStringLiteral("已取消");
    }
    // Reached only for an answer value that is not one of the listed cases.
    return QString::number(r.status);
}

}  // namespace

// The two search-engine addresses are defaults that setLinks can replace. The session subscription
// is taken last, so no callback reaches the form before all its widgets exist.
SitemapForm::SitemapForm(Shell& shell, SitemapSession& session, EventLoop& loop, HttpTransport& transport,
                         std::function<QString()> siteAddress, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      session_(session),
      loop_(loop),
      transport_(transport),
      siteAddress_(std::move(siteAddress)),
      googleSitemap_(QStringLiteral("https://www.google.com/webmasters/sitemaps/login?hl=zh_CN")),
      yahooSubmit_(QStringLiteral("http://submit.search.yahoo.com/free/request")) {
    setObjectName(QStringLiteral("SitemapForm"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);

    notebook_ = new QTabWidget(this);
    notebook_->setObjectName(QStringLiteral("TabbedNotebook1"));
    outer->addWidget(notebook_);
    auto* tab = new QWidget(notebook_);
    tab->setObjectName(QStringLiteral("SiteMapTab"));
    notebook_->addTab(tab, QStringLiteral("SiteMap生成工具 V2.0"));
    auto* page = new QVBoxLayout(tab);
    page->setContentsMargins(8, 8, 8, 4);
    page->setSpacing(6);

    // Buttons and the pictures.
    auto* top = new QHBoxLayout;
    smget_ = new QPushButton(QStringLiteral("提取连接和生成SiteMap"), tab);
    smget_->setObjectName(QStringLiteral("smget"));
    stopsm_ = new QPushButton(QStringLiteral("停止"), tab);
    stopsm_->setObjectName(QStringLiteral("stopsm"));
    // Stop is enabled only while a crawl may run. smgetClick and crawlStarted enable it, and
    // setIdle disables it.
    stopsm_->setEnabled(false);
    makerobot_ = new QPushButton(QStringLiteral("生成robots.txt文件"), tab);
    makerobot_->setObjectName(QStringLiteral("makerobot"));
    makerobot_->setToolTip(QStringLiteral("上传到网站首页所在目录, 更多搜索引擎可以提取你所有页面"));
    top->addWidget(smget_);
    top->addWidget(stopsm_);
    top->addWidget(makerobot_);
    top->addStretch(1);
    imagegg_ = pictureLabel(QStringLiteral("Imagegg"),
                            tile(QStringLiteral("Google\nSiteMap"), QColor(0x33, 0x66, 0xcc), QStringLiteral("G")),
                            QStringLiteral("Google SiteMap登录入口"), tab);
    image1_ = pictureLabel(QStringLiteral("Image1"),
                           tile(QStringLiteral("Yahoo!\nSiteMap"), QColor(0x72, 0x0e, 0x9e), QStringLiteral("Y")),
                           QStringLiteral("Yahoo! SiteMap登录入口"), tab);
    top->addWidget(imagegg_);
    top->addWidget(image1_);
    page->addLayout(top);

    // The two groups, the help links and the submission picture.
    auto* middle = new QHBoxLayout;
    auto* limitBox = new QGroupBox(QStringLiteral("提取最大连接数"), tab);
    limitBox->setObjectName(QStringLiteral("GroupBoxLinkCount"));
    auto* limitRow = new QHBoxLayout(limitBox);
    // The box is read-only and starts at kMinLinkLimit. Only the arrows change linkLimit_, through
    // step.
    ttlinkcounts_ = new QLineEdit(QString::number(kMinLinkLimit), limitBox);
    ttlinkcounts_->setObjectName(QStringLiteral("ttlinkcounts"));
    ttlinkcounts_->setReadOnly(true);
    ttlinkcounts_->setToolTip(QStringLiteral("限定提取最大连接数 数越大 提取时间越长"));
    ttlinkcounts_->setFixedWidth(72);
    upDown2_ = new QWidget(limitBox);
    upDown2_->setObjectName(QStringLiteral("UpDown2"));
    upDown2_->setToolTip(QStringLiteral("上下调节提取您的网站的页面数目"));
    auto* arrows = new QVBoxLayout(upDown2_);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    upButton_ = new QToolButton(upDown2_);
    upButton_->setObjectName(QStringLiteral("UpDown2Up"));
    upButton_->setAccessibleName(QStringLiteral("增加提取最大连接数"));
    upButton_->setArrowType(Qt::UpArrow);
    // With auto-repeat, holding an arrow keeps stepping until step disables the button at the
    // limit.
    upButton_->setAutoRepeat(true);
    upButton_->setFixedSize(18, 12);
    upButton_->setToolTip(upDown2_->toolTip());
    downButton_ = new QToolButton(upDown2_);
    downButton_->setObjectName(QStringLiteral("UpDown2Down"));
    downButton_->setAccessibleName(QStringLiteral("减少提取最大连接数"));
    downButton_->setArrowType(Qt::DownArrow);
    downButton_->setAutoRepeat(true);
    downButton_->setFixedSize(18, 12);
    downButton_->setToolTip(upDown2_->toolTip());
    arrows->addWidget(upButton_);
    arrows->addWidget(downButton_);
    limitRow->addWidget(ttlinkcounts_);
    limitRow->addWidget(upDown2_);
    limitRow->addStretch(1);
    middle->addWidget(limitBox);

    auto* freqBox = new QGroupBox(QStringLiteral("页面更新频率"), tab);
    freqBox->setObjectName(QStringLiteral("GroupBoxChangeFreq"));
    auto* freqRow = new QHBoxLayout(freqBox);
    moddate_ = new QComboBox(freqBox);
    moddate_->setObjectName(QStringLiteral("moddate"));
    // applySettings casts the current index straight to ChangeFreq, so these items must stay in
    // that enum's order.
    moddate_->addItems({QStringLiteral("每日更新"), QStringLiteral("每周更新"), QStringLiteral("每月更新"),
                        QStringLiteral("每年更新")});
    moddate_->setCurrentIndex(0);
    moddate_->setToolTip(QStringLiteral("您的网站多长时间会更新一次，如果不知道，就选默认"));
    freqRow->addWidget(moddate_);
    freqRow->addStretch(1);
    middle->addWidget(freqBox);

    auto* links = new QVBoxLayout;
    label1_ = linkLabel(QStringLiteral("Label1"), QStringLiteral("SiteMap说明"), tab);
    label20_ = linkLabel(QStringLiteral("Label20"), QStringLiteral("Yahoo SiteMap登录说明"), tab);
    links->addWidget(label1_);
    links->addWidget(label20_);
    links->addStretch(1);
    middle->addLayout(links);
    middle->addStretch(1);
    image4_ =
        pictureLabel(QStringLiteral("Image4"),
                     tile(QStringLiteral("提交所有页面\n给搜索引擎"), QColor(0x1b, 0x8a, 0x3c), QStringLiteral("↑")),
                     QStringLiteral("将网站的所有页面提交给搜索引擎"), tab);
    middle->addWidget(image4_, 0, Qt::AlignBottom);
    page->addLayout(middle);

    // What the site itself excludes: off by default, the crawl then lists every page it finds.
    auto* optionsRow = new QHBoxLayout;
    // Each option is created unchecked and added to the row in call order.
    const auto option = [tab, optionsRow](const char* name, const QString& text, const QString& hint) {
        auto* box = new QCheckBox(text, tab);
        box->setObjectName(QLatin1String(name));
        box->setToolTip(hint);
        optionsRow->addWidget(box);
        return box;
    };
    respectRobots_ = option("respectRobots", QStringLiteral("遵守 robots.txt"),
                            QStringLiteral("不提取、不列出网站 robots.txt 禁止的页面"));
    skipNoindex_ = option("skipNoindex", QStringLiteral("跳过 noindex 页面"),
                          QStringLiteral("不列出标明 noindex 的页面；页面指定了本站的规范网址时列出规范网址"));
    lastmod_ = option("lastmod", QStringLiteral("写入修改时间"),
                      QStringLiteral("按服务器回答的 Last-Modified 写入每个页面的 lastmod"));
    optionsRow->addStretch(1);
    page->addLayout(optionsRow);

    // The work folder.
    auto* folderRow = new QHBoxLayout;
    auto* folderLabel = new QLabel(QStringLiteral("工作文件夹："), tab);
    folderLabel->setObjectName(QStringLiteral("workFolderLabel"));
    workFolderEdit_ = new QLineEdit(tab);
    workFolderEdit_->setObjectName(QStringLiteral("workFolder"));
    folderLabel->setBuddy(workFolderEdit_);
    // Read-only. Only changeWorkFolder changes the folder and then refreshes this text.
    workFolderEdit_->setReadOnly(true);
    workFolderEdit_->setToolTip(QStringLiteral("sitemaps.xml、robots.txt、results.txt 和密钥文件保存在这里"));
    changeFolder_ = new QPushButton(QStringLiteral("更改..."), tab);
    changeFolder_->setObjectName(QStringLiteral("changeWorkFolder"));
    openFolder_ = new QPushButton(QStringLiteral("打开文件夹"), tab);
    openFolder_->setObjectName(QStringLiteral("openWorkFolder"));
    openFolder_->setToolTip(QStringLiteral("在文件管理器中打开工作文件夹"));
    // Enabled only after this form has written a file into the current folder (fileWritten).
    // Changing the folder disables it again.
    openFolder_->setEnabled(false);
    cancelIndexNow_ = new QPushButton(QStringLiteral("取消提交"), tab);
    cancelIndexNow_->setObjectName(QStringLiteral("cancelIndexNow"));
    // Visible only while an IndexNow run is in progress (setIndexNowRunning).
    cancelIndexNow_->setVisible(false);
    folderRow->addWidget(folderLabel);
    folderRow->addWidget(workFolderEdit_, 1);
    folderRow->addWidget(changeFolder_);
    folderRow->addWidget(openFolder_);
    folderRow->addWidget(cancelIndexNow_);
    page->addLayout(folderRow);

    // The addresses taken.
    auto* memoLabel = new QLabel(QStringLiteral("已经提取连接："), tab);
    memoLabel->setObjectName(QStringLiteral("Label2"));
    page->addWidget(memoLabel);
    memo1_ = new QPlainTextEdit(tab);
    memo1_->setObjectName(QStringLiteral("memo1"));
    memo1_->setAccessibleName(QStringLiteral("已经提取连接"));
    memo1_->setReadOnly(true);
    memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // No undo history is kept for the appended links.
    memo1_->setUndoRedoEnabled(false);
    page->addWidget(memo1_, 1);

    statusBar1_ = new QStatusBar(tab);
    statusBar1_->setObjectName(QStringLiteral("StatusBar1"));
    statusBar1_->setSizeGripEnabled(false);
    page->addWidget(statusBar1_);
    figures_ = new QLabel(tab);
    figures_->setObjectName(QStringLiteral("crawlFigures"));
    page->addWidget(figures_);
    // Before the first crawl, the clock is not valid, so the figures show zeros and a rate of 0.0.
    showFigures(SitemapStatistics{});

    // These labels have no click signal of their own. The left-button release is caught in
    // eventFilter.
    for (QLabel* l : {imagegg_, image1_, label1_, label20_, image4_}) l->installEventFilter(this);
    connect(smget_, &QPushButton::clicked, this, [this] { smgetClick(); });
    connect(stopsm_, &QPushButton::clicked, this, [this] { stopsmClick(); });
    connect(makerobot_, &QPushButton::clicked, this, [this] { makerobotClick(); });
    connect(changeFolder_, &QPushButton::clicked, this, [this] { changeWorkFolder(); });
    connect(openFolder_, &QPushButton::clicked, this, [this] { openWorkFolder(); });
    connect(cancelIndexNow_, &QPushButton::clicked, this, [this] { cancelIndexNow(); });
    // Clamps the limit and disables the arrow at each end. For example, at kMaxLinkLimit the up
    // arrow goes disabled, which also stops its auto-repeat.
    auto step = [this](int by) {
        linkLimit_ = std::clamp(linkLimit_ + by, kMinLinkLimit, kMaxLinkLimit);
        ttlinkcounts_->setText(QString::number(linkLimit_));  // no thousands separator
        upButton_->setEnabled(linkLimit_ < kMaxLinkLimit);
        downButton_->setEnabled(linkLimit_ > kMinLinkLimit);
    };
    connect(upButton_, &QToolButton::clicked, this, [step] { step(kLinkLimitStep); });
    connect(downButton_, &QToolButton::clicked, this, [step] { step(-kLinkLimitStep); });
    // A step of 0 clamps the initial linkLimit_ and sets the text and both arrow states without
    // moving the value.
    step(0);

    // Shows the stored folder, or the home folder when none is stored.
    workFolderEdit_->setText(workFolder());
    // From here on, the session may call the observer methods of this form.
    subscription_ = session_.subscribe(*this);
}

SitemapForm::~SitemapForm() = default;

// Takes effect on the next click of the Google or Yahoo picture.
void SitemapForm::setLinks(const QUrl& googleSitemap, const QUrl& yahooSubmit) {
    googleSitemap_ = googleSitemap;
    yahooSubmit_ = yahooSubmit;
}

// An empty or missing setting falls back to the home folder, so callers never get an empty path.
QString SitemapForm::workFolder() const {
    const QString stored = appSettings()->value(kWorkFolderKey).toString();
    return stored.isEmpty() ? QDir::homePath() : stored;
}

bool SitemapForm::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release counts as a click. Other events, and releases on other objects,
    // go to the base filter.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == imagegg_)
            shell_.openAddress(googleSitemap_);
        else if (watched == image1_)
            shell_.openAddress(yahooSubmit_);
        else if (watched == label1_)
            shell_.openDocument(QStringLiteral("sitemap.htm"));
        else if (watched == label20_)
            shell_.openDocument(QStringLiteral("yahoositemap.doc"));
        else if (watched == image4_)
            image4Click();
        else
            return QWidget::eventFilter(watched, event);
        // Returning true consumes the release, so the label handles it no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QMessageBox::StandardButton SitemapForm::message(QMessageBox::Icon icon, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) {
    // Critical gets "错误" and Warning gets "警告". Every other icon, including Question, gets "提示".
    const QString caption = icon == QMessageBox::Critical  ? QStringLiteral("错误")
                            : icon == QMessageBox::Warning ? QStringLiteral("警告")
                                                           : QStringLiteral("提示");
    return shell_.prompter().message(icon, caption, text, buttons, defaultButton);
}

void SitemapForm::setStatus(const QString& text) { statusBar1_->showMessage(text); }

void SitemapForm::applySettings() {
    // Starts from the session's current settings, so fields this form does not set keep their
    // values.
    SitemapSettings s = session_.settings();
    s.siteAddress = siteAddress_().toStdString();
    s.linkLimit = linkLimit_;
    // An index of −1 (no item chosen) maps to ChangeFreq::None. Indexes 0 to 3 are cast directly.
    s.changeFreq = moddate_->currentIndex() < 0 ? ChangeFreq::None : static_cast<ChangeFreq>(moddate_->currentIndex());
    // The folder is read from the settings again, so a change made since the last call is used.
    s.workDir = toPath(workFolder());
    s.respectRobots = respectRobots_->isChecked();
    s.skipNoindex = skipNoindex_->isChecked();
    s.lastmod = lastmod_->isChecked();
    // The files go into the work folder as it is now.
    s.sitemapFile.clear();
    s.resultsFile.clear();
    s.robotsFile.clear();
    session_.setSettings(std::move(s));
}

// ---------------- the crawl ----------------

void SitemapForm::smgetClick() {
    const QString url = siteAddress_();
    // Only an empty address is refused here. The session's start reports any other problem with
    // it.
    if (url.isEmpty()) {
        message(QMessageBox::Information, QStringLiteral("请在信息描述中输入网址"));
        return;
    }
    setStatus(QStringLiteral("    正在检查网址..."));
    // Start is disabled before the session starts, so a second click cannot start another crawl.
    // If start fails, setIdle restores the buttons.
    smget_->setEnabled(false);
    stopsm_->setEnabled(true);
    applySettings();
    // Cleared before the start: the session may report the first links from inside start().
    pendingLinks_.clear();
    memo1_->clear();
    // The memo's first line is the start address itself.
    memo1_->appendPlainText(url.trimmed());
    showFigures(SitemapStatistics{});
    // Restarting the clock here makes the rate in showFigures count from this crawl only.
    crawlClock_.start();
    // A failed start leaves nothing running, and its error message is shown as information.
    if (Status started = session_.start(); !started) {
        // Nothing runs: the page is idle again, and says why.
        memo1_->clear();
        setIdle();
        setStatus(QString());
        message(QMessageBox::Information, fromUtf8(started.error().message));
    }
}

void SitemapForm::stopsmClick() {
    session_.stop();  // a stop that takes reports stopping()
}

void SitemapForm::setIdle() {
    smget_->setEnabled(true);
    stopsm_->setEnabled(false);
}

// Session callback. It repeats the button states set in smgetClick, for a crawl the session
// reports as started.
void SitemapForm::crawlStarted() {
    setStatus(QStringLiteral("   连接提取中..."));
    smget_->setEnabled(false);
    stopsm_->setEnabled(true);
}

void SitemapForm::statisticsChanged(const SitemapStatistics& statistics) { showFigures(statistics); }

void SitemapForm::showFigures(const SitemapStatistics& s) {
    // The rate is shown only after half a second. For example, 30 pages after 12.0 s shows 2.5,
    // and any count before 0.5 s shows 0.0.
    const double seconds = crawlClock_.isValid() ? crawlClock_.elapsed() / 1000.0 : 0.0;
    const double rate = seconds > 0.5 ? s.done / seconds : 0.0;
    // The error figure adds pages not found to the other errors.
    figures_->setText(QStringLiteral("已抓取页面 %1    等待 %2    错误 %3    已写入 %4    每秒 %5 页")
                          .arg(s.done)
                          .arg(s.inQueue)
                          .arg(s.errors + s.notFound)
                          .arg(s.inSitemap)
                          .arg(rate, 0, 'f', 1));
}

void SitemapForm::linkTaken(const std::string& address) {
    pendingLinks_.append(fromUtf8(address));
    // A timer is already armed, so this link waits for that flush.
    if (flushScheduled_) return;
    // One append per turn of the event loop, however many links a page brought.
    flushScheduled_ = true;
    QTimer::singleShot(0, this, [this] { flushMemo(); });
}

// Clears the flag first, so a link taken during the append arms a new timer. crawlFinished also
// calls this directly; the timer still pending then finds an empty list and returns.
void SitemapForm::flushMemo() {
    flushScheduled_ = false;
    if (pendingLinks_.isEmpty()) return;
    memo1_->appendPlainText(pendingLinks_.join(QLatin1Char('\n')));
    pendingLinks_.clear();
}

// A stop was accepted. Start is enabled again at once, while Stop stays enabled until
// crawlFinished calls setIdle.
void SitemapForm::stopping() {
    setStatus(QStringLiteral("    正在终止..."));
    smget_->setEnabled(true);
}

void SitemapForm::crawlFinished(const SitemapOutcome& outcome) {
    // The last batched links reach the memo before the result dialog opens.
    flushMemo();
    showFigures(outcome.statistics);
    setStatus(QStringLiteral("    完成!"));
    setIdle();
    QString problems;
    // A failed results file is only added as a note to whichever message follows.
    if (!outcome.results.ok())
        problems += QStringLiteral("\n\n结果文件 %1 未能保存：%2")
                        .arg(pathText(session_.resultsPath()), fromUtf8(outcome.results.error().message));
    // Without a sitemap, neither the key file nor the success message follows, and Open folder
    // stays as it was.
    if (!outcome.sitemap.ok()) {
        message(QMessageBox::Warning,
                QStringLiteral("Sitemap 文件 %1 未能保存：%2")
                        .arg(pathText(session_.sitemapPath()), fromUtf8(outcome.sitemap.error().message)) +
                    problems);
        return;
    }
    fileWritten();
    const QString keyProblem = writeKeyFile();
    // If no valid key was stored, writeKeyFile has already stored one, so this reads the same key
    // to name the file to upload.
    auto settings = appSettings();
    const QString key = indexNowKey(*settings);
    message(QMessageBox::Information, QStringLiteral("Sitemap 提取完成!") + QLatin1Char('\n') +
                                          QStringLiteral("文件自动保存为") + pathText(outcome.sitemap.value()) +
                                          QStringLiteral("\n\n请把 sitemaps.xml、robots.txt 和 %1 上传到网站根目录。")
                                              .arg(fromUtf8(indexNowKeyFileName(key.toStdString()))) +
                                          keyProblem + problems);
}

// ---------------- robots.txt, the work folder ----------------

void SitemapForm::makerobotClick() {
    // A blank or space-only address returns silently, without a message.
    if (siteAddress_().trimmed().isEmpty()) return;
    // Makes robots.txt use the current folder and site address.
    applySettings();
    auto written = session_.writeRobotsTxt();
    if (!written) {
        message(QMessageBox::Warning, QStringLiteral("robots.txt 文件 %1 未能保存：%2")
                                          .arg(pathText(session_.robotsPath()), fromUtf8(written.error().message)));
        return;
    }
    fileWritten();
    // The key file is written next to robots.txt. A failure is only a note in the success message.
    const QString keyProblem = writeKeyFile();
    message(QMessageBox::Information, QStringLiteral("robots.txt生成成功!") + QLatin1Char('\n') +
                                          QStringLiteral("文件自动保存为") + pathText(written.value()) + keyProblem);
}

// Returns an empty string on success, or a line to append to a caller's message. It never opens a
// dialog itself.
QString SitemapForm::writeKeyFile() {
    auto settings = appSettings();
    const QString key = indexNowKey(*settings);
    auto written = writeIndexNowKeyFile(toPath(workFolder()), key.toStdString());
    if (written) return QString();
    return QStringLiteral("\n\n密钥文件未能保存：%1").arg(fromUtf8(written.error().message));
}

void SitemapForm::fileWritten() { openFolder_->setEnabled(true); }

void SitemapForm::changeWorkFolder() {
    const QString chosen = shell_.prompter().folderName(QStringLiteral("选择工作文件夹"), workFolder());
    // A cancelled dialog yields an empty name and leaves the stored folder unchanged.
    if (chosen.isEmpty()) return;
    auto settings = appSettings();
    // QDir::cleanPath removes redundant separators and "." and ".." parts before storing. The sync
    // puts the folder on disk at once.
    settings->setValue(kWorkFolderKey, QDir::cleanPath(chosen));
    settings->sync();
    workFolderEdit_->setText(workFolder());
    // Nothing in the new folder has been written by this form yet.
    openFolder_->setEnabled(false);
}

void SitemapForm::openWorkFolder() { shell_.openAddress(QUrl::fromLocalFile(workFolder())); }

// ---------------- the submission picture ----------------

QString SitemapForm::indexNowKey(QSettings& settings) {
    // Leading and trailing spaces of a stored key are ignored.
    QString key = settings.value(kIndexNowKeyKey).toString().trimmed();
    if (!isValidIndexNowKey(key.toStdString())) {
        // Made once and kept; the user may replace it with a key of his own in the settings.
        key = QString::fromStdString(makeIndexNowKey());
        // Synced at once, so later runs use the key whose file was written and uploaded.
        settings.setValue(kIndexNowKeyKey, key);
        settings.sync();
    }
    return key;
}

void SitemapForm::image4Click() {
    const QString url = siteAddress_().trimmed();
    // Ignored without an address or while a run is active. setIndexNowRunning also disables the
    // picture then.
    if (url.isEmpty() || indexNowRunning_) return;
    auto settings = appSettings();
    const QString pingHost = settings->value(kPingHostKey).toString().trimmed();
    if (!pingHost.isEmpty()) {
        // The user has named a search engine that still takes sitemap pings.
        applySettings();
        // The ping address is built from the settings just applied. Its error text is shown as
        // information.
        auto ping = session_.pingAddress(pingHost.toStdString());
        if (ping)
            shell_.openAddress(QUrl(fromUtf8(ping.value())));
        else
            message(QMessageBox::Information, fromUtf8(ping.error().message));
        return;
    }
    startIndexNow(url);
}

// Each failed precondition shows a message and returns before any client is made or any request is
// sent.
void SitemapForm::startIndexNow(const QString& url) {
    // Also makes sitemapPath below point into the current work folder.
    applySettings();  // the sitemap of the work folder as set now
    const auto site = indexNowSiteOf(url.toStdString());
    if (!site) {
        message(QMessageBox::Information,
                QStringLiteral("网址 %1 不是以 http:// 或 https:// 开头的完整网址。").arg(url));
        return;
    }
    const std::filesystem::path sitemap = session_.sitemapPath();
    if (!std::filesystem::exists(sitemap)) {
        message(QMessageBox::Information,
                QStringLiteral("还没有 Sitemap 文件 %1。\n请先点击“提取连接和生成SiteMap”。").arg(pathText(sitemap)));
        return;
    }
    auto locs = readSitemapLocs(sitemap);
    if (!locs) {
        message(QMessageBox::Warning, QStringLiteral("无法读取 Sitemap 文件：%1").arg(fromUtf8(locs.error().message)));
        return;
    }
    // The plan puts the sitemap URLs of this host in urls and the rest in leftOut. Only urls are
    // sent.
    indexNowPlan_ = planIndexNow(*site, *locs);
    if (indexNowPlan_.urls.empty()) {
        message(QMessageBox::Information,
                QStringLiteral("Sitemap 文件 %1 中没有主机 %2 的网址。").arg(pathText(sitemap), fromUtf8(site->host)));
        return;
    }
    auto settings = appSettings();
    // Both key values are kept in members because the key check and submit callbacks read them
    // later.
    indexNowKey_ = indexNowKey(*settings);
    indexNowKeyLocation_ = settings->value(kIndexNowKeyLocationKey).toString().trimmed();
    QString endpoint = settings->value(kIndexNowEndpointKey).toString().trimmed();
    if (endpoint.isEmpty()) endpoint = fromUtf8(std::string(kIndexNowEndpoint));
    // The key file address shown to the user is the configured location, or the site's origin
    // joined by "/" to the key file's name.
    const QString keyFile = indexNowKeyLocation_.isEmpty()
                                ? fromUtf8(site->origin + "/" + indexNowKeyFileName(indexNowKey_.toStdString()))
                                : indexNowKeyLocation_;

    QString text =
        QStringLiteral(
            "将通过 IndexNow 把 Sitemap 中主机 %1 的 %2 个网址发送到\n%3\n（由它转给参加 IndexNow 的搜索引擎）。\n\n"
            "密钥：%4\n发送前先核对网站上的密钥文件：\n%5")
            .arg(fromUtf8(site->host))
            .arg(indexNowPlan_.urls.size())
            .arg(endpoint, indexNowKey_, keyFile);
    // The key file the site must serve, ready in the work folder for the upload.
    text += writeKeyFile();
    if (!indexNowPlan_.leftOut.empty()) {
        text += QStringLiteral("\n\n不属于此主机、不发送的网址 %1 个：").arg(indexNowPlan_.leftOut.size());
        // At most 10 left-out URLs are listed, then an ellipsis line. For example, 25 left out
        // shows 10 lines and "……".
        const std::size_t shown = std::min<std::size_t>(indexNowPlan_.leftOut.size(), 10);
        for (std::size_t i = 0; i < shown; ++i) text += QLatin1Char('\n') + fromUtf8(indexNowPlan_.leftOut[i]);
        if (shown < indexNowPlan_.leftOut.size()) text += QStringLiteral("\n……");
    }
    text += QStringLiteral("\n\n是否发送？");
    // The default button is Yes. Any other answer returns before a client exists.
    if (message(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;

    IndexNowClient::Settings clientSettings;
    clientSettings.endpoint = endpoint.toStdString();
    // A new client for each run. dropIndexNowClient releases it.
    indexNow_ = std::make_unique<IndexNowClient>(loop_, transport_, clientSettings);
    // Marked running before the check, so the picture is disabled and Cancel is shown while the
    // key file is fetched.
    setIndexNowRunning(true);
    setStatus(QStringLiteral("    正在核对密钥文件..."));
    // The site's key file is checked before anything is sent. A good check goes straight to
    // sendIndexNow.
    indexNow_->checkKey(
        *site, indexNowKey_.toStdString(), indexNowKeyLocation_.toStdString(), [this](IndexNowKeyCheck check) {
            if (check.ok()) {
                sendIndexNow();
                return;
            }
            const QString name = fromUtf8(indexNowKeyFileName(indexNowKey_.toStdString()));
            QString problem;
            switch (check.state) {
                case IndexNowKeyState::Missing:
                    problem =
                        QStringLiteral("网站上没有密钥文件 %1（应答 %2）。\n请先把工作文件夹中的 %3 上传到网站根目录。")
                            .arg(fromUtf8(check.url))
                            .arg(check.status)
                            .arg(name);
                    break;
                case IndexNowKeyState::Different:
                    problem =
                        QStringLiteral("网站上的密钥文件 %1 与密钥 %2 不符。\n请把工作文件夹中的 %3 上传到网站根目录。")
                            .arg(fromUtf8(check.url), indexNowKey_, name);
                    break;
                case IndexNowKeyState::Failed:
                    problem = QStringLiteral("无法核对密钥文件 %1：%2")
                                  .arg(fromUtf8(check.url), check.status ? QStringLiteral("应答 %1").arg(check.status)
                                                                         : fromUtf8(check.detail));
                    break;
                // Any other state ends the run through indexNowFinished with no results. That
                // updates the status and opens no dialog.
                default:
                    indexNowFinished({});
                    return;
            }
            // The default here is No, so sending despite a bad key file takes an explicit choice.
            if (message(QMessageBox::Warning, problem + QStringLiteral("\n\n搜索引擎会因此拒绝这些网址。仍然发送吗？"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
                sendIndexNow();
                return;
            }
            // Declining ends the run like indexNowFinished, but without a result dialog.
            setIndexNowRunning(false);
            setStatus(QStringLiteral("    IndexNow 未发送"));
            dropIndexNowClient();
        });
}

void SitemapForm::sendIndexNow() {
    setStatus(QStringLiteral("    正在提交 (IndexNow)..."));
    IndexNowClient::Callbacks callbacks;
    callbacks.batchDone = [this](const IndexNowBatchResult& b) {
        // Each finished batch replaces the status with its URL count and answer.
        setStatus(QStringLiteral("    IndexNow：%1 个网址，%2").arg(b.count).arg(answerText(b)));
    };
    callbacks.finished = [this](const std::vector<IndexNowBatchResult>& results) { indexNowFinished(results); };
    indexNow_->submit(indexNowPlan_, indexNowKey_.toStdString(), indexNowKeyLocation_.toStdString(),
                      std::move(callbacks));
}

// A batch counts toward taken only if b.taken(). Every batch gets a numbered line. For example,
// batches taking 100, 100 and 50 of 250 URLs give all; if the last 50 are rejected, 200 of 250
// were taken and a warning names 50.
void SitemapForm::indexNowFinished(const std::vector<IndexNowBatchResult>& results) {
    setIndexNowRunning(false);
    // Called from inside a client callback, so the client is only handed to dropIndexNowClient
    // here, not destroyed.
    dropIndexNowClient();
    std::size_t taken = 0;
    QString lines;
    int n = 0;
    for (const auto& b : results) {
        if (b.taken()) taken += b.count;
        lines += QStringLiteral("\n第 %1 次请求，%2 个网址：%3").arg(++n).arg(b.count).arg(answerText(b));
    }
    const std::size_t total = indexNowPlan_.urls.size();
    const bool all = taken == total;
    // With no results, taken stays 0 while the plan holds at least one URL, so the status reads
    // unfinished.
    setStatus(all ? QStringLiteral("    IndexNow 提交完成") : QStringLiteral("    IndexNow 提交未完成"));
    if (results.empty()) return;  // cancelled during the key check
    QString text = QStringLiteral("IndexNow 提交结果：") + lines;
    if (!all) text += QStringLiteral("\n\n%1 个网址中有 %2 个未被接受。").arg(total).arg(total - taken);
    message(all ? QMessageBox::Information : QMessageBox::Warning, text);
}

void SitemapForm::dropIndexNowClient() {
    // The client is done, but this call comes from inside one of its callbacks: it is destroyed on
    // a later turn.
    std::shared_ptr<IndexNowClient> done(std::move(indexNow_));
    // The lambda holds the last copy of the shared pointer, so the client is destroyed when that
    // timer fires and the lambda is released.
    QTimer::singleShot(0, this, [done] {});
}

void SitemapForm::cancelIndexNow() {
    // Does nothing when no client exists.
    if (indexNow_) indexNow_->cancel();
}

void SitemapForm::setIndexNowRunning(bool running) {
    // image4Click also checks this flag, so a run cannot start twice.
    indexNowRunning_ = running;
    cancelIndexNow_->setVisible(running);
    image4_->setEnabled(!running);
}

}  // namespace pomwix::app
