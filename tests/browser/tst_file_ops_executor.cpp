/*
 * Runs FileOpsExecutor on real files and links in temporary folders and compares the disk before
 * and after. A typical test builds a source under `here`, puts the destination under the folder
 * volume() picks, records both with tree(), hands the record from op_for() to run(), then checks
 * the outcome and the trees. Qt Test calls init() before each data row, so rows share the two
 * temporary roots but not their contents. Rows that need a second volume are skipped when
 * initTestCase() found none.
 */
#include "browser/file_ops_executor.h"
#include "file_tree_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using fixture::leftovers;
using fixture::lexists;
using fixture::read_file;
using fixture::tree;
using fixture::write_file;

// Copies and moves carried out on real folders, on one volume and across two, with the rename
// flags of the kernel and with the steps taken where a file system lacks them.
class TestFileOpsExecutor : public QObject {
    Q_OBJECT

    QTemporaryDir here_dir;
    // Stays null when no second volume is found. init() then leaves `other` empty, which is what
    // the tests look at before they skip.
    std::unique_ptr<QTemporaryDir> other_dir;  // on another volume, when the machine has one
    QString here;  // a fresh folder per test on this volume
    QString other;  // the same on the other volume

    // Builds the record that run() takes. The fourth value carries the permission to replace: it
    // repeats `dest` when overwriting was chosen and is empty otherwise, so an occupied
    // destination with an empty value has to be refused.
    static FileOp op_for(const QString &src, const QString &dest, bool move, bool overwrite)
    {
        // isDir() follows links and looks at the disk now. A link to a folder therefore gets
        // "copytree", and a source already deleted gets "copy2", so the action alone doesn't tell
        // the executor what it will find.
        const QString action = move                     ? QStringLiteral("move")
                               : QFileInfo(src).isDir() ? QStringLiteral("copytree")
                                                        : QStringLiteral("copy2");
        return {src, dest, action, overwrite ? dest : QString(), src};
    }

    // One row with the kernel's rename flags and one with the steps taken without them; the
    // last column is `use_flags`.
    static void add_flag_rows(const char *name, const std::function<void(QTestData &)> &fill)
    {
        // Values streamed into a row fill its columns in order, so `fill` has to supply the others
        // first and `use_flags` has to be the last column a test declares. One call with "copy
        // file" gives the rows "copy file" and "copy file without flags".
        for (bool flags : {true, false}) {
            QTestData &row = QTest::newRow(qPrintable(QString::fromLatin1(name) + (flags ? "" : " without flags")));
            fill(row);
            row << flags;
        }
    }

