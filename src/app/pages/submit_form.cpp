/*
 * Builds the body of the submission page and keeps it in step with a SubmissionSession. The
 * constructor lays out the widgets, gives them accessible names, wires the commands and copies the
 * session's settings into the inputs, and only then subscribes through Events. Session
 * notifications come in through Events to the on* handlers, which re-read session state such as
 * controls, counters, log and range fields; bursts of counter changes are merged by a single-shot
 * timer. User commands go out through the *Clicked slots, and each CommandResult passes through
 * handle(), which refreshes the counters and turns a message, failure or refusal into a message
 * box or status text. The range fields Edit1 and Edit2 are checked on focus-out and again before a
 * start or resubmit.
 */
#include "app/pages/submit_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/code_page_text.h"
#include "app/models/engine_list_model.h"
#include "app/widgets/fill_panel.h"
#include "app/widgets/up_down.h"

namespace pomwix::app {

namespace {

// Button captions and menu captions form two pairs; applyControls picks pause or resume from each
// pair by the session's pauseShowsResume flag.
const QString kPauseCaption = QStringLiteral("暂 停");
const QString kResumeCaption = QStringLiteral("恢 复");
const QString kPauseMenuCaption = QStringLiteral("暂停");
const QString kResumeMenuCaption = QStringLiteral("恢复");
// Shared by the settings group's fixed width and the run log's minimum width.
constexpr int kSettingsWidth = 236;

// Creates a parented button; its object name is what findChild and name-based lookups match.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    return button;
}

// The maximum length given here is only a start for the range fields: showRangeFields replaces it
// once the catalogue size is known.
QLineEdit* makeEdit(QWidget* parent, const char* name, int maxLength, bool readOnly, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    edit->setReadOnly(readOnly);
    edit->setFixedWidth(width);
    return edit;
}

// A counter of the progress panel: a sunken panel holding a decimal number.
QLabel* makeCounter(QWidget* parent, const char* name, const QString& hint) {
    // Starts at "0" so the panel shows a number even before the first refresh.
    auto* panel = new QLabel(QStringLiteral("0"), parent);
    panel->setObjectName(QLatin1String(name));
    panel->setToolTip(hint);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setAlignment(Qt::AlignCenter);
    panel->setMinimumWidth(56);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    return panel;
}

// The 0..100 range only holds until the first showBar, which sets each bar's range from the
// session's values.
QProgressBar* makeBar(QWidget* parent, const char* name) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(16);
    return bar;
}

// A maximum below 1 is raised to 1, because a Qt progress bar whose range is 0..0 shows a busy
// animation instead of a level. For example, {position 7, max 0} gives range 0..1 and value 1. The
// range is reset only when it changes, and the position is always clamped into it.
void showBar(QProgressBar* bar, const Bar& value) {
    const int max = std::max(value.max, 1);
    if (bar->maximum() != max) bar->setRange(0, max);
    bar->setValue(std::clamp(value.position, 0, max));
}

}  // namespace

// Forwards the session's notifications to the form; kept as a member so that the subscription
// ends with the form.
class SubmitForm::Events final : public SubmissionObserver {
public:
    // The subscription starts as Events is built and ends when it is destroyed, so notifications
    // reach the form only while events_ holds it.
    explicit Events(SubmitForm& form) : form_(form), subscription_(form.session_.subscribe(*this)) {}
    void rowsReset() override { form_.onRowsReset(); }
    // Only starts the single-shot timer if it is idle, so a burst of counter notifications within
    // kRefreshInterval costs one refresh.
    void countersChanged() override {
        if (!form_.counterRefresh_.isActive()) form_.counterRefresh_.start();
    }
    void controlsChanged() override { form_.onControlsChanged(); }
    void logChanged() override { form_.onLogChanged(); }
    void notice(const std::string& utf8) override { form_.onNotice(utf8); }
    void runFinished(const RunSummary& summary) override { form_.onRunFinished(summary); }

private:
    SubmitForm& form_;
    Subscription subscription_;
};

