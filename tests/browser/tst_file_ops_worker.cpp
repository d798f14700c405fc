/*
 * Runs batches of file operations on a FileOpsThread and checks the finished signal, the completed
 * moves and the files left on disk. A test builds a FileOpsWorker from a list of FileOp records,
 * keeps a plain reference to it and hands its ownership to the thread. Signal and hook are
 * attached before start, and the reference is used only while the thread object lives.
 */
#include "browser/file_ops_thread.h"
#include "browser/file_ops_worker.h"
#include "file_tree_fixture.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <mutex>

using fixture::lexists;
using fixture::read_file;
using fixture::write_file;

// The worker on its batch thread, started and ended the way the window does it.
class TestFileOpsWorker : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    QString at(const QString &relative) const { return tmp.path() + "/" + relative; }

    // What `finished` carried; written on the worker's thread under a lock the thread checker
    // sees.
    struct FinishedLog {
        std::mutex lock;
        QList<bool> values;
        QList<bool> taken()
        {
            const std::lock_guard<std::mutex> guard(lock);
            return values;
        }
    };

    static void log_finished(FileOpsWorker &worker, FinishedLog *log)
    {
        // A direct connection runs the lambda inside the emit, on the emitting thread. No event
        // loop is needed to deliver it, and the value is in the log once wait returns.
        connect(
            &worker, &FileOpsWorker::finished, &worker,
            [log](bool did_anything) {
                const std::lock_guard<std::mutex> guard(log->lock);
                log->values.append(did_anything);
            },
            Qt::DirectConnection);
    }

private Q_SLOTS:
    void reports_what_was_done_data()
    {
        QTest::addColumn<bool>("with_success");
        QTest::newRow("some operations complete") << true;
        QTest::newRow("every operation fails") << false;
    }
    void reports_what_was_done()
    {
        QFETCH(bool, with_success);
        const QString base = at(QTest::currentDataTag());
        QVERIFY(write_file(base + "/src/a.png", "a") && write_file(base + "/src/book/p.png", "p"));
        QVERIFY(QDir().mkpath(base + "/dest"));
        // gone.png is never written, so this operation fails in both rows. When more records
        // follow, the batch must carry on past the failure.
        QList<FileOp> ops{{base + "/src/gone.png", base + "/dest/gone.png", "move", {}, {}}};
        if (with_success) {
            ops.append({base + "/src/a.png", base + "/dest/a.png", "copy2", {}, {}});
            ops.append({base + "/src/book", base + "/dest/book", "move", {}, base + "/src/book"});
        }
        auto owned = std::make_unique<FileOpsWorker>(ops);
        FileOpsWorker &worker = *owned;
        FileOpsThread thread(std::move(owned));
        FinishedLog finished;
        log_finished(worker, &finished);
        thread.start();
        QVERIFY(thread.wait(60000));
        QCOMPARE(finished.taken(), QList<bool>{with_success});
        // The thread still owns the worker after wait, so it can be read here. Only moves are
        // listed: the copy of a.png succeeded as well, yet the count is 1.
        const QList<FileOp> moved = worker.completed_moves();
        QCOMPARE(moved.size(), with_success ? 1 : 0);
        if (with_success) {
            QCOMPARE(moved.first().dest, base + "/dest/book");
            QCOMPARE(read_file(base + "/dest/book/p.png"), QByteArray("p"));
            QCOMPARE(read_file(base + "/src/a.png"), read_file(base + "/dest/a.png"));
        }
    }

    void waiting_finishes_a_running_batch()
    {
        const QString base = at("wait");
        for (int i = 0; i < 5; ++i)
            QVERIFY(write_file(base + QStringLiteral("/src/book/p%1.png").arg(i), "x"));
        QVERIFY(QDir().mkpath(base + "/dest"));
        // The second record copies what the first one moved, so the records have to run in list
        // order.
        auto owned = std::make_unique<FileOpsWorker>(
            QList<FileOp>{{base + "/src/book", base + "/dest/book", "move", {}, {}},
                          {base + "/dest/book", base + "/dest/copy", "copytree", {}, {}}});
        FileOpsWorker &worker = *owned;
        // the first entry holds the batch until the test has seen it running
        QSemaphore entered, release;
        std::atomic<bool> first{true};
        // Set before start, because the worker's thread calls it. exchange returns true to the
        // first call only, so one entry is held and the later ones pass.
        worker.executor.after_entry_copied = [&](const QString &) {
            if (first.exchange(false)) {
                entered.release();
                release.tryAcquire(1, 30000);  // bounded, should the test fail first
            }
        };
        FinishedLog finished;
        log_finished(worker, &finished);
        {
            FileOpsThread thread(std::move(owned));
            thread.start();
            // a move on one volume copies nothing; the copy of the second record gets held
            QVERIFY(entered.tryAcquire(1, 60000));
            QVERIFY(thread.isRunning());
            QVERIFY(finished.taken().isEmpty());
            // Without this, the destructor at the end of the scope would have to wait until the
            // hook's limit of 30 seconds ran out.
            release.release();
        }  // destroying the thread waits for the batch instead of cutting it off
        QCOMPARE(finished.taken(), QList<bool>{true});
        QVERIFY(!lexists(base + "/src/book"));
        QCOMPARE(QDir(base + "/dest/copy").entryList(QDir::Files).size(), 5);
    }
};

QTEST_GUILESS_MAIN(TestFileOpsWorker)
#include "tst_file_ops_worker.moc"