    // Returns the text stored in the link, not a resolved path, so relative, looping and dangling
    // targets can be compared literally. A path that is not a link gives an empty string.
    static QString link_target(const QString &link)
    {
        char buf[4096] = {};
        // readlink() adds no terminating zero and returns -1 on failure, so the text is cut to the
        // returned length, with failure counted as 0.
        const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf - 1);
        return QFile::decodeName(QByteArray(buf, n < 0 ? 0 : int(n)));
    }

    // The folder for one side of a test; an empty text skips a test that needs another volume.
    QString volume(bool other_volume) const { return other_volume ? other : here; }

    // Builds the source that the tests expect to find again at the destination. It returns void
    // because QVERIFY leaves with a bare return; a failure here ends this helper and marks the
    // test failed, but the caller carries on. Parent folders are left to write_file.
    static void make_source(const QString &item, bool folder)
    {
        if (!folder) {
            QVERIFY(write_file(item, "new content"));
            // The usual umask of 022 would give a new file 0644, so 0640 at the destination shows
            // that the mode was carried over and not just left to the default.
            QVERIFY(::chmod(QFile::encodeName(item).constData(), 0640) == 0);
            return;
        }
        // The names cover a top level, a subfolder and a hidden file. Tests refer to p1.png,
        // sub/p2.png and sub/p3.png by name, so renaming them here also changes what the fault
        // hooks match.
        QVERIFY(write_file(item + "/p1.png", "one"));
        QVERIFY(write_file(item + "/sub/p2.png", "two"));
        QVERIFY(write_file(item + "/sub/p3.png", "three"));
        QVERIFY(write_file(item + "/.hidden", "h"));
    }

    // Puts something in the way of the destination. old_only.png is a name make_source() never
    // uses, so finding it after an overwrite means that old and new were merged.
    static void make_old(const QString &item, bool folder)
    {
        if (folder)
            QVERIFY(write_file(item + "/old_only.png", "old"));
        else
            QVERIFY(write_file(item, "old content"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(here_dir.isValid());
        struct stat a {
        }, b{};
        // The device numbers must differ, since within one file system a rename would succeed and
        // the path that copies and then removes would never run. If the temporary folder itself
        // lies on the volume of /dev/shm, the numbers match and no second volume is used.
        if (::stat("/dev/shm", &b) == 0 && ::stat(QFile::encodeName(here_dir.path()), &a) == 0
            && a.st_dev != b.st_dev) {
            other_dir = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tst_fileops-XXXXXX"));
            if (!other_dir->isValid())
                other_dir.reset();
        }
    }

    // Runs before each data row, not once per test function, so the first row works in t1, the
    // next in t2, and so on. Nothing a row leaves behind can be seen by a later one.
    void init()
    {
        static int serial = 0;
        const QString name = QStringLiteral("/t%1").arg(++serial);
        here = here_dir.path() + name;
        QVERIFY(QDir().mkpath(here));
        // Cleared first so that without a second volume volume(true) returns an empty text, which
        // the tests take as the sign to skip.
        other.clear();
        if (other_dir) {
            other = other_dir->path() + name;
            QVERIFY(QDir().mkpath(other));
        }
    }

    void places_items_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("other_volume");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("use_flags");
        // Four choices of two values give 16 combinations, and add_flag_rows() doubles them to 32
        // rows. Half of these need the second volume.
        for (bool move : {false, true})
            for (bool folder : {false, true})
                for (bool other_volume : {false, true})
                    for (bool overwrite : {false, true}) {
                        const QString name =
                            QStringLiteral("%1 %2%3%4")
                                .arg(move ? "move" : "copy", folder ? "folder" : "file",
                                     other_volume ? " to other volume" : "", overwrite ? " over old" : "");
                        add_flag_rows(qPrintable(name),
                                      [&](QTestData &row) { row << move << folder << other_volume << overwrite; });
                    }
    }
    void places_items()
    {
        QFETCH(bool, move);
        QFETCH(bool, folder);
        QFETCH(bool, other_volume);
        QFETCH(bool, overwrite);
        QFETCH(bool, use_flags);
        if (volume(other_volume).isEmpty())
            QSKIP("no second volume on this machine");
        // Source and destination sit in separate parent folders, so each parent can be checked on
        // its own for things left behind by the operation.
        const QString src = here + "/src/item";
        const QString dest = volume(other_volume) + "/dest/item";
        make_source(src, folder);
        // Tree and file status are taken before the run, because after a move the source no longer
        // exists to compare with.
        const QStringList src_tree = tree(src);
        struct stat src_st { };
        QVERIFY(::lstat(QFile::encodeName(src).constData(), &src_st) == 0);
        QVERIFY(QDir().mkpath(volume(other_volume) + "/dest"));
        if (overwrite)
            make_old(dest, /*folder=*/true);  // a folder in the way is replaced, never merged

        FileOpsExecutor executor;
        executor.use_rename_flags = use_flags;
        const FileOpOutcome outcome = executor.run(op_for(src, dest, move, overwrite));
        QVERIFY2(outcome.done && outcome.error.isEmpty(), qPrintable(outcome.error));

        // Comparing the whole tree catches lost entries as well as extra ones. Contents are then
        // sampled, from a nested file for folders and from the item itself for files.
        QCOMPARE(tree(dest), src_tree);
        QVERIFY(!lexists(dest + "/old_only.png"));
        if (folder) {
            QCOMPARE(read_file(dest + "/sub/p2.png"), QByteArray("two"));
        } else {
            QCOMPARE(read_file(dest), QByteArray("new content"));
            struct stat st { };
            QVERIFY(::lstat(QFile::encodeName(dest).constData(), &st) == 0);
            // The mask drops the file type bits and keeps the permissions with setuid, setgid and
            // sticky. The time is compared down to the nanosecond, so a copy that restores whole
            // seconds only would fail.
            QCOMPARE(st.st_mode & 07777, 0640u);
            QCOMPARE(st.st_mtim.tv_sec, src_st.st_mtim.tv_sec);
            QCOMPARE(st.st_mtim.tv_nsec, src_st.st_mtim.tv_nsec);
        }
        QCOMPARE(lexists(src), !move);
        if (!move)
            QCOMPARE(tree(src), src_tree);
        QCOMPARE(leftovers(volume(other_volume) + "/dest"), QStringList());
        QCOMPARE(leftovers(here + "/src"), QStringList());
    }

    void never_replaces_what_was_not_chosen_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("in_the_way");  // file, folder, empty folder, dangling link
        QTest::addColumn<bool>("other_volume");
        QTest::addColumn<bool>("use_flags");
        // Plain rename() silently replaces a file, a link or an empty folder, and refuses only a
        // folder with something in it. The rows with an empty folder or a dangling link therefore
        // cover cases where the system call alone would destroy what is there.
        const QList<std::tuple<const char *, bool, bool, const char *, bool>> rows{
            {"move file onto file", true, false, "file", false},
            {"move file onto dangling link", true, false, "link", false},
            {"move folder onto empty folder", true, true, "empty folder", false},
            {"move folder onto folder", true, true, "folder", false},
            {"copy file onto file", false, false, "file", false},
            {"copy folder onto empty folder", false, true, "empty folder", false},
            {"move file onto file of other volume", true, false, "file", true},
            {"move folder onto empty folder of other volume", true, true, "empty folder", true},
        };
        for (const auto &[name, move, folder, in_the_way, other_volume] : rows)
            add_flag_rows(name, [&](QTestData &row) {
                row << move << folder << QString::fromLatin1(in_the_way) << other_volume;
            });
    }
    void never_replaces_what_was_not_chosen()
    {
        QFETCH(bool, move);
        QFETCH(bool, folder);
        QFETCH(QString, in_the_way);
        QFETCH(bool, other_volume);
        QFETCH(bool, use_flags);
        if (volume(other_volume).isEmpty())
            QSKIP("no second volume on this machine");
        const QString src = here + "/src/item";
        const QString dest = volume(other_volume) + "/dest/item";
        make_source(src, folder);
        // Taken from the parent, not the item, so that a source that was renamed or set aside and
        // not put back shows up too. The destination below is recorded the same way.
        const QStringList src_tree = tree(here + "/src");
        // appeared after the question was asked: the record does not ask for an overwrite
        if (in_the_way == "file")
            QVERIFY(write_file(dest, "keep me"));
        else if (in_the_way == "folder")
            QVERIFY(write_file(dest + "/keep.png", "keep me"));
        else if (in_the_way == "empty folder")
            QVERIFY(QDir().mkpath(dest));
        else
            QVERIFY(QDir().mkpath(volume(other_volume) + "/dest")
                    && QFile::link(volume(other_volume) + "/dest/nowhere", dest));
        const QStringList dest_tree = tree(volume(other_volume) + "/dest");

        FileOpsExecutor executor;
        executor.use_rename_flags = use_flags;
        // The last argument is false, so the record names nothing to replace and the run has to
        // fail, with a message, leaving both sides as they were.
        const FileOpOutcome outcome = executor.run(op_for(src, dest, move, false));
        QVERIFY(!outcome.done);
        QVERIFY(!outcome.error.isEmpty());
        QCOMPARE(tree(volume(other_volume) + "/dest"), dest_tree);
        QCOMPARE(tree(here + "/src"), src_tree);
        if (in_the_way == "file")
            QCOMPARE(read_file(dest), QByteArray("keep me"));
        // A check that follows links takes a dangling link for a free name, and writing through it
        // would create its target. The absence of "nowhere" shows that this did not happen.
        QVERIFY(!lexists(volume(other_volume) + "/dest/nowhere"));
    }

    // Each fault strikes a run that was allowed to overwrite. The old folder has to survive whole,
    // which rules out deleting it before the new one is complete.
    void failed_overwrite_keeps_old_item_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("other_volume");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("use_flags");
        const QList<std::tuple<const char *, bool, bool, const char *>> rows{
            {"copy, a source file vanishes midway", false, false, "vanish"},
            {"move to other volume, a source file vanishes midway", true, true, "vanish"},
            {"copy, a socket in the folder", false, false, "socket"},
            {"move to other volume, a socket in the folder", true, true, "socket"},
            {"copy, the source is gone", false, false, "gone"},
            {"move, the source is gone", true, false, "gone"},
        };
        for (const auto &[name, move, other_volume, fault] : rows)
            add_flag_rows(name, [&](QTestData &row) { row << move << other_volume << QString::fromLatin1(fault); });
    }
    void failed_overwrite_keeps_old_item()
    {
        QFETCH(bool, move);
        QFETCH(bool, other_volume);
        QFETCH(QString, fault);
        QFETCH(bool, use_flags);
        if (volume(other_volume).isEmpty())
            QSKIP("no second volume on this machine");
        const QString src = here + "/src/item";
        const QString dest = volume(other_volume) + "/dest/item";
        make_source(src, true);
        make_old(dest, true);
        // The source has a sub/ folder too, so writing straight into the old folder would mix the
        // two there. This file makes such a mixture visible.
        QVERIFY(write_file(dest + "/sub/old2.png", "old two"));
        const QStringList old_tree = tree(volume(other_volume) + "/dest");

        FileOpsExecutor executor;
        executor.use_rename_flags = use_flags;
        if (fault == "vanish") {
            // the second file of sub/ vanishes after the folder was listed
            executor.after_entry_copied = [&](const QString &entry) {
                // The trailing slash leaves out sub itself, so the hook acts once a file inside it
                // is done. Both files are removed because the listing order is not fixed: if
                // p3.png is copied first, p2.png is the one found missing, and the other way
                // round.
                if (entry.startsWith(src + "/sub/")) {
                    QFile::remove(src + "/sub/p2.png");
                    QFile::remove(src + "/sub/p3.png");
                }
            };
        } else if (fault == "socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray path = QFile::encodeName(src + "/sub/zz.sock");
            // The address field has a small fixed size. Strictly less keeps one byte of the zeroed
            // structure after the path as its terminator.
            QVERIFY(size_t(path.size()) < sizeof(addr.sun_path));
            std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
            // Binding creates the socket's entry in the folder. The entry outlives the closed
            // descriptor, so the executor meets a kind of item that it has to report as an error.
            QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0);
            ::close(fd);
        } else {
            QVERIFY(QDir(src).removeRecursively());
        }
        // Recorded after the fault was prepared, so the socket belongs to the expected source. It
        // is not compared for "vanish", where the hook itself changes the source during the run.
        const QStringList src_tree = tree(here + "/src");

        const FileOpOutcome outcome = executor.run(op_for(src, dest, move, true));
        QVERIFY(!outcome.done);
        QVERIFY(!outcome.error.isEmpty());
        QCOMPARE(tree(volume(other_volume) + "/dest"), old_tree);
        QCOMPARE(read_file(dest + "/sub/old2.png"), QByteArray("old two"));
        if (fault == "socket")
            QCOMPARE(tree(here + "/src"), src_tree);  // nothing of the source was removed
        else if (fault == "vanish")
            QVERIFY(lexists(src + "/p1.png"));
        QCOMPARE(leftovers(here), QStringList());
    }

    // A move to another volume has to copy and then remove, which leaves a gap in which the source
    // can change. These rows make a change in that gap and expect it to survive the removal.
    void move_across_volumes_keeps_what_changed_meanwhile_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("a file added to the folder") << "added";
        QTest::newRow("a copied file written again") << "rewritten";
    }
    void move_across_volumes_keeps_what_changed_meanwhile()
    {
        QFETCH(QString, change);
        if (other.isEmpty())
            QSKIP("no second volume on this machine");
        const QString src = here + "/src/item";
        make_source(src, true);
        QVERIFY(QDir().mkpath(other + "/dest"));
        FileOpsExecutor executor;
        bool changed = false;
        executor.after_entry_copied = [&](const QString &entry) {
            // The change is made once, right after p1.png was copied. For "rewritten" the copy is
            // then out of date, and deleting the source file would lose the revised text.
            if (changed || !entry.endsWith("p1.png"))
                return;
            changed = true;
            // The rewritten text has 12 bytes where "one" had 3, so the size differs even if both
            // writes get the same time stamp.
            if (change == "added")
                QVERIFY(write_file(src + "/late.png", "late"));
            else
                QVERIFY(write_file(src + "/p1.png", "one, revised"));
        };
        const FileOpOutcome outcome = executor.run(op_for(src, other + "/dest/item", true, false));
        QVERIFY(changed);
        // The third kind of outcome: done is true because the copy arrived, yet error is filled
        // because part of the source stayed. Callers can't treat a non-empty error as proof that
        // nothing happened.
        QVERIFY(outcome.done);
        QVERIFY(!outcome.error.isEmpty());  // says what was kept
        QCOMPARE(read_file(other + "/dest/item/sub/p3.png"), QByteArray("three"));
        if (change == "added") {
            // The list holds a single entry, so whatever was copied and left unchanged has been
            // removed, and only the changed item keeps the source folder alive.
            QCOMPARE(tree(src), QStringList{"late.png"});
        } else {
            QCOMPARE(tree(src), QStringList{"p1.png"});
            QCOMPARE(read_file(src + "/p1.png"), QByteArray("one, revised"));
        }
    }

    void folder_copy_keeps_links_as_links_data()
    {
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("other_volume");
        QTest::newRow("copy") << false << false;
        QTest::newRow("move to other volume") << true << true;
    }
    void folder_copy_keeps_links_as_links()
    {
        QFETCH(bool, move);
        QFETCH(bool, other_volume);
        if (volume(other_volume).isEmpty())
            QSKIP("no second volume on this machine");
        const QString src = here + "/src/book";
        QVERIFY(write_file(src + "/p1.png", "one"));
        QVERIFY(write_file(here + "/outside/secret.png", "secret"));
        QVERIFY(write_file(here + "/outside/deep/more.png", "more"));
        // Following any of these would copy outside files, recurse without end or fail. "self"
        // leads back into the book, as do "sub/up" and "whole", while "dangling" has nothing to
        // open.
        const QList<std::pair<QString, QString>> links{
            {"inner.png", "p1.png"},  // inside the tree, relative
            {"secret.png", here + "/outside/secret.png"},  // out of the tree, absolute
            {"outside", "../../outside"},  // a folder out of the tree
            {"self", "."},  // loops
            {"sub/up", ".."},
            {"whole", src},
            {"dangling", "nowhere/at/all"},
        };
        QVERIFY(QDir().mkpath(src + "/sub"));
        for (const auto &[name, target] : links)
            QVERIFY(::symlink(QFile::encodeName(target), QFile::encodeName(src + "/" + name)) == 0);
        const QStringList src_tree = tree(src);
        const QString dest = volume(other_volume) + "/dest/book";
        QVERIFY(QDir().mkpath(volume(other_volume) + "/dest"));

        const FileOpOutcome outcome = FileOpsExecutor().run(op_for(src, dest, move, false));
        QVERIFY2(outcome.done && outcome.error.isEmpty(), qPrintable(outcome.error));
        QCOMPARE(tree(dest), src_tree);
        // The stored text has to match even where its meaning changes. From here/src/book,
        // "../../outside" leads to here/outside, but from the other volume it points below
        // `other`, where no such folder was made; "whole" keeps naming the old path.
        for (const auto &[name, target] : links)
            QCOMPARE(link_target(dest + "/" + name), target);
        // A removal that followed links after the move would have deleted this file through
        // "secret.png" or "outside".
        QCOMPARE(read_file(here + "/outside/secret.png"), QByteArray("secret"));
        QCOMPARE(lexists(src), !move);
    }

    void copies_a_pipe_without_opening_it()
    {
        // opening a pipe for reading would wait for a writer forever
        QVERIFY(write_file(here + "/src/box/a.png", "a"));
        QVERIFY(::mkfifo(QFile::encodeName(here + "/src/box/pipe").constData(), 0600) == 0);
        QVERIFY(QDir().mkpath(here + "/dest"));
        const FileOpOutcome outcome =
            FileOpsExecutor().run(op_for(here + "/src/box", here + "/dest/box", false, false));
        QVERIFY2(outcome.done, qPrintable(outcome.error));
        // lstat() reads the type of the entry without opening it, so this check can't block on the
        // pipe either.
        struct stat st { };
        QVERIFY(::lstat(QFile::encodeName(here + "/dest/box/pipe").constData(), &st) == 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    // Here the dropped item itself is a link, not something inside a folder. As it leads to a
    // folder, op_for() labels it "copytree", and the executor still has to see the link before it
    // descends.
    void copies_a_dropped_link_as_a_link()
    {
        QVERIFY(write_file(here + "/target/p.png", "p"));
        QVERIFY(QFile::link(here + "/target", here + "/shortcut"));
        QVERIFY(QDir().mkpath(here + "/dest"));
        const FileOpOutcome outcome =
            FileOpsExecutor().run(op_for(here + "/shortcut", here + "/dest/shortcut", false, false));
        QVERIFY(outcome.done);
        QCOMPARE(QFileInfo(here + "/dest/shortcut").symLinkTarget(), here + "/target");
        // The tree shows the link with an @ and nothing beneath it; a followed link would have
        // brought p.png along.
        QCOMPARE(tree(here + "/dest"), QStringList{"shortcut@"});
    }

    void refuses_at_run_time_data()
    {
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<bool>("overwrite");
        // The first three rows overlap source and destination. Copying box to box/inner/box would
        // feed on its own output, and clearing box to make room for box or box/inner would take
        // the source away with it.
        QTest::newRow("folder into its subfolder") << "box"
                                                   << "box/inner/box" << false;
        QTest::newRow("folder onto itself") << "box"
                                            << "box" << true;
        QTest::newRow("item onto the folder holding it") << "box/inner"
                                                         << "box" << true;
        QTest::newRow("source gone") << "gone"
                                     << "dest/gone" << false;
    }
    void refuses_at_run_time()
    {
        QFETCH(QString, src);
        QFETCH(QString, dest);
        QFETCH(bool, overwrite);
        QVERIFY(write_file(here + "/box/inner/f.png", "f"));
        QVERIFY(QDir().mkpath(here + "/dest"));
        const QStringList before = tree(here);
        // Copy and move run one after the other in the same folder. That works because a refusal
        // must leave the tree untouched, so the second attempt starts from the state recorded in
        // `before`.
        for (bool move : {false, true}) {
            const FileOpOutcome outcome =
                FileOpsExecutor().run(op_for(here + "/" + src, here + "/" + dest, move, overwrite));
            QVERIFY(!outcome.done);
            QVERIFY(!outcome.error.isEmpty());
            QCOMPARE(tree(here), before);
        }
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The generated moc source is
// included after it because the Q_OBJECT class is defined in this source file and must be complete
// by then.
QTEST_GUILESS_MAIN(TestFileOpsExecutor)
#include "tst_file_ops_executor.moc"