// Order matters: buildLayout hands model_ to the list, nameInputs finds widgets that buildLayout
// created, and wireCommands needs the list's selection model, which exists only after setModel.
SubmitForm::SubmitForm(Shell& shell, SubmissionSession& session, QWidget* parent)
    : QWidget(parent), shell_(shell), session_(session) {
    // The list model subscribes first, so that rows are current when the form's own handlers run.
    model_ = new EngineListModel(session_, this);
    buildLayout();
    nameInputs();
    wireCommands();

    // Single-shot and not restarted while active, so a refresh runs at most one interval after the
    // first change of a burst.
    counterRefresh_.setSingleShot(true);
    counterRefresh_.setInterval(EngineListModel::kRefreshInterval);
    connect(&counterRefresh_, &QTimer::timeout, this, &SubmitForm::refreshCounters);

    // The edits show the up-down's value as it stands after setValue. The valueChanged handlers
    // are already wired, so any change signal raised here goes straight back to the session.
    upTimeOut_->setValue(session_.timeLimit());
    upTimeOut1_->setText(QString::number(upTimeOut_->value()));
    connections_->setValue(session_.connections());
    edConnections_->setText(QString::number(connections_->value()));
    reportbox_->setChecked(session_.report());
    mtproxy_->setChecked(session_.proxiesOn());

    // Subscribing last means no notification can reach a half-built form; the four calls after it
    // pull the state that was current before subscribing.
    events_ = std::make_unique<Events>(*this);
    showRangeFields();
    refreshCounters();
    applyControls();
    onLogChanged();
}

// Defined here because Events is incomplete in the header, and a unique_ptr needs the complete
// type to delete it. events_ is the last member, so it is destroyed first and the subscription
// ends before any widget pointer goes stale.
SubmitForm::~SubmitForm() = default;

// ---------------------------------------------------------------------------------------------
// Layout

// Accessible names of the inputs whose labels are not their buddies, as a screen reader reads them.
void SubmitForm::nameInputs() {
    // Pairs of object name and accessible name; an input that already has an accessible name keeps
    // it.
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"ListView1", "搜索引擎列表"}, {"Edit1", "开始登录序号"},  {"Edit2", "结束登录序号"},
        {"Edit3", "当前选定总数"},     {"bcount", "引擎数据总数"}, {"displaymemo", "登录记录"},
        {"totalbar", "登录进度"},      {"threadbar", "登录线程"},  {"successbar", "登录成功"},
        {"failbar", "登录失败"},       {"upTimeOut1", "超时时间"}, {"edConnections", "同步登录"},
    };
    // A name with no matching child is skipped without error.
    for (const auto& [object, name] : kNames)
        if (auto* w = findChild<QWidget*>(QLatin1String(object)); w != nullptr && w->accessibleName().isEmpty())
            w->setAccessibleName(QString::fromUtf8(name));
}

void SubmitForm::buildLayout() {
    // The command row: five buttons on the left, with the stretch pushing them together.
    auto* buttons = new QHBoxLayout;
    subStart_ = makeButton(this, "SubStart", QStringLiteral("登 录"), QStringLiteral("Start submission"));
    pausebut_ = makeButton(this, "pausebut", kPauseCaption, QStringLiteral("pause submission"));
    stopbut_ = makeButton(this, "stopbut", QStringLiteral("停止登录"), QStringLiteral("Stop submission"));
    failresub_ = makeButton(this, "failresub", QStringLiteral("本次登录失败补救登录"),
                            QStringLiteral("重新登录“登录失败”的引擎"));
    openlast_ = makeButton(this, "openlast", QStringLiteral("上次登录失败补救登录"),
                           QStringLiteral("重新登录“登录失败”的引擎"));
    for (QPushButton* b : {subStart_, pausebut_, stopbut_, failresub_, openlast_}) buttons->addWidget(b);
    buttons->addStretch(1);

    // The engine table: whole-row extended selection, no editing, and the session's rows come
    // through model_.
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("ListView1"));
    list_->setModel(model_);
    list_->setShowGrid(false);
    list_->setWordWrap(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setIconSize(QSize(16, 16));
    list_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->verticalHeader()->hide();
    // Fixed, uniform row heights: the view never measures rows, whatever the catalogue's size.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(18);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->horizontalHeader()->setStretchLastSection(false);
    // Column widths come from the model, so the model and the view agree on the layout of each
    // column.
    for (int c = 0; c < EngineListModel::ColumnCount; ++c)
        list_->horizontalHeader()->resizeSection(c, EngineListModel::columnWidth(c));
    // Black background with cyan text; AlternateBase is also black, so alternating rows look like
    // plain rows.
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::AlternateBase, Qt::black);
    palette.setColor(QPalette::Text, QColor(0x00, 0xFF, 0xFF));
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x40, 0x80));
    palette.setColor(QPalette::HighlightedText, QColor(0x00, 0xFF, 0xFF));
    list_->setPalette(palette);
    // Right-clicks emit customContextMenuRequested, which wireCommands turns into the copy menu.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);

    // The same two actions serve the context menu and the keyboard shortcut.
    copySelected_ = new QAction(QStringLiteral("复制选中的行"), list_);
    copySelected_->setObjectName(QStringLiteral("copySelectedRows"));
    copySelected_->setShortcut(QKeySequence::Copy);
    // WidgetShortcut limits the copy shortcut to the list having focus, so it does not take the
    // copy key from the log or the edits.
    copySelected_->setShortcutContext(Qt::WidgetShortcut);
    copyAll_ = new QAction(QStringLiteral("复制全部行"), list_);
    copyAll_->setObjectName(QStringLiteral("copyAllRows"));
    list_->addAction(copySelected_);
    list_->addAction(copyAll_);

    // The result detail of the current row, filled by showDetail.
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("resultDetail"));
    detail_->setFrameShape(QFrame::StyledPanel);
    detail_->setFrameShadow(QFrame::Sunken);
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An Ignored horizontal policy keeps a long detail line from widening the list column.
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    detail_->setToolTip(QStringLiteral("所选引擎的登录结果"));

    // The list takes all spare height of its column; the detail line sits under it at its own
    // height.
    auto* listColumn = new QVBoxLayout;
    listColumn->setSpacing(2);
    listColumn->addWidget(list_, 1);
    listColumn->addWidget(detail_);

    // The list column stretches and the settings group stays at its fixed width, pinned to the
    // top.
    auto* middle = new QHBoxLayout;
    middle->addLayout(listColumn, 1);
    middle->addWidget(buildSettingsGroup(), 0, Qt::AlignTop);

    // Read-only but selectable by mouse and keyboard so log lines can be copied; no wrapping, so
    // each log entry stays on one line.
    displaymemo_ = new QPlainTextEdit(this);
    displaymemo_->setObjectName(QStringLiteral("displaymemo"));
    displaymemo_->setReadOnly(true);
    displaymemo_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    displaymemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    displaymemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Same minimum width as the settings group above it.
    displaymemo_->setMinimumWidth(kSettingsWidth);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(buildProgressPanel(), 1);
    bottom->addWidget(displaymemo_, 1);

    // The middle row takes the spare height; the buttons and the bottom row keep their natural
    // heights.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(6);
    page->addLayout(buttons);
    page->addLayout(middle, 1);
    page->addLayout(bottom);
}

