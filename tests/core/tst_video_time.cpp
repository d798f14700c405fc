/*
 * Checks how a position and a duration in milliseconds are written as minutes and seconds, and
 * where a jump by some milliseconds lands once it is held inside the video.
 */
#include "core/video_time.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestVideoTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void format_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << qint64(0) << u"00:00 / 00:00"_s;
        // 61999 ms are 61 whole seconds, so the text says 01:01 and not 01:02.
        QTest::newRow("seconds round down") << qint64(61999) << qint64(125000) << u"01:01 / 02:05"_s;
        // A negative duration is shown as zero.
        QTest::newRow("unknown duration") << qint64(5000) << qint64(-1) << u"00:05 / 00:00"_s;
        // There is no hours field: 6000000 ms are 100 minutes, and the minutes simply grow to
        // three digits.
        QTest::newRow("past 99 minutes") << qint64(6000000) << qint64(7200000) << u"100:00 / 120:00"_s;
    }
    void format()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, text);
        QCOMPARE(format_video_time(position, duration), text);
    }

    void seek_target_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("target");
        QTest::newRow("forward inside") << qint64(5000) << qint64(60000) << qint64(10000) << qint64(15000);
        QTest::newRow("forward held at the end") << qint64(55000) << qint64(60000) << qint64(10000) << qint64(60000);
        QTest::newRow("back held at 0") << qint64(4000) << qint64(60000) << qint64(-10000) << qint64(0);
        // A duration of 0 or less sets no upper limit, so 3000 + 10000 stays 13000. The lower
        // limit still holds: in the next row -7000 becomes 0.
        QTest::newRow("duration not known yet") << qint64(3000) << qint64(0) << qint64(10000) << qint64(13000);
        QTest::newRow("duration unknown, back") << qint64(3000) << qint64(-1) << qint64(-10000) << qint64(0);
    }
    void seek_target()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(qint64, delta);
        QFETCH(qint64, target);
        QCOMPARE(video_seek_target(position, duration, delta), target);
    }
};

QTEST_GUILESS_MAIN(TestVideoTime)
#include "tst_video_time.moc"
