/*
 * Serves the session's engine rows to Qt views as a three-column table, and keeps for each row
 * what its latest request brought back while this model exists. The session drives the model
 * through the observer hooks. rowsAboutToReset and rowsReset bracket a list replacement as one
 * model reset. rowChanged collects rows into pending_ and starts the single-shot refresh_ timer,
 * and flush turns the collected spans into dataChanged signals. targetFinished fills the row's
 * Outcome and emits detailChanged so detail views reread detailText. Captions and regions are
 * converted from code page bytes on first use and cached until the next reset.
 */
#include "app/models/engine_list_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

#include "app/code_page_text.h"

namespace pomwix::app {

namespace {

// Side of the square mark pixmaps, in pixels; every coordinate drawn below lies inside this 16 x
// 16 square.
constexpr int kMarkSize = 16;

// Our own artwork for the marks: drawn once, red on transparent, to sit on the list's black.
QPixmap drawMark(RowImage image) {
    QPixmap pixmap(kMarkSize, kMarkSize);
    pixmap.fill(Qt::transparent);
    // None returns the blank transparent pixmap before any painter is opened, so markIcon still
    // has an icon for unmarked rows.
    if (image == RowImage::None) return pixmap;
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xFF, 0x20, 0x20);
    // A 2.4 pixel pen with round caps and joins keeps the tick and the cross soft at 16 pixels.
    QPen pen(red, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (image) {
        case RowImage::Success: {
            p.setPen(pen);
            QPainterPath tick;
            // The tick is a short stroke down to (6.5, 12.5), then a long stroke up to the top
            // right corner.
            tick.moveTo(2.5, 8.5);
            tick.lineTo(6.5, 12.5);
            tick.lineTo(13.5, 3.5);
            p.drawPath(tick);
            break;
        }
        case RowImage::Failure:
            p.setPen(pen);
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
        case RowImage::InProgress: {
            p.setPen(Qt::NoPen);
            p.setBrush(red);
            // A filled right-pointing triangle with no outline, since the pen was set to none
            // above.
            const QPointF triangle[] = {{4.0, 2.5}, {13.5, 8.0}, {4.0, 13.5}};
            p.drawPolygon(triangle, 3);
            break;
        }
        case RowImage::None:
            break;
    }
    return pixmap;
}

// Milliseconds shown as seconds with two decimals: 1234 becomes "1.23" and 250 becomes "0.25".
QString seconds(qint64 ms) { return QString::number(static_cast<double>(ms) / 1000.0, 'f', 2); }

}  // namespace

EngineListModel::EngineListModel(SubmissionSession& session, QObject* parent)
    : QAbstractTableModel(parent), session_(session) {
    // Starts the clock that startedMs and tookMs are measured on; both are offsets from this
    // moment.
    elapsed_.start();
    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshInterval);
    // The timer is single-shot, and rowChanged starts it only when it is idle, so the first change
    // of a batch decides when flush runs, at most kRefreshInterval later.
    connect(&refresh_, &QTimer::timeout, this, &EngineListModel::flush);
    const auto count = session_.rows().size();
    outcomes_.resize(count);
    captions_.resize(count);
    regions_.resize(count);
    // Subscribes only after the per-row vectors match the session's rows; subscription_ holds the
    // subscription for the model's lifetime.
    subscription_ = session_.subscribe(*this);
}

EngineListModel::~EngineListModel() = default;

int EngineListModel::rowCount(const QModelIndex& parent) const {
    // No rows are reported between rowsAboutToReset and rowsReset, because the session's rows may
    // already be changing under the views.
    if (parent.isValid() || resetting_) return 0;
    return static_cast<int>(session_.rows().size());
}

int EngineListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// Fixed pixel widths; every column other than the name column, the status column included, gets
// 130.
int EngineListModel::columnWidth(int column) {
    switch (column) {
        case NameColumn:
            return 172;
        case RegionColumn:
            return 130;
        default:
            return 130;
    }
}

// The four icons are drawn once, on the first call, and then shared by every caller; any value not
// listed falls to the blank mark.
QIcon EngineListModel::markIcon(RowImage image) {
    static const QIcon none(drawMark(RowImage::None));
    static const QIcon success(drawMark(RowImage::Success));
    static const QIcon failure(drawMark(RowImage::Failure));
    static const QIcon running(drawMark(RowImage::InProgress));
    switch (image) {
        case RowImage::Success:
            return success;
        case RowImage::Failure:
            return failure;
        case RowImage::InProgress:
            return running;
        case RowImage::None:
            break;
    }
    return none;
}

