// The engine list `ListView1` as a table model over the session's rows: the caption, the region
// and the status of every target of the listed catalogue, with the row's mark, and for each row
// what its latest request brought back (status code, reason, time taken).
//
// Batching: a whole list replacement is one model reset; row changes of a run are collected and
// handed to the views together, at most every kRefreshInterval, as one dataChanged per
// contiguous span of rows. A catalogue of 10,000 rows and a run over it thus never flood the view.
//
// GUI thread only (the session calls its observers on the loop's thread, which is the GUI thread).
// The session must outlive the model.
#pragma once

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTimer>

#include <chrono>
#include <vector>

#include "session/submission_session.h"

namespace pomwix::app {

class EngineListModel final : public QAbstractTableModel, private SubmissionObserver {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, RegionColumn = 1, StatusColumn = 2, ColumnCount = 3 };
    // How long row changes wait to be handed to the views together.
    static constexpr std::chrono::milliseconds kRefreshInterval{25};

    explicit EngineListModel(SubmissionSession& session, QObject* parent = nullptr);
    ~EngineListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column widths of the list, in pixels.
    static int columnWidth(int column);
    // The 16 x 16 row marks: none, success (a tick), failure (a cross), in progress (a triangle).
    static QIcon markIcon(RowImage image);

    // Hands the collected row changes to the views now (also done by the refresh timer).
    void flush();
    bool hasPendingChanges() const { return !pending_.empty(); }

    // What the latest request of a row brought back, as one line for a tooltip or a detail pane.
    QString detailText(int row) const;
    // Rows as tab-separated text with a heading line: caption, region, status, status code,
    // reason, seconds taken. Rows out of range are left out.
    QString rowsAsTabText(const QList<int>& rows) const;

Q_SIGNALS:
    // The result detail of `row` changed (its request started or ended).
    void detailChanged(int row);

private:
    // What came back for one row in this window's lifetime.
    struct Outcome {
        qint64 startedMs = -1;  // on elapsed_; -1 when no request of this window started
        qint64 tookMs = -1;     // -1 while running or when unknown
        int statusCode = 0;
        QString reason;
        QString finalUrl;  // the address that answered, after redirects
        bool timedOut = false;
        bool finished = false;  // an answer (or a failure) arrived for the request started here
    };

    // SubmissionObserver
    void rowsAboutToReset() override;
    void rowsReset() override;
    void rowChanged(int row) override;
    void targetFinished(const TargetOutcome& outcome) override;

    const Outcome& outcome(int row) const;
    QString caption(int row) const;
    QString region(int row) const;

    SubmissionSession& session_;
    std::vector<Outcome> outcomes_;
    // Converted texts, filled as rows are first shown (captions and regions never change
    // between two resets).
    mutable std::vector<QString> captions_;
    mutable std::vector<QString> regions_;
    RowChangeBatch pending_;
    QTimer refresh_;
    QElapsedTimer elapsed_;
    bool resetting_ = false;
    Subscription subscription_;
};

}  // namespace pomwix::app
