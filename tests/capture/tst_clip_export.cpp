/*
 * Checks how a clip cut from a video is named, which arguments ffmpeg gets for it, where ffmpeg is
 * found and which folder receives the clip. Qt Test calls the private slots in turn, and folder()
 * once for each row of folder_data(). The naming and argument checks compare plain strings, while
 * the lookup and folder checks build real entries in temporary folders. The lookup check also
 * changes PATH for the whole process and puts the saved value back as its last step.
 */
#include "capture/clip_export.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestClipExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names()
    {
        const QDateTime when(QDate(2025, 5, 2), QTime(18, 4, 9));
        // Times are milliseconds cut down to whole seconds, not rounded: 95900 gives 95s here and
        // 1999 gives 1s below.
        QCOMPARE(clip_file_name(u"/Videos/trip.mov"_s, 83250, 95900, when), u"clip_trip_83s-95s_20250502_180409.mp4"_s);
        QCOMPARE(clip_file_name(u"/v/a.b.mkv"_s, 0, 1999, when), u"clip_a.b_0s-1s_20250502_180409.mp4"_s);
        // A leading dot belongs to the name and starts no extension, so the base name does not
        // come out empty.
        QCOMPARE(clip_file_name(u"/v/.hidden"_s, 0, 1000, when), u"clip_.hidden_0s-1s_20250502_180409.mp4"_s);
        // Markers in the video's name are its own characters, not places for the times.
        QCOMPARE(clip_file_name(u"/v/%2 of %3.mp4"_s, 0, 1000, when), u"clip_%2 of %3_0s-1s_20250502_180409.mp4"_s);
    }

    void arguments()
    {
        const QStringList copy = clip_ffmpeg_arguments(u"/Videos/-trip.mov"_s, u"/out/clip.mp4"_s, 83250, 95900, false);
        // The value after -t is a length, not an end time: 95900 - 83250 = 12650 ms, written as
        // 12.650 seconds.
        QCOMPARE(copy, (QStringList{u"-ss"_s, u"83.250"_s, u"-i"_s, u"file:/Videos/-trip.mov"_s, u"-t"_s, u"12.650"_s,
                                    u"-c"_s, u"copy"_s, u"-y"_s, u"file:/out/clip.mp4"_s}));
        const QStringList again = clip_ffmpeg_arguments(u"/Videos/trip.mov"_s, u"/out/clip.mp4"_s, 0, 500, true);
        // Skips the six items before the codecs: -ss, -i and -t, each with its value.
        QCOMPARE(again.mid(6, 4), (QStringList{u"-c:v"_s, u"libx264"_s, u"-c:a"_s, u"aac"_s}));
        // A relative name is made absolute, so that it cannot pass for an option or a protocol.
        const QStringList relative = clip_ffmpeg_arguments(u"http:x.mov"_s, u"o.mp4"_s, 0, 500, false);
        QVERIFY(relative[3].startsWith(u"file:/"_s));
        QVERIFY(relative.last().startsWith(u"file:/"_s));
    }

    void lookup_beside_the_program()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray saved_path = qgetenv("PATH");
        // With PATH pointing nowhere, an ffmpeg installed on the machine cannot stand in for the
        // one in the folder.
        qputenv("PATH", "/nonexistent");
        QCOMPARE(find_ffmpeg_in(dir.path()), QString());
        QFile f(dir.filePath(u"ffmpeg"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(find_ffmpeg_in(dir.path()), QString());  // not executable: not taken, not changed
        // ... but told apart from a missing one.
        QCOMPARE(look_up_ffmpeg(dir.path()).not_executable, dir.filePath(u"ffmpeg"_s));
        QCOMPARE(f.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther), QFile::Permissions());
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(find_ffmpeg_in(dir.path()), dir.filePath(u"ffmpeg"_s));
        QCOMPARE(look_up_ffmpeg(dir.path()).not_executable, QString());
        // A folder of that name is neither.
        QTemporaryDir other;
        QVERIFY(QDir(other.path()).mkdir(u"ffmpeg"_s));
        QCOMPARE(look_up_ffmpeg(other.path()).program, QString());
        QCOMPARE(look_up_ffmpeg(other.path()).not_executable, QString());
        qputenv("PATH", saved_path);
    }

    void folder_data()
    {
        QTest::addColumn<QString>("setting");  // under the temporary folder; "" stays empty
        QTest::addColumn<bool>("used");
        QTest::newRow("existing folder") << u"shots"_s << true;
        QTest::newRow("missing, several levels deep") << u"a/b/c"_s << true;
        QTest::newRow("a regular file") << u"plain"_s << false;
        QTest::newRow("a file on the way") << u"plain/sub"_s << false;
        QTest::newRow("empty text") << QString() << false;
    }

    void folder()
    {
        QFETCH(QString, setting);
        QFETCH(bool, used);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(u"shots"_s));
        QFile plain(dir.filePath(u"plain"_s));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // Joined to the temporary folder, an empty setting would name that existing folder, so it
        // is passed on empty.
        const QString folder = setting.isEmpty() ? QString() : dir.filePath(setting);
        const QString fallback = dir.filePath(u"program"_s);
        QCOMPARE(clip_folder(folder, fallback), used ? folder : fallback);
        // For the a/b/c row this shows that clip_folder() made the missing levels itself.
        if (used)
            QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QFileInfo(plain.fileName()).isFile());
    }
};

QTEST_GUILESS_MAIN(TestClipExport)
#include "tst_clip_export.moc"
