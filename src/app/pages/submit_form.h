// The body of the submission page: the engine list `ListView1` with its result detail, the run
// settings group `GroupBox11`, the progress panel `MMJFillPanel1`, the run log `displaymemo` and
// the command buttons. Everything it shows comes from the SubmissionSession; every command goes
// to it, and the message a command returns becomes a message box through the Shell's Prompter.
//
// For the window: the menu commands N3, N4 and N5 are attached with attachMenuCommands() and then
// follow their buttons; controlsChanged() tells when the enabled states (or the lock of the
// inputs, or busy()) changed; busy() says whether a run or its ending requests are still going.
// A close asked during a run waits for runEnded(); stopForClose() ends the run without waiting
// for anything (it returns at once, the requests end through the event loop, and the run is
// recorded once when the last of them has ended).
//
// The session must outlive the form (the window destroys its pages before its sessions).
//
// GUI thread only. The session's notifications arrive on this thread from inside the session:
// nothing here calls a session command or opens a modal box while one is being delivered (such
// work is posted to the next turn of the event loop).
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "app/shell.h"
#include "session/submission_session.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace pomwix::app {

class EngineListModel;
class UpDown;

class SubmitForm final : public QWidget {
    Q_OBJECT
public:
    SubmitForm(Shell& shell, SubmissionSession& session, QWidget* parent = nullptr);
    ~SubmitForm() override;

    // A run is going, or a stopped run's requests are still ending.
    bool busy() const;
    const Controls& controls() const;
    // The window's menu commands "暂停" (N3), "失败补救登录" (N4) and "停止" (N5): from now on they
    // run the commands of pausebut, failresub and stopbut and follow their enabled states and
    // N3's caption. The window keeps ownership.
    void attachMenuCommands(QAction* n3, QAction* n4, QAction* n5);

    EngineListModel& model() { return *model_; }
    QTableView& list() { return *list_; }

    // The work folder (proxy.txt): the setting "workFolder" of the application's settings, else
    // the user's home folder.
    static QString workFolder();

    // Shows a command's outcome: its message box and where the window turns, a refusal, an error.
    // The window shows the outcome of its catalogue loads here too.
    void handle(const CommandResult& result);

public Q_SLOTS:
    void startClicked();     // SubStart
    void pauseClicked();     // pausebut, N3: pause or resume
    void stopClicked();      // stopbut, N5
    void resubmitClicked();  // failresub, N4
    void openLastClicked();  // openlast
    // Ends a run for a close without waiting: a paused run is resumed and stopped, every running
    // request is aborted. runEnded() follows once the last request has ended.
    void stopForClose();

Q_SIGNALS:
    void controlsChanged();
    // A run ended: its summary is in the log and it is recorded in the status table.
    void runEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the session reports, forwarded by Events.
    class Events;
    void onRowsReset();
    void onControlsChanged();
    void onLogChanged();
    void onNotice(const std::string& utf8);
    void onRunFinished(const RunSummary& summary);

    void buildLayout();
    void nameInputs();
    QWidget* buildSettingsGroup();
    QWidget* buildProgressPanel();
    void wireCommands();

    void showUserMessage(const UserMessage& message);
    // The exit check of Edit1 (1) or Edit2 (2) with the field's text; false when it gave a message.
    bool checkRangeField(int which);
    // Before a command reads the range: checks a field whose text the session has not seen yet.
    bool commitRangeFields();
    void showRangeFields();
    void applyControls();
    void refreshCounters();
    void showDetail();
    void copyRows(bool selectedOnly);
    void proxyToggled(bool on);
    void reportRunEnd(const RunSummary& summary);

    Shell& shell_;
    SubmissionSession& session_;
    EngineListModel* model_ = nullptr;

    QPushButton* subStart_ = nullptr;
    QPushButton* pausebut_ = nullptr;
    QPushButton* stopbut_ = nullptr;
    QPushButton* failresub_ = nullptr;
    QPushButton* openlast_ = nullptr;
    QTableView* list_ = nullptr;
    QLabel* detail_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    QLineEdit* edit2_ = nullptr;
    QLineEdit* edit3_ = nullptr;
    QLabel* bcount_ = nullptr;
    QLineEdit* upTimeOut1_ = nullptr;
    UpDown* upTimeOut_ = nullptr;
    QLineEdit* edConnections_ = nullptr;
    UpDown* connections_ = nullptr;
    QCheckBox* reportbox_ = nullptr;
    QCheckBox* mtproxy_ = nullptr;
    QLabel* label14_ = nullptr;
    QWidget* fillPanel_ = nullptr;  // `MMJFillPanel1`
    QLabel* postingTo_ = nullptr;
    QLabel* sending_ = nullptr;
    QLabel* success_ = nullptr;
    QLabel* failed_ = nullptr;
    QProgressBar* totalbar_ = nullptr;
    QProgressBar* threadbar_ = nullptr;
    QProgressBar* successbar_ = nullptr;
    QProgressBar* failbar_ = nullptr;
    QPlainTextEdit* displaymemo_ = nullptr;
    QAction* copySelected_ = nullptr;
    QAction* copyAll_ = nullptr;

    QPointer<QAction> n3_, n4_, n5_;
    QTimer counterRefresh_;
    bool checkingRange_ = false;
    std::unique_ptr<Events> events_;
};

}  // namespace pomwix::app