// Builds the range fields, the timeout and parallel up-downs, the report option and the proxy
// option inside one fixed-width group.
QWidget* SubmitForm::buildSettingsGroup() {
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox11"));
    group->setFixedWidth(kSettingsWidth);

    // Edit1 and Edit2 take typed input; Edit3 is read-only and only shows the session's count.
    edit1_ = makeEdit(group, "Edit1", 4, false, 56);
    edit2_ = makeEdit(group, "Edit2", 4, false, 56);
    edit3_ = makeEdit(group, "Edit3", 4, true, 56);
    bcount_ = new QLabel(group);
    bcount_->setObjectName(QStringLiteral("bcount"));
    bcount_->setFrameShape(QFrame::Panel);
    bcount_->setFrameShadow(QFrame::Sunken);
    bcount_->setFixedWidth(56);
    // The form filters these two edits to run the range check when focus leaves them.
    for (QLineEdit* e : {edit1_, edit2_}) e->installEventFilter(this);

    // One row per caption and field, in the order of the rows array.
    auto* range = new QGridLayout;
    range->setHorizontalSpacing(8);
    const std::pair<QString, QWidget*> rows[] = {{QStringLiteral("开始登录序号"), edit1_},
                                                 {QStringLiteral("结束登录序号"), edit2_},
                                                 {QStringLiteral("引擎数据总数"), bcount_},
                                                 {QStringLiteral("当前选定总数"), edit3_}};
    int r = 0;
    for (const auto& [caption, field] : rows) {
        range->addWidget(new QLabel(caption, group), r, 0);
        range->addWidget(field, r, 1);
        ++r;
    }
    // An empty stretching third column keeps the fields next to their captions.
    range->setColumnStretch(2, 1);

    // A read-only edit with its up-down, in its own small group.
    const auto spinGroup = [group](const QString& title, QLineEdit*& edit, const char* editName, UpDown*& upDown,
                                   const char* upDownName, const QString& hint, const QString& editHint) {
        // edit and upDown are references to the form's pointer members, so each call fills one
        // pair of members.
        auto* box = new QGroupBox(title, group);
        edit = makeEdit(box, editName, 3, true, 36);
        edit->setToolTip(editHint);
        upDown = new UpDown(box);
        upDown->setObjectName(QLatin1String(upDownName));
        upDown->setToolTip(hint);
        // Both up-downs are limited to 1..100; the session's value is what the edit finally shows.
        upDown->setRange(1, 100);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(6, 2, 6, 4);
        row->setSpacing(0);
        row->addWidget(edit);
        row->addWidget(upDown);
        row->addStretch(1);
        return box;
    };
    // The timeout pair's values are passed to the session's time limit in wireCommands.
    QGroupBox* timeout = spinGroup(QStringLiteral(" 超时时间 "), upTimeOut1_, "upTimeOut1", upTimeOut_, "upTimeOut",
                                   QStringLiteral("上下调节超时时间"), QStringLiteral("单位为秒"));
    QGroupBox* parallel = spinGroup(QStringLiteral(" 同步登录 "), edConnections_, "edConnections", connections_,
                                    "Connections", QStringLiteral("上下调节同步登录数目"), QString());

    // The checkbox state goes to session_.setReport when toggled.
    auto* result = new QGroupBox(QStringLiteral(" 登录结果 "), group);
    reportbox_ = new QCheckBox(QStringLiteral("生成报告"), result);
    reportbox_->setObjectName(QStringLiteral("reportbox"));
    auto* resultRow = new QHBoxLayout(result);
    resultRow->setContentsMargins(6, 2, 6, 4);
    resultRow->addWidget(reportbox_);

    // Turning this on loads proxy.txt from the work folder (see proxyToggled).
    auto* proxies = new QGroupBox(QStringLiteral("使用多代理"), group);
    mtproxy_ = new QCheckBox(QStringLiteral("是"), proxies);
    mtproxy_->setObjectName(QStringLiteral("mtproxy"));
    label14_ = new QLabel(proxies);
    label14_->setObjectName(QStringLiteral("Label14"));
    label14_->setTextFormat(Qt::RichText);
    // The link is not opened by the label: Qt emits linkActivated, and wireCommands sends it to
    // the shell's document viewer.
    label14_->setText(
        QStringLiteral("<a href=\"proxy.htm\" style=\"color:#ff0000; text-decoration:none;\"><b>?</b></a>"));
    label14_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label14_->setToolTip(QStringLiteral("使用多代理说明"));
    label14_->setCursor(Qt::PointingHandCursor);
    auto* proxyRow = new QHBoxLayout(proxies);
    proxyRow->setContentsMargins(6, 2, 6, 4);
    proxyRow->addWidget(mtproxy_);
    proxyRow->addWidget(label14_);
    proxyRow->addStretch(1);

    // A 2×2 grid: timeout and parallel on the first row, report and proxies on the second.
    auto* options = new QGridLayout;
    options->setSpacing(4);
    options->addWidget(timeout, 0, 0);
    options->addWidget(parallel, 0, 1);
    options->addWidget(result, 1, 0);
    options->addWidget(proxies, 1, 1);

    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(8, 8, 8, 8);
    column->addLayout(range);
    column->addLayout(options);
    return group;
}

