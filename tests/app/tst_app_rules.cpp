/*
 * Checks the rules for capture shortcuts, file names and optional readers. Shortcut texts are
 * covered at three stages: repair of what the store holds, the guards applied before binding, and
 * the normalising of texts from the dialog. A table-driven test takes its rows from the function
 * with the same name plus _data. The settings tests share one store, which init empties
 * beforehand; the readers test changes shared state and puts it back.
 */
#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/file_kinds.h"
#include "core/shortcut_rules.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
const QString FULL_KEY = u"key_shortcut_full"_s;
const QString CROP_KEY = u"key_shortcut_crop"_s;

// Writes the same bytes whatever the name, so files made with equal permissions differ only in
// name. A failed QVERIFY returns from this helper alone; the failure is recorded and the calling
// test goes on.
void touch(const QString &path, QFile::Permissions perms)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    QVERIFY(f.setPermissions(perms));
}
}  // namespace

class TestAppRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so keys stored by one row
    // cannot reach the next.
    void init() { QSettings(u"Orvandel"_s, u"Plomwick"_s).clear(); }

    void repair_at_start_data()
    {
        QTest::addColumn<QVariant>("stored");  // invalid: nothing stored
        QTest::addColumn<QVariant>("expected");  // invalid: still nothing stored
        QTest::newRow("nothing stored, nothing written") << QVariant() << QVariant();
        QTest::newRow("default kept") << QVariant(u"Ctrl+Alt+S"_s) << QVariant(u"Ctrl+Alt+S"_s);
        // An empty string is still a valid QVariant, so it is stored and then repaired, unlike the
        // QVariant() of the first row.
        QTest::newRow("empty") << QVariant(QString()) << QVariant(DEFAULT_FULL_SHORTCUT);
        QTest::newRow("blank") << QVariant(u"   "_s) << QVariant(DEFAULT_FULL_SHORTCUT);
        // Repair replaces a Meta shortcut with the default; it does not turn Meta into Ctrl, as
        // the normalising of dialog texts does.
        QTest::newRow("super key refused") << QVariant(u"Meta+Shift+S"_s) << QVariant(DEFAULT_FULL_SHORTCUT);
        QTest::newRow("test is case-sensitive") << QVariant(u"meta+shift+s"_s) << QVariant(u"meta+shift+s"_s);
        QTest::newRow("control key kept") << QVariant(u"Ctrl+Shift+S"_s) << QVariant(u"Ctrl+Shift+S"_s);
        // Repair leaves Ctrl+Q in the store; bindable_full_capture_text, tested further down, is
        // what replaces it.
        QTest::newRow("quit key left to the binding") << QVariant(u"Ctrl+Q"_s) << QVariant(u"Ctrl+Q"_s);
    }
    void repair_at_start()
    {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        QSettings s(u"Orvandel"_s, u"Plomwick"_s);
        if (stored.isValid())
            s.setValue(FULL_KEY, stored);
        // The values are read before the repair, so the repair has to correct them together with
        // the store for the checks below to hold.
        AppSettings values = AppSettings::read(&s);
        repair_stored_capture_shortcuts(values, s);
        QCOMPARE(s.contains(FULL_KEY), expected.isValid());
        if (expected.isValid())
            QCOMPARE(s.value(FULL_KEY).toString(), expected.toString());
        // What the window goes on with is what the store now holds.
        QCOMPARE(values.key_shortcut_full, expected.isValid() ? expected.toString() : DEFAULT_FULL_SHORTCUT);
        // The other text is tested on its own and was not stored, so stays unwritten.
        QVERIFY(!s.contains(CROP_KEY));
    }

    // One usable text and one blank: only the blank one may be replaced, both in the store and in
    // the values.
    void repair_each_text_alone()
    {
        QSettings s(u"Orvandel"_s, u"Plomwick"_s);
        s.setValue(FULL_KEY, u"Ctrl+Shift+F"_s);
        s.setValue(CROP_KEY, u" "_s);
        AppSettings values = AppSettings::read(&s);
        repair_stored_capture_shortcuts(values, s);
        QCOMPARE(s.value(FULL_KEY).toString(), u"Ctrl+Shift+F"_s);
        QCOMPARE(s.value(CROP_KEY).toString(), DEFAULT_CROP_SHORTCUT);
        QCOMPARE(values.key_shortcut_full, u"Ctrl+Shift+F"_s);
        QCOMPARE(values.key_shortcut_crop, DEFAULT_CROP_SHORTCUT);
        // Puts a refused text back after the repair, to show that usable_capture_text yields the
        // default from a fresh read while the store keeps Meta+C.
        s.setValue(CROP_KEY, u"Meta+C"_s);
        values = AppSettings::read(&s);
        QCOMPARE(usable_capture_text(values.key_shortcut_crop, DEFAULT_CROP_SHORTCUT), DEFAULT_CROP_SHORTCUT);
        QCOMPARE(usable_capture_text(values.key_shortcut_full, DEFAULT_FULL_SHORTCUT), u"Ctrl+Shift+F"_s);
        // Reading repairs nothing in the store.
        QCOMPARE(s.value(CROP_KEY).toString(), u"Meta+C"_s);
    }

    void binding_guards_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("crop");
        QTest::addColumn<QString>("bound_full");
        QTest::addColumn<QString>("bound_crop");
        // The expected texts are spelled out here, which pins the values of the two default
        // constants.
        QTest::newRow("defaults") << DEFAULT_FULL_SHORTCUT << DEFAULT_CROP_SHORTCUT << u"Ctrl+Alt+S"_s
                                  << u"Ctrl+Alt+C"_s;
        QTest::newRow("quit key on full")
            << u"Ctrl+Q"_s << u"Ctrl+Shift+C"_s << DEFAULT_FULL_SHORTCUT << u"Ctrl+Shift+C"_s;
        QTest::newRow("super quit on full") << u"Meta+Q"_s << u"Alt+C"_s << DEFAULT_FULL_SHORTCUT << u"Alt+C"_s;
        QTest::newRow("close key on crop") << u"Alt+S"_s << u"Ctrl+W"_s << u"Alt+S"_s << DEFAULT_CROP_SHORTCUT;
        // The full side refuses the quit key and the crop side the close key. Here each gets the
        // other's key, so nothing is replaced.
        QTest::newRow("each side tests its own key") << u"Ctrl+W"_s << u"Ctrl+Q"_s << u"Ctrl+W"_s << u"Ctrl+Q"_s;
        // An added Shift makes a different shortcut, so a guard must not match on Ctrl and Q
        // alone.
        QTest::newRow("Ctrl+Shift+Q is not Ctrl+Q") << u"Ctrl+Shift+Q"_s << u"F9"_s << u"Ctrl+Shift+Q"_s << u"F9"_s;
        QTest::newRow("blank") << u" "_s << QString() << DEFAULT_FULL_SHORTCUT << DEFAULT_CROP_SHORTCUT;
    }
    void binding_guards()
    {
        QFETCH(QString, full);
        QFETCH(QString, crop);
        QFETCH(QString, bound_full);
        QFETCH(QString, bound_crop);
        QCOMPARE(bindable_full_capture_text(full), bound_full);
        QCOMPARE(bindable_crop_capture_text(crop), bound_crop);
    }

    void dialog_texts_are_normalised()
    {
        QCOMPARE(normalised_capture_text(u"Meta+Shift+K"_s, DEFAULT_FULL_SHORTCUT), u"Ctrl+Shift+K"_s);
        // A sequence may hold several chords, and Meta is replaced in each of them.
        QCOMPARE(normalised_capture_text(u"Meta+K, Meta+L"_s, DEFAULT_FULL_SHORTCUT), u"Ctrl+K, Ctrl+L"_s);
        QCOMPARE(normalised_capture_text(QString(), DEFAULT_CROP_SHORTCUT), DEFAULT_CROP_SHORTCUT);
        QCOMPARE(normalised_capture_text(u"F8"_s, DEFAULT_CROP_SHORTCUT), u"F8"_s);
    }

    void single_page_files()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        touch(dir.filePath(u"a.PNG"_s), QFile::ReadOwner | QFile::WriteOwner);
        touch(dir.filePath(u"b.cbz"_s), QFile::ReadOwner | QFile::WriteOwner);
        touch(dir.filePath(u"c.md"_s), QFile::ReadOwner | QFile::WriteOwner);
        // A folder with an image suffix, so the name alone cannot be enough for a yes.
        QVERIFY(QDir(dir.path()).mkdir(u"d.jpg"_s));
        QVERIFY(is_single_page_file(dir.filePath(u"a.PNG"_s)));
        QVERIFY(is_single_page_file(dir.filePath(u"c.md"_s)));
        QVERIFY(!is_single_page_file(dir.filePath(u"b.cbz"_s)));
        QVERIFY(!is_single_page_file(dir.filePath(u"d.jpg"_s)));
        QVERIFY(!is_single_page_file(dir.filePath(u"missing.png"_s)));
        QVERIFY(!is_single_page_file(dir.path()));
        // This count has to change whenever an extension is added or removed.
        QCOMPARE(viewable_extensions().size(), 16);
        // Letter case does not count, and the last suffix decides, so clip.mkv.png is not a video.
        QVERIFY(is_video_name(u"clip.MKV"_s));
        QVERIFY(!is_video_name(u"clip.mkv.png"_s));
        // The dot belongs to the folder x.y, so the file itself has no extension.
        QCOMPARE(lower_extension(u"/x.y/noext"_s), QString());
    }

    void optional_readers_probe()
    {
        // Everything is linked into this build.
        const OptionalReaders found = optional_readers();
        QVERIFY(found.pdf);
        QVERIFY(found.seven_zip);
        QVERIFY(found.image_library);
        // A changed copy is installed while found keeps the original result for the end of the
        // test.
        OptionalReaders no_avif = found;
        no_avif.avif_decoder = false;
        set_optional_readers(no_avif);
        // Conversion depends on the decoder: with that off it is reported as unavailable, although
        // the image library is still there.
        QVERIFY(!optional_readers().avif_conversion());
        QVERIFY(optional_readers().image_library);
        probe_optional_readers();  // probing again changes nothing
        QVERIFY(!optional_readers().avif_decoder);
        // The installed state outlasts this function, so the original result is put back.
        set_optional_readers(found);
    }
};

// Runs on a core application without a GUI, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestAppRules)
#include "tst_app_rules.moc"
