// The event-loop seam on Qt: posts from any thread run on the GUI thread in order, timers fire
// once or repeatedly, and cancelling (also from inside a timer's own handler) stops them.
#include <QCoreApplication>
#include <QSettings>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "app/links.h"
#include "app/qt_event_loop.h"
#include "support/run_process.h"

using namespace std::chrono_literals;
using pomwix::app::QtEventLoop;

class QtEventLoopTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs these private slots one after another in declaration order, and each one builds
    // its own QtEventLoop, so no test sees another's posts or timers.
    void postsRunInOrderOnTheGuiThread();
    void timersFireOnceOrUntilCancelled();
    void timerCancelledBeforeItFiresNeverRuns();
    void postsAfterTheLoopIsGoneAreDropped();
    void versionMarkerIsBroughtUpToDate_data();
    void versionMarkerIsBroughtUpToDate();
    void linkSettingsReplaceTheDefaults();
};

void QtEventLoopTest::postsRunInOrderOnTheGuiThread() {
    QtEventLoop loop;
    std::vector<int> order;
    std::atomic<int> offThread{0};
    QThread* gui = QThread::currentThread();
    // Only the worker calls post() for the first hundred items; i is captured by value so each
    // closure pushes its own index, while order, offThread and gui are shared by reference.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            loop.post([&, i] {
                // The test expects every closure to run on the GUI thread. This is also why order
                // is filled without a lock.
                if (QThread::currentThread() != gui) ++offThread;
                order.push_back(i);
            });
        }
    });
    // Joining first means posts 0 to 99 are all queued before post 100, so a strict 0..100
    // sequence is the right expectation.
    worker.join();
    loop.post([&] { order.push_back(100); });
    // QTRY_COMPARE keeps processing events until the size matches or its timeout passes, and this
    // is what lets the queued closures run.
    QTRY_COMPARE(order.size(), std::size_t{101});
    for (int i = 0; i <= 100; ++i) QCOMPARE(order[std::size_t(i)], i);
    QCOMPARE(offThread.load(), 0);
}

void QtEventLoopTest::timersFireOnceOrUntilCancelled() {
    QtEventLoop loop;
    int once = 0;
    int repeated = 0;
    const auto start = loop.now();
    loop.startTimer(30ms, false, [&] { ++once; });
    // id is declared before startTimer so the handler can capture it by reference. It reads the
    // real id when it fires, not the 0 it held at capture time.
    QtEventLoop::TimerId id = 0;
    id = loop.startTimer(10ms, true, [&] {
        if (++repeated == 3) loop.cancelTimer(id);  // a handler may cancel its own timer
    });
    QTRY_COMPARE(repeated, 3);
    QTRY_COMPARE(once, 1);
    // The single-shot timer cannot have fired before its 30 ms interval, measured on the loop's
    // own clock.
    QVERIFY(loop.now() - start >= 30ms);
    // This waits 60 ms, which is six more 10 ms periods. Neither counter may move, showing that
    // the cancelled repeating timer and the spent single-shot timer are both gone.
    QTest::qWait(60);
    QCOMPARE(repeated, 3);
    QCOMPARE(once, 1);
    // A single-shot timer that has fired is expected to count as inactive, just like a cancelled
    // one.
    QCOMPARE(loop.activeTimers(), std::size_t{0});
}

void QtEventLoopTest::timerCancelledBeforeItFiresNeverRuns() {
    QtEventLoop loop;
    bool ran = false;
    const auto id = loop.startTimer(20ms, false, [&] { ran = true; });
    loop.cancelTimer(id);
    loop.cancelTimer(id);  // twice is harmless
    // The wait is three times the 20 ms interval, so a timer that was not really cancelled would
    // have fired by now.
    QTest::qWait(60);
    QVERIFY(!ran);
}

void QtEventLoopTest::postsAfterTheLoopIsGoneAreDropped() {
    bool ran = false;
    {
        QtEventLoop loop;
        // The loop is destroyed with this post still pending. ran lives outside the block, so the
        // closure would touch valid memory if it did run.
        loop.post([&] { ran = true; });
    }
    QTest::qWait(20);
    QVERIFY(!ran);
}

void QtEventLoopTest::versionMarkerIsBroughtUpToDate_data() {
    // Each row gives the stored value and the value expected afterwards. Stored values below
    // "6.00" (missing, empty, two- or three-part) are raised to "6.00", and "7.1" is left as it
    // is.
    QTest::addColumn<QString>("stored");  // "-": no value
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << "-"
                             << "6.00";
    QTest::newRow("empty") << ""
                           << "6.00";
    QTest::newRow("4.02") << "4.02"
                          << "6.00";
    QTest::newRow("2.0.5") << "2.0.5"
                           << "6.00";
    QTest::newRow("5.5") << "5.5"
                         << "6.00";
    QTest::newRow("6.00") << "6.00"
                          << "6.00";
    QTest::newRow("7.1") << "7.1"
                         << "7.1";
}

void QtEventLoopTest::versionMarkerIsBroughtUpToDate() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    pomwix::test::TempDir dir;
    const QString file = QString::fromStdString((dir / "marker.ini").string());
    {
        // This block closes the first QSettings, so its value is written to the file before
        // updateVersionMarker opens the file again.
        QSettings settings(file, QSettings::IniFormat);
        if (stored != QStringLiteral("-")) settings.setValue(QStringLiteral("version"), stored);
    }
    QSettings settings(file, QSettings::IniFormat);
    QVERIFY(pomwix::app::updateVersionMarker(settings));
    // A fresh QSettings reads the file back, checking what was stored rather than what one object
    // holds in memory.
    QSettings again(file, QSettings::IniFormat);
    QCOMPARE(again.value(QStringLiteral("version")).toString(), expected);
}

void QtEventLoopTest::linkSettingsReplaceTheDefaults() {
    pomwix::test::TempDir dir;
    QSettings settings(QString::fromStdString((dir / "links.ini").string()), QSettings::IniFormat);
    const auto hidden = pomwix::HiddenTextSettings::defaults();
    // The INI file is still empty here, so everything load returns must come from the defaults.
    const auto defaults = pomwix::app::Links::load(settings, hidden);
    QCOMPARE(defaults.makerSite, pomwix::app::Links::defaults(hidden).makerSite);
    settings.setValue(QStringLiteral("links/support"), QStringLiteral("https://help.example.org/desk"));
    const auto changed = pomwix::app::Links::load(settings, hidden);
    QCOMPARE(changed.support, QUrl(QStringLiteral("https://help.example.org/desk")));
    // Overriding one key leaves the other links at their defaults.
    QCOMPARE(changed.makerSite, defaults.makerSite);
}

// The tests need only an event loop and no widgets, so a QCoreApplication-based main is enough.
QTEST_GUILESS_MAIN(QtEventLoopTest)
#include "qt_event_loop_test.moc"
