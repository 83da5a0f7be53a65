// One copy per user: two real processes share a runtime folder; the later one asks the first to
// restore itself and ends without writing anything.
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "app/single_instance.h"
#include "support/run_process.h"

namespace {

// Every child process gets the same temporary runtime, config and data folders. Two copies
// therefore meet through the same runtime folder, and anything they write can be looked for under
// dir. The offscreen platform lets the real executable start without a display.
QProcessEnvironment environmentFor(const pomwix::test::TempDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString base = QString::fromStdString(dir.path().string());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    env.insert(QStringLiteral("POMWIX_DATA_DIR"), base + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void makeRuntimeFolder(const pomwix::test::TempDir& dir) {
    const QString run = QString::fromStdString((dir.path() / "run").string());
    QDir().mkpath(run);
    // The run folder is made owner-only (read, write, execute), which is the mode a folder named
    // by XDG_RUNTIME_DIR is expected to have.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Starts the probe as the first copy and waits for it to say so.
bool startPrimary(QProcess& p, const pomwix::test::TempDir& dir) {
    p.setProcessEnvironment(environmentFor(dir));
    p.start(QStringLiteral(POMWIX_PROBE), {});
    if (!p.waitForStarted(5000)) return false;
    // This waits for the first output line or for the process to stop. If the process exits early,
    // the line read will not be "primary" and the start counts as failed.
    return QTest::qWaitFor([&] { return p.canReadLine() || p.state() != QProcess::Running; }, 5000) &&
           p.readLine().trimmed() == "primary";
}

// Lines that do not match are read and thrown away. qWaitFor processes events while it polls,
// which lets QProcess keep collecting output for up to 5 s.
bool waitForLine(QProcess& p, const QByteArray& line) {
    return QTest::qWaitFor(
        [&] {
            while (p.canReadLine()) {
                if (p.readLine().trimmed() == line) return true;
            }
            return false;
        },
        5000);
}

// Starts the probe as a later copy: it must be turned away (exit 3) and `first` asked to restore.
bool laterProbeIsTurnedAway(QProcess& first, const pomwix::test::TempDir& dir) {
    QProcess second;
    second.setProcessEnvironment(environmentFor(dir));
    second.start(QStringLiteral(POMWIX_PROBE), {});
    // Exit code 3 is the probe's "secondary" status. Only after that is the first copy checked for
    // having printed "restored".
    return second.waitForFinished(5000) && second.exitCode() == 3 && waitForLine(first, "restored");
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void laterCopyAsksTheFirstToRestoreAndEnds();
    void pomwixAsSecondCopyWritesNothing();
    void firstCopyIgnoresOtherMessages();
    void lockOfACrashedCopyIsTakenOver();
    void pomwixAsFirstCopyStartsAndTurnsTheSecondAway();
};

void SingleInstanceTest::laterCopyAsksTheFirstToRestoreAndEnds() {
    pomwix::test::TempDir dir;
    makeRuntimeFolder(dir);
    QProcess first;
    QVERIFY(startPrimary(first, dir));

    QVERIFY(laterProbeIsTurnedAway(first, dir));
    // The probe would otherwise run for up to ten seconds. Killing it and waiting ends it before
    // the temporary folder goes away.
    first.kill();
    first.waitForFinished(5000);
}

void SingleInstanceTest::pomwixAsSecondCopyWritesNothing() {
    pomwix::test::TempDir dir;
    makeRuntimeFolder(dir);
    QProcess first;
    QVERIFY(startPrimary(first, dir));

    QProcess second;
    second.setProcessEnvironment(environmentFor(dir));
    // The second copy here is the real executable, not the probe, and it must end normally with
    // status 0.
    second.start(QStringLiteral(POMWIX_EXE), {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(waitForLine(first, "restored"));
    // No table opened or seeded, no settings or marker written.
    QVERIFY(!std::filesystem::exists(dir / "data"));
    // Neither the data folder nor the config folder may exist, so the turned-away copy created
    // nothing under them.
    QVERIFY(!std::filesystem::exists(dir / "config"));
    first.kill();
    first.waitForFinished(5000);
}

void SingleInstanceTest::firstCopyIgnoresOtherMessages() {
    pomwix::test::TempDir dir;
    makeRuntimeFolder(dir);
    QProcess first;
    QVERIFY(startPrimary(first, dir));
    // Setting this process's XDG_RUNTIME_DIR to the probe's run folder is meant to make the
    // SingleInstance below ask for the same server name the probe listens on.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir.path() / "run").string()));
    const QString name = pomwix::app::SingleInstance().serverName();

    // The three junk messages are a line that is not the request, a longer word that starts with
    // "restore", and 4096 bytes of 'r'. Each one is sent over its own connection.
    for (const QByteArray& junk : {QByteArray("hello\n"), QByteArray("restorex"), QByteArray(4096, 'r')}) {
        QLocalSocket socket;
        socket.connectToServer(name);
        QVERIFY(socket.waitForConnected(2000));
        socket.write(junk);
        QVERIFY(socket.waitForBytesWritten(2000));
        socket.disconnectFromServer();
    }
    QTest::qWait(300);
    // After 300 ms the probe must not have printed anything, so none of the junk was taken as a
    // restore request.
    QVERIFY(!first.canReadLine());

    QLocalSocket socket;
    socket.connectToServer(name);
    QVERIFY(socket.waitForConnected(2000));
    // The genuine request goes through the same kind of connection, so any difference in the reply
    // comes only from the message content.
    socket.write(pomwix::app::SingleInstance::restoreRequest());
    QVERIFY(socket.waitForBytesWritten(2000));
    QVERIFY(waitForLine(first, "restored"));
    first.kill();
    first.waitForFinished(5000);
}

void SingleInstanceTest::lockOfACrashedCopyIsTakenOver() {
    pomwix::test::TempDir dir;
    makeRuntimeFolder(dir);
    QProcess crashed;
    QVERIFY(startPrimary(crashed, dir));
    // kill() ends the process without letting it clean up. The next copy must still be able to
    // claim the instance, and then turn a later copy away as usual.
    crashed.kill();  // leaves its lock file and its socket behind
    QVERIFY(crashed.waitForFinished(5000));

    QProcess next;
    QVERIFY(startPrimary(next, dir));
    QVERIFY(laterProbeIsTurnedAway(next, dir));
    next.kill();
    next.waitForFinished(5000);
}

void SingleInstanceTest::pomwixAsFirstCopyStartsAndTurnsTheSecondAway() {
    pomwix::test::TempDir dir;
    makeRuntimeFolder(dir);
    QProcess first;
    first.setProcessEnvironment(environmentFor(dir));
    first.start(QStringLiteral(POMWIX_EXE), {});
    QVERIFY(first.waitForStarted(5000));
    // Started: the data folder seeded and the version marker written.
    const auto marker = dir / "config" / "tarnolin" / "pomwix.conf";
    // The table file appearing shows the data folder was seeded. The wait allows up to 10 s for a
    // real start.
    QVERIFY(QTest::qWaitFor([&] { return std::filesystem::exists(dir / "data" / "submission.dbf"); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return std::filesystem::exists(marker); }, 10000));
    QSettings settings(QString::fromStdString(marker.string()), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("version")).toString(), QStringLiteral("6.00"));

    QProcess second;
    second.setProcessEnvironment(environmentFor(dir));
    second.start(QStringLiteral(POMWIX_EXE), {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    // The first copy must still be running after turning the second one away.
    QCOMPARE(first.state(), QProcess::Running);
    // Ended by a signal, not by closing the window: nothing saved.
    first.terminate();
    QVERIFY(first.waitForFinished(5000));
    // A settings file appearing here would mean the first copy saved its settings even though it
    // was stopped by a signal.
    QVERIFY(!std::filesystem::exists(dir / "config" / "pomwix.ini"));
}

// The test drives child processes and local sockets only, so it needs no widgets.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