const EngineListModel::Outcome& EngineListModel::outcome(int row) const {
    static const Outcome none;
    // A row outside outcomes_ gets a shared default Outcome (not started, not finished), so
    // callers need no range check of their own.
    return row >= 0 && row < static_cast<int>(outcomes_.size()) ? outcomes_[static_cast<std::size_t>(row)] : none;
}

QString EngineListModel::caption(int row) const {
    // The cache grows to the session's current row count when the row lies beyond it. A null
    // QString marks an entry that has not been converted yet.
    if (row >= static_cast<int>(captions_.size())) captions_.resize(session_.rows().size());
    QString& cached = captions_[static_cast<std::size_t>(row)];
    if (cached.isNull()) cached = textFromGbk(session_.rows()[static_cast<std::size_t>(row)].caption);
    return cached;
}

// Uses the same lazy, cached conversion as caption, but for the region column.
QString EngineListModel::region(int row) const {
    if (row >= static_cast<int>(regions_.size())) regions_.resize(session_.rows().size());
    QString& cached = regions_[static_cast<std::size_t>(row)];
    if (cached.isNull()) cached = textFromGbk(session_.rows()[static_cast<std::size_t>(row)].region);
    return cached;
}

QVariant EngineListModel::data(const QModelIndex& index, int role) const {
    // Indexes at or past the current row count are refused, which also covers the empty table
    // during a reset.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount) return {};
    const int row = index.row();
    const EngineRow& r = session_.rows()[static_cast<std::size_t>(row)];
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == NameColumn) return caption(row);
            if (index.column() == RegionColumn) return region(row);
            // The status is converted on every call and never cached, because it changes during a
            // run.
            return textFromGbk(r.status);
        case Qt::DecorationRole:
            // Only the name column carries the row's mark.
            if (index.column() == NameColumn) return markIcon(r.image);
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == NameColumn)
                return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::ToolTipRole:
            // Every column gives the same tooltip, the row's detail text.
            return detailText(row);
        default:
            return {};
    }
}

QVariant EngineListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers fall back to the base class.
    if (orientation != Qt::Horizontal) return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
        case Qt::DisplayRole:
            if (section == NameColumn) return QStringLiteral("    搜索引擎名称");
            if (section == RegionColumn) return QStringLiteral("引擎所属国家");
            if (section == StatusColumn) return QStringLiteral("登录提交结果");
            return {};
        case Qt::DecorationRole:
            // The name column's heading also shows the success tick.
            if (section == NameColumn) return markIcon(RowImage::Success);
            return {};
        case Qt::TextAlignmentRole:
            if (section == NameColumn) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        default:
            return {};
    }
}

void EngineListModel::rowsAboutToReset() {
    // Repeated announcements before rowsReset are ignored, so beginResetModel is called once for
    // each reset.
    if (resetting_) return;
    // Changes collected for the old rows name rows that are about to go.
    refresh_.stop();
    (void)pending_.takeSpans();
    beginResetModel();
    resetting_ = true;
}

void EngineListModel::rowsReset() {
    // A reset announced only through rowsReset still opens the model reset here, so that begin and
    // end always come in pairs.
    if (!resetting_) beginResetModel();
    const auto count = session_.rows().size();
    // Every outcome and cached text is dropped, because each was indexed by the old rows.
    outcomes_.assign(count, Outcome{});
    captions_.assign(count, QString());
    regions_.assign(count, QString());
    resetting_ = false;
    endResetModel();
}

void EngineListModel::rowChanged(int row) {
    // Changes that arrive during a reset, and changes for rows outside outcomes_, are dropped.
    if (resetting_ || row < 0 || row >= static_cast<int>(outcomes_.size())) return;
    if (session_.rows()[static_cast<std::size_t>(row)].image == RowImage::InProgress) {
        // When a row turns InProgress its Outcome starts afresh on the clock, so the previous
        // answer no longer shows. For example, a start at 1500 ms and a finish at 2730 ms give
        // tookMs 1230.
        outcomes_[static_cast<std::size_t>(row)] = Outcome{};
        outcomes_[static_cast<std::size_t>(row)].startedMs = elapsed_.elapsed();
    }
    pending_.add(row);
    // The timer is started but never restarted, so a steady stream of changes is still flushed
    // every interval rather than put off.
    if (!refresh_.isActive()) refresh_.start();
}