// The progress panel: four rows, each with a counter panel and a bar, drawn on a gradient panel.
QWidget* SubmitForm::buildProgressPanel() {
    // Top to bottom from silver to grey, with a border.
    auto* panel = new FillPanel(this);
    panel->setFillMode(FillPanel::FillMode::UpDown);
    panel->setStartColor(QColor(0xc0, 0xc0, 0xc0));
    panel->setEndColor(QColor(0x80, 0x80, 0x80));
    panel->setBorder(true);
    // Kept as a member so the counters and bars can be parented to it.
    fillPanel_ = panel;
    fillPanel_->setObjectName(QStringLiteral("MMJFillPanel1"));

    postingTo_ = makeCounter(fillPanel_, "posting_to", QStringLiteral("Number of sites that have been posted."));
    sending_ = makeCounter(fillPanel_, "sending", QStringLiteral("Which site is beeing posted to."));
    success_ = makeCounter(fillPanel_, "success", QStringLiteral("Number of successfull submissions"));
    failed_ = makeCounter(fillPanel_, "failed", QStringLiteral("Number of failed submissions"));
    totalbar_ = makeBar(fillPanel_, "totalbar");
    threadbar_ = makeBar(fillPanel_, "threadbar");
    successbar_ = makeBar(fillPanel_, "successbar");
    failbar_ = makeBar(fillPanel_, "failbar");

    auto* grid = new QGridLayout(fillPanel_);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Each row pairs a counter with its bar; refreshCounters fills both from the same RunCounters.
    const struct {
        const char* counterCaption;
        QLabel* counter;
        const char* barCaption;
        QProgressBar* bar;
    } lines[] = {{"登录数目", postingTo_, "登录进度", totalbar_},
                 {"线程数目", sending_, "登录线程", threadbar_},
                 {"成功数目", success_, "登录成功", successbar_},
                 {"失败数目", failed_, "登录失败", failbar_}};
    int row = 0;
    for (const auto& line : lines) {
        auto* counterLabel = new QLabel(QString::fromUtf8(line.counterCaption), fillPanel_);
        auto* barLabel = new QLabel(QString::fromUtf8(line.barCaption), fillPanel_);
        for (QLabel* l : {counterLabel, barLabel}) l->setProperty("counter", false);
        grid->addWidget(counterLabel, row, 0);
        grid->addWidget(line.counter, row, 1);
        grid->addWidget(barLabel, row, 2);
        grid->addWidget(line.bar, row, 3);
        ++row;
    }
    // Only the bar column stretches, so counters keep their minimum width.
    grid->setColumnStretch(3, 1);
    return fillPanel_;
}

