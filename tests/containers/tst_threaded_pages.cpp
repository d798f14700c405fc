#include "containers/archive_load_worker.h"
#include "containers/page_bytes_reader.h"
#include "containers/scan_thread_keeper.h"
#include "core/file_kinds.h"

#include "book_fixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

using namespace book_fixtures;

class TestThreadedPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pools_cleared_while_another_thread_reads();
    void page_list_changes_are_one_step();
    void scan_stopped_on_its_thread();

private:
    QTemporaryDir dir;
};

void TestThreadedPages::pools_cleared_while_another_thread_reads()
{
    const QString zip_path = dir.filePath(QStringLiteral("book.zip"));
    const QString seven_path = dir.filePath(QStringLiteral("book.7z"));
    Entries entries;
    for (int i = 0; i < 8; ++i)
        entries.append({QStringLiteral("%1.png").arg(i), QByteArray(20000 + i, char('a' + i))});
    QVERIFY(write_zip(zip_path, entries));
    QVERIFY(write_7z(seven_path, entries));

    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    auto read_all = [&] {
        for (int round = 0; round < 60; ++round) {
            for (int i = 0; i < 8; ++i) {
                PageNode n;
                n.type = (round % 2) ? page_kind::root_7z : page_kind::root_zip;
                n.file_path = (round % 2) ? seven_path : zip_path;
                n.internal_path = QStringLiteral("%1.png").arg(i);
                // A read under way when the pools are cleared completes through its handle:
                // every read gives the member's bytes.
                if (reader.read(n) != QByteArray(20000 + i, char('a' + i)))
                    wrong.fetch_add(1);
                reads.fetch_add(1);
            }
        }
        done.store(true);
    };
    // std::thread: its join is visible to the thread checker (QThread::wait is not).
    std::thread other(read_all);
    int clears = 0;
    while (!done.load()) {
        pools.clear_all();
        ++clears;
        // The main thread reads too, through its own pool.
        PageNode n;
        n.type = page_kind::root_zip;
        n.file_path = zip_path;
        n.internal_path = QStringLiteral("3.png");
        if (reader.read(n) != QByteArray(20003, 'd'))
            wrong.fetch_add(1);
    }
    other.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(reads.load(), 480);
    QVERIFY(clears > 0);
    // The other thread's pool went with it; the main thread's stays.
    QCOMPARE(pools.pool_count(), 1);
}

void TestThreadedPages::page_list_changes_are_one_step()
{
    QMutex lock;
    PageList list;
    PageNode first;
    first.display_name = QStringLiteral("first");
    PageNode placeholder;
    placeholder.display_name = QStringLiteral("placeholder");
    PageNode last;
    last.display_name = QStringLiteral("last");
    PageList expanded;
    for (int i = 0; i < 5; ++i) {
        PageNode n;
        n.display_name = QStringLiteral("inner%1").arg(i);
        expanded.append(n);
    }
    install_page_list(list, lock, {first, placeholder, last});

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Position 1 holds the placeholder or the first inner page, never "last".
            const std::optional<PageNode> n = page_node_copy(list, lock, 1);
            if (!n || (n->display_name != QLatin1String("placeholder") && n->display_name != QLatin1String("inner0")))
                torn.fetch_add(1);
            const int count = page_count_locked(list, lock);
            if (count != 3 && count != 7)
                torn.fetch_add(1);
        }
    });
    for (int round = 0; round < 500; ++round) {
        QVERIFY(splice_page_list(list, lock, 1, expanded));
        set_page_temp_file(list, lock, 2, QStringLiteral("/tmp/x"));
        install_page_list(list, lock, {first, placeholder, last});
    }
    stop.store(true);
    reader.join();
    QCOMPARE(torn.load(), 0);
}

void TestThreadedPages::scan_stopped_on_its_thread()
{
    register_page_list_metatype();
    const QString path = dir.filePath(QStringLiteral("scan.zip"));
    Entries entries;
    for (int i = 0; i < 300; ++i)
        entries.append({QStringLiteral("%1.png").arg(i), QByteArray(4000, char('a' + i % 26))});
    QVERIFY(write_zip(path, entries));

    // Finished normally on its thread: one list, delivered queued.
    {
        ScanThreadKeeper keeper;
        QThread *thread = keeper.adopt(std::make_unique<ArchiveLoadWorker>(path, viewable_extensions(), 1000));
        int lists = 0;
        qsizetype pages = 0;
        ArchiveLoadWorker *worker = keeper.worker();
        connect(
            worker, &ArchiveLoadWorker::finished, this,
            [&](const PageList &list) {
                worker->take_over();
                ++lists;
                pages = list.size();
            },
            Qt::QueuedConnection);
        connect(thread, &QThread::started, worker, &ArchiveLoadWorker::run);
        thread->start();
        QTRY_COMPARE_WITH_TIMEOUT(lists, 1, 20000);
        QCOMPARE(pages, 300);
    }
    // Stopped while it may still run: the keeper's wait ends it; whatever it did, the worker says
    // it is stopped, which is what the window's slot tests before installing a list. A second
    // adoption replaces a scan that is still running.
    ScanThreadKeeper keeper;
    for (int round = 0; round < 3; ++round) {
        QThread *thread = keeper.adopt(std::make_unique<ArchiveLoadWorker>(path, viewable_extensions(), 1000));
        connect(thread, &QThread::started, keeper.worker(), &ArchiveLoadWorker::run);
        thread->start();
    }
    ArchiveLoadWorker *last = keeper.worker();
    keeper.stop_and_wait();
    QVERIFY(!last->is_running());
    QVERIFY(!keeper.thread()->isRunning());
}

QTEST_GUILESS_MAIN(TestThreadedPages)
#include "tst_threaded_pages.moc"