void EngineListModel::targetFinished(const TargetOutcome& outcome) {
    // The outcome names its target by record number, and rowForRecord maps that number to a row; a
    // negative or out-of-range row is ignored.
    const int row = rowForRecord(outcome.recordNumber);
    if (resetting_ || row < 0 || row >= static_cast<int>(outcomes_.size())) return;
    Outcome& o = outcomes_[static_cast<std::size_t>(row)];
    // If this model never saw the request start, tookMs stays -1, and the time is then left out of
    // the tooltip and the copied text.
    if (o.startedMs >= 0) o.tookMs = elapsed_.elapsed() - o.startedMs;
    o.statusCode = outcome.statusCode;
    o.reason = textFromUtf8(outcome.reason);
    o.timedOut = outcome.timedOut;
    o.finalUrl = textFromUtf8(outcome.finalUrl);
    o.finished = true;
    // Emitted at once rather than batched through pending_.
    Q_EMIT detailChanged(row);
}

void EngineListModel::flush() {
    // The timer is stopped first, so a direct call takes the place of a pending timeout.
    refresh_.stop();
    if (resetting_) return;
    const int count = rowCount();
    // Each span becomes one dataChanged over all columns. A span that starts at or past the row
    // count ends the loop, and a span that reaches past the last row is clipped to it.
    for (const auto& [first, last] : pending_.takeSpans()) {
        if (first >= count) break;
        const int end = std::min(last, count - 1);
        Q_EMIT dataChanged(index(first, 0), index(end, ColumnCount - 1),
                           {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole});
        // Rows still running also get detailChanged, so a detail pane shows the running state as
        // soon as the change is handed on.
        for (int row = first; row <= end; ++row)
            if (session_.rows()[static_cast<std::size_t>(row)].image == RowImage::InProgress) Q_EMIT detailChanged(row);
    }
}

// The text is chosen by the row's mark: None and InProgress have fixed texts, while Success and
// Failure give the verdict plus details when this model saw the answer.
QString EngineListModel::detailText(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const EngineRow& r = session_.rows()[static_cast<std::size_t>(row)];
    const Outcome& o = outcome(row);
    const QString name = caption(row);
    switch (r.image) {
        case RowImage::None:
            return name + QStringLiteral("：未曾登录");
        case RowImage::InProgress:
            return name + QStringLiteral("：正在登录……");
        case RowImage::Success:
        case RowImage::Failure:
            break;
    }
    const QString verdict = r.image == RowImage::Success ? QStringLiteral("登录成功") : QStringLiteral("登录失败");
    // Marks restored from the status table carry no answer of this window.
    if (!o.finished) return name + QStringLiteral("：") + verdict + QStringLiteral("（上次登录的结果，无详情）");

    QStringList parts;
    // Only one cause is named: a timeout wins over a reason, and the status code appears only when
    // there is neither. For example, code 200 in 1230 ms gives the code, then "1.23" seconds, then
    // the answering address when one is known.
    if (o.timedOut) {
        parts << QStringLiteral("超过时间限制，请求已中止");
    } else if (!o.reason.isEmpty()) {
        parts << QStringLiteral("没有得到回答：") + o.reason;
    } else {
        parts << QStringLiteral("状态码 ") + QString::number(o.statusCode);
    }
    if (o.tookMs >= 0) parts << QStringLiteral("用时 ") + seconds(o.tookMs) + QStringLiteral(" 秒");
    if (!o.finalUrl.isEmpty()) parts << QStringLiteral("回答地址 ") + o.finalUrl;
    return name + QStringLiteral("：") + verdict + QStringLiteral("（") + parts.join(QStringLiteral("，")) +
           QStringLiteral("）");
}

// Rows are written in the order given, duplicates included. Code, reason and time are filled only
// for answers this model saw, and the code stays empty when a reason was given.
QString EngineListModel::rowsAsTabText(const QList<int>& rows) const {
    QString text = QStringLiteral("搜索引擎名称\t引擎所属国家\t登录提交结果\t状态码\t原因\t用时(秒)\n");
    const int count = rowCount();
    for (int row : rows) {
        if (row < 0 || row >= count) continue;
        const EngineRow& r = session_.rows()[static_cast<std::size_t>(row)];
        const Outcome& o = outcome(row);
        QString code, reason, took;
        if (o.finished) {
            if (o.reason.isEmpty()) code = QString::number(o.statusCode);
            // A timeout writes a fixed text in place of the reason.
            reason = o.timedOut ? QStringLiteral("超过时间限制") : o.reason;
            if (o.tookMs >= 0) took = seconds(o.tookMs);
        }
        QStringList fields{caption(row), region(row), textFromGbk(r.status), code, reason, took};
        // A field cannot hold the separators (names come from the catalogue, reasons from libcurl).
        for (QString& f : fields) {
            f.replace(QLatin1Char('\t'), QLatin1Char(' '));
            f.replace(QLatin1Char('\n'), QLatin1Char(' '));
            f.replace(QLatin1Char('\r'), QLatin1Char(' '));
        }
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace pomwix::app