// Connects each button and input to the session; menu actions are connected later in
// attachMenuCommands.
void SubmitForm::wireCommands() {
    connect(subStart_, &QPushButton::clicked, this, &SubmitForm::startClicked);
    connect(pausebut_, &QPushButton::clicked, this, &SubmitForm::pauseClicked);
    connect(stopbut_, &QPushButton::clicked, this, &SubmitForm::stopClicked);
    connect(failresub_, &QPushButton::clicked, this, &SubmitForm::resubmitClicked);
    connect(openlast_, &QPushButton::clicked, this, &SubmitForm::openLastClicked);

    // The edit shows what the session kept rather than the raw value, so any adjustment the
    // session makes is what the user sees.
    connect(upTimeOut_, &UpDown::valueChanged, this, [this](int seconds) {
        session_.setTimeLimit(seconds);
        upTimeOut1_->setText(QString::number(session_.timeLimit()));
    });
    connect(connections_, &UpDown::valueChanged, this, [this](int limit) {
        session_.setConnections(limit);
        edConnections_->setText(QString::number(session_.connections()));
    });
    connect(reportbox_, &QCheckBox::toggled, this, [this](bool on) { session_.setReport(on); });
    connect(mtproxy_, &QCheckBox::toggled, this, &SubmitForm::proxyToggled);
    // Only proxy.htm is opened, whatever link the label holds.
    connect(label14_, &QLabel::linkActivated, this, [this] { shell_.openDocument(QStringLiteral("proxy.htm")); });

    connect(copySelected_, &QAction::triggered, this, [this] { copyRows(true); });
    connect(copyAll_, &QAction::triggered, this, [this] { copyRows(false); });
    // A fresh menu is built for each right-click and deletes itself on close; the actions survive
    // because the list owns them.
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(list_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Copy-selected is enabled only while rows are selected.
        copySelected_->setEnabled(list_->selectionModel()->hasSelection());
        menu->addAction(copySelected_);
        menu->addAction(copyAll_);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    // The detail line follows the current row, not the selection.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDetail(); });
    // Refreshes the detail only when the row that changed is the current one.
    connect(model_, &EngineListModel::detailChanged, this, [this](int row) {
        if (list_->currentIndex().isValid() && list_->currentIndex().row() == row) showDetail();
    });
    // After a reset the current index may be gone; showDetail then clears the line.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { showDetail(); });
}

// ---------------------------------------------------------------------------------------------
// What the window uses

bool SubmitForm::busy() const { return session_.busy() || session_.runActive(); }

// The enabled states live in the session; the form only mirrors them.
const Controls& SubmitForm::controls() const { return session_.controls(); }

// n3_, n4_ and n5_ are QPointers, so an action destroyed by the window turns into null and
// applyControls skips it.
void SubmitForm::attachMenuCommands(QAction* n3, QAction* n4, QAction* n5) {
    n3_ = n3;
    n4_ = n4;
    n5_ = n5;
    // A null action is left out; the others reuse the button slots.
    if (n3) connect(n3, &QAction::triggered, this, &SubmitForm::pauseClicked);
    if (n4) connect(n4, &QAction::triggered, this, &SubmitForm::resubmitClicked);
    if (n5) connect(n5, &QAction::triggered, this, &SubmitForm::stopClicked);
    applyControls();
}

// A missing or empty "workFolder" setting falls back to the home folder.
QString SubmitForm::workFolder() {
    const QSettings settings(QStringLiteral("tarnolin"), QStringLiteral("pomwix"));
    const QString folder = settings.value(QStringLiteral("workFolder")).toString();
    return folder.isEmpty() ? QDir::homePath() : folder;
}

// ---------------------------------------------------------------------------------------------
// Commands

void SubmitForm::startClicked() {
    // The session reads the range from its own fields, so typed text is checked first; a refused
    // field stops the start.
    if (!commitRangeFields()) return;
    handle(session_.start());
    // The command may correct the range or the count, so the fields are re-shown.
    showRangeFields();
}

// One command for both pause and resume; the session decides which by its state.
void SubmitForm::pauseClicked() { handle(session_.pauseClick()); }

void SubmitForm::stopClicked() { handle(session_.stop()); }

// Needs the same range commit as a start.
void SubmitForm::resubmitClicked() {
    if (!commitRangeFields()) return;
    handle(session_.resubmit());
    showRangeFields();
}

// Restores the last run's state without reading the range, then shows whatever range the session
// now holds.
void SubmitForm::openLastClicked() {
    handle(session_.restoreLast());
    showRangeFields();
}

// Calls session commands directly with their results discarded, so no message box opens during a
// close.
void SubmitForm::stopForClose() {
    // Stop is refused while paused: resume first, so that the stop can abort what runs.
    if (session_.paused()) (void)session_.pauseClick();
    // busy() stays true while a run is going.
    if (session_.busy()) (void)session_.stop();
    // After a stop (or when the stop was refused) the requests still running are aborted; each
    // ends through the loop and the last one ends the run.
    if (session_.runActive()) session_.abortAll();
}

// Used by every command and by the window's catalogue loads.
void SubmitForm::handle(const CommandResult& result) {
    // A command's own changes show at once; only a run's stream of changes is batched.
    refreshCounters();
    // A user message takes priority over the outcome; its box replaces any warning or status text.
    if (result.message) {
        showUserMessage(*result.message);
        return;
    }
    // Only Failed and StillEnding are shown; any other outcome shows nothing beyond the refreshed
    // counters.
    switch (result.outcome) {
        case CommandResult::Outcome::Failed:
            shell_.prompter().message(QMessageBox::Warning, QStringLiteral("登录"), textFromUtf8(result.error));
            break;
        case CommandResult::Outcome::StillEnding:
            shell_.showStatus(QStringLiteral("停止的登录还有请求没有结束，请稍候再试"));
            break;
        default:
            break;
    }
}

// The caption and text arrive in the code page and are converted for display; After picks what
// happens once the box is closed.
void SubmitForm::showUserMessage(const UserMessage& message) {
    shell_.prompter().message(QMessageBox::Information, messageFromGbk(message.caption), messageFromGbk(message.text));
    // Each case leaves focus or the current page where the session wants the user to act next.
    switch (message.after) {
        case UserMessage::After::FocusEdit1:
            // Posted: the message may come from the field's own focus-out.
            QTimer::singleShot(0, edit1_, [this] { edit1_->setFocus(Qt::OtherFocusReason); });
            break;
        case UserMessage::After::FocusEdit2:
            // Posted for the same reason as Edit1's case.
            QTimer::singleShot(0, edit2_, [this] { edit2_->setFocus(Qt::OtherFocusReason); });
            break;
        case UserMessage::After::SubmissionPage:
            shell_.showPage(Page::Submit);
            break;
        case UserMessage::After::ProfilePage:
            shell_.showPage(Page::Profile);
            break;
        case UserMessage::After::Nothing:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Range fields

bool SubmitForm::eventFilter(QObject* watched, QEvent* event) {
    // Only focus-out of the two range edits is examined.
    if (event->type() == QEvent::FocusOut && (watched == edit1_ || watched == edit2_)) {
        // Leaving the field for another control of the window; a switch to another window or a
        // popup menu is no exit.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Window switches and popup menus are excluded, so a check and its message box do not fire
        // when the user only glances at another window.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            (void)checkRangeField(watched == edit1_ ? 1 : 2);
    }
    // The event is never consumed, so the edit still handles its own focus-out.
    return QWidget::eventFilter(watched, event);
}

// Returns true when the session gave no message. The guard makes a nested call, such as one raised
// by a focus change while the message box is shown, return true without checking again.
bool SubmitForm::checkRangeField(int which) {
    if (checkingRange_) return true;
    checkingRange_ = true;
    QLineEdit* edit = which == 1 ? edit1_ : edit2_;
    // Text the code page cannot hold is no number either; its UTF-8 bytes fail the digit check.
    auto gbk = gbkFromText(edit->text());
    // The fallback passes the raw UTF-8 bytes, which the session's digit check refuses.
    const std::string typed = gbk ? std::move(*gbk) : edit->text().toStdString();
    // Each field has its own exit check in the session; the session stores the field and recounts
    // Edit3.
    const std::optional<UserMessage> message = which == 1 ? session_.edit1Exit(typed) : session_.edit2Exit(typed);
    // The check may correct this field and recounts Edit3; the other field may hold text not
    // checked yet and keeps it.
    const std::string& now = which == 1 ? session_.edit1() : session_.edit2();
    // The text is rewritten only when the session changed it, so an unchanged entry keeps its
    // cursor and selection.
    if (now != typed) edit->setText(textFromGbk(now));
    edit3_->setText(textFromGbk(session_.edit3()));
    if (message) showUserMessage(*message);
    checkingRange_ = false;
    // Cleared before returning so later focus-outs are checked again.
    return !message;
}

// Checks only a field whose text differs from what the session holds, and stops at the first
// refusal. For example, if the session holds Edit1 "1" and Edit1 shows "5" while Edit2 matches,
// only Edit1 is checked.
bool SubmitForm::commitRangeFields() {
    for (int which : {1, 2}) {
        QLineEdit* edit = which == 1 ? edit1_ : edit2_;
        const std::string& known = which == 1 ? session_.edit1() : session_.edit2();
        // The && makes an unchanged field skip its check entirely.
        if (edit->text() != textFromGbk(known) && !checkRangeField(which)) return false;
    }
    return true;
}

// Re-shows Edit1, Edit2, Edit3 and bcount from the session and widens the fields to fit the
// catalogue's size.
void SubmitForm::showRangeFields() {
    // Four digits are typed into the range fields; a catalogue of 10,000 records or more needs
    // as many digits as its size has, or its last records could never be named (and a size
    // shown in a four-character field would be cut short).
    const int digits = std::max(4, static_cast<int>(QString::number(session_.bcount()).size()));
    // For example, bcount 12345 gives "12345", five characters, so a maximum of 5; bcount 800
    // keeps the minimum of 4.
    for (QLineEdit* e : {edit1_, edit2_, edit3_}) e->setMaxLength(digits);
    // A field keeps what was typed when the session holds the same text (a refused entry stays
    // visible, as typed, for correction).
    const auto show = [](QLineEdit* edit, const std::string& gbk) {
        // Matches the text either in the code page or, when it cannot be encoded, as raw UTF-8,
        // the same two forms checkRangeField sends.
        auto typed = gbkFromText(edit->text());
        if (typed && *typed == gbk) return;
        // Unencodable text equal to the session's raw bytes counts as unchanged too.
        if (!typed && gbk == edit->text().toStdString()) return;
        edit->setText(textFromGbk(gbk));
    };
    show(edit1_, session_.edit1());
    show(edit2_, session_.edit2());
    show(edit3_, session_.edit3());
    // bcount is a plain label, so it is always rewritten.
    bcount_->setText(QString::number(session_.bcount()));
}

// ---------------------------------------------------------------------------------------------
// What the session reports

void SubmitForm::onRowsReset() {
    // New rows can change the count and the range, so the fields and counters are re-shown
    // together.
    showRangeFields();
    refreshCounters();
}

// Updates the widgets first, so the window reads current states when it reacts to the signal.
void SubmitForm::onControlsChanged() {
    applyControls();
    Q_EMIT controlsChanged();
}

// Maps the session's Controls flags onto the buttons, up-downs, range edits and attached menu
// actions. It runs at construction, on every controls notification and after menu actions are
// attached.
void SubmitForm::applyControls() {
    const Controls& c = session_.controls();
    subStart_->setEnabled(c.subStart);
    pausebut_->setEnabled(c.pausebut);
    pausebut_->setText(c.pauseShowsResume ? kResumeCaption : kPauseCaption);
    stopbut_->setEnabled(c.stopbut);
    failresub_->setEnabled(c.failresub);
    openlast_->setEnabled(c.openlast);
    connections_->setEnabled(c.connections);
    // The timeout up-down follows the input lock, while the connections up-down has its own flag.
    upTimeOut_->setEnabled(!c.inputsLocked);
    // The lock: edits become read-only; Edit3 and the two edits of the up-downs always are.
    edit1_->setReadOnly(c.inputsLocked);
    edit2_->setReadOnly(c.inputsLocked);
    // N3 follows pausebut's enabled state and its pause or resume caption, in the menu's shorter
    // wording.
    if (n3_) {
        n3_->setEnabled(c.pausebut);
        n3_->setText(c.pauseShowsResume ? kResumeMenuCaption : kPauseMenuCaption);
    }
    if (n4_) n4_->setEnabled(c.failresub);
    if (n5_) n5_->setEnabled(c.stopbut);
}

// Stops a pending timer first, so a direct refresh also cancels the batched one.
void SubmitForm::refreshCounters() {
    counterRefresh_.stop();
    const RunCounters& c = session_.counters();
    postingTo_->setText(QString::number(c.postingTo));
    sending_->setText(QString::number(c.sending));
    success_->setText(QString::number(c.success));
    failed_->setText(QString::number(c.failed));
    showBar(totalbar_, c.totalbar);
    showBar(threadbar_, c.threadbar);
    showBar(successbar_, c.successbar);
    showBar(failbar_, c.failbar);
}

// Rebuilds the whole log text from the session's lines on every change instead of appending.
void SubmitForm::onLogChanged() {
    QStringList lines;
    for (const std::string& line : session_.logLinesGbk()) lines << textFromGbk(line);
    // Each line is converted from the code page before joining.
    displaymemo_->setPlainText(lines.join(QLatin1Char('\n')));
    // Moving the cursor and the scroll bar to the end keeps the newest line in view.
    displaymemo_->moveCursor(QTextCursor::End);
    displaymemo_->verticalScrollBar()->setValue(displaymemo_->verticalScrollBar()->maximum());
}

// Notices go only to the status bar, never to a message box.
void SubmitForm::onNotice(const std::string& utf8) { shell_.showStatus(textFromUtf8(utf8)); }

// The model's batched changes are flushed and the counters refreshed at once, so the view shows
// the run's final state before any report or box.
void SubmitForm::onRunFinished(const RunSummary& summary) {
    // The last changes of the run reach the view with its end.
    model_->flush();
    // Direct refresh, which also cancels any pending batched one.
    refreshCounters();
    // Opening the report and the message boxes wait for the next turn of the loop: a modal box
    // must not run inside the session's notification.
    QMetaObject::invokeMethod(
        this, [this, summary] { reportRunEnd(summary); }, Qt::QueuedConnection);
}

// Runs one turn after the run's notification: it opens the report, shows any report error, then
// any status error, and finally emits runEnded.
void SubmitForm::reportRunEnd(const RunSummary& summary) {
    // The path's native string is decoded with the local file encoding and opened as a local-file
    // URL.
    if (summary.reportPath)
        shell_.openAddress(
            QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(summary.reportPath->string()))));
    // The note that the results were saved is added only when the status was saved, so the two
    // warnings never contradict each other.
    if (!summary.reportError.empty())
        shell_.prompter().message(
            QMessageBox::Warning, QStringLiteral("生成报告"),
            QStringLiteral("登录报告没有生成。\n") + textFromUtf8(summary.reportError) +
                (summary.statusError.empty() ? QStringLiteral("\n\n本次登录的结果已经保存。") : QString()));
    // Without a saved status, the "上次登录失败补救登录" command has nothing to restore from.
    if (!summary.statusError.empty())
        shell_.prompter().message(QMessageBox::Warning, QStringLiteral("登录结果"),
                                  QStringLiteral("本次登录的结果没有保存，“上次登录失败补救登录”将无法使用。\n") +
                                      textFromUtf8(summary.statusError));
    // Emitted after every warning, so a close waiting for the run's end proceeds only after the
    // user has seen them.
    Q_EMIT runEnded();
}

// ---------------------------------------------------------------------------------------------
// Result detail, copying, proxies

void SubmitForm::showDetail() {
    // No current row clears the detail line.
    const QModelIndex current = list_->currentIndex();
    detail_->setText(current.isValid() ? model_->detailText(current.row()) : QString());
}

// Copies selected rows, or all rows, as tab-separated text and reports the count in the status
// bar.
void SubmitForm::copyRows(bool selectedOnly) {
    QList<int> rows;
    if (selectedOnly) {
        for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows << index.row();
        // Selection order follows the user's clicks; sorting gives the rows in list order.
        std::sort(rows.begin(), rows.end());
    } else {
        const int count = model_->rowCount();
        rows.reserve(count);
        for (int row = 0; row < count; ++row) rows << row;
    }
    // An empty list copies nothing and shows no status.
    if (rows.isEmpty()) return;
    QApplication::clipboard()->setText(model_->rowsAsTabText(rows));
    shell_.showStatus(QStringLiteral("已复制 %1 行").arg(rows.size()));
}

// Unchecking turns proxies off at once; checking loads proxy.txt from the work folder and undoes
// the check when loading fails.
void SubmitForm::proxyToggled(bool on) {
    if (!on) {
        session_.useProxies(false);
        return;
    }
    // encodeName gives the path in the local file encoding the session expects.
    const QString path = QDir(workFolder()).filePath(QStringLiteral("proxy.txt"));
    const Status loaded = session_.useProxyFile(QFile::encodeName(path).toStdString());
    // On success the checkbox stays checked and no message is shown.
    if (loaded) return;
    {
        // Blocking signals keeps the uncheck from calling proxyToggled(false) again.
        const QSignalBlocker blocker(mtproxy_);
        mtproxy_->setChecked(false);
    }
    // The session's error message is shown as information, not as a warning.
    shell_.prompter().message(QMessageBox::Information, QStringLiteral("使用多代理"),
                              textFromUtf8(loaded.error().message));
}

}  // namespace pomwix::app
