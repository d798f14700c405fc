/*
 * Checks what AppSettings::read makes of a settings store: none at all, an empty one, one with
 * readable values and one with values that cannot be read. The tests share one persistent store,
 * opened anew by store() and emptied by init() before each test function and data row.
 * verify_defaults and verify_single_reads hold the expectations that several tests need. A failing
 * QCOMPARE leaves only the function it stands in, so after a failure inside a helper the calling
 * test still carries on.
 */
#include "core/app_settings.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
// The two names select the storage, so separate objects made here see the same keys; init() clears
// everything under them. QSettings can be neither copied nor moved: the return works because the
// object is built directly in the caller's variable, so this must stay a plain return of a
// temporary.
QSettings store()
{
    return QSettings(u"Orvandel"_s, u"Plomwick"_s);
}

// Expected for a null store and for an empty one alike, so both must lead to the same record.
void verify_defaults(const AppSettings &s)
{
    QCOMPARE(s.app_language, Language::japanese);
    QCOMPARE(s.font_size_sys, 10);
    QCOMPARE(s.font_size_btn, 10);
    QCOMPARE(s.font_size_tree, 10);
    QCOMPARE(s.preload_page_count, 10);
    QCOMPARE(s.solid_mem_limit, 1000);
    QVERIFY(s.keep_page_until_loaded);
    QVERIFY(!s.show_hidden_files);
    // The limit is a text and not a number, since its default is a phrase; stored digits come back
    // as text too.
    QCOMPARE(s.max_image_dimension, u"無制限 / Unlimited"_s);
    // Built from CURRENT_DIR() at run time, as the default path depends on where the program
    // stands.
    QCOMPARE(s.screenshot_path, QDir(CURRENT_DIR()).filePath(u"screenshot"_s));
    QCOMPARE(s.screenshot_format, u"PNG"_s);
    QCOMPARE(s.key_shortcut_full, DEFAULT_FULL_SHORTCUT);
    QCOMPARE(s.key_shortcut_crop, DEFAULT_CROP_SHORTCUT);
    QVERIFY(s.is_right_to_left);
    QCOMPARE(s.app_theme_idx, 0);
    QCOMPARE(s.last_path, QString());
    // The speed is optional: a missing key gives a present 80, while an unreadable one gives no
    // value.
    QCOMPARE(s.key_repeat_speed_percent, std::optional(80));
    QCOMPARE(s.book_page_history_json.toString(), u"{}"_s);
    QCOMPARE(s.combo_favorites_groups_json.toString(), u"{}"_s);
    QCOMPARE(s.last_quick_access_group, QString());
}
// The single reads of the page-turn settings agree with the whole record.
void verify_single_reads(const QSettings *store)
{
    // The whole record is the yardstick, so this works for whatever the store holds, a null
    // pointer included. It shows agreement only; the values themselves are pinned by the other
    // checks.
    const AppSettings whole = AppSettings::read(store);
    QCOMPARE(AppSettings::read_keep_page_until_loaded(store), whole.keep_page_until_loaded);
    QCOMPARE(AppSettings::read_preload_page_count(store), whole.preload_page_count);
    QCOMPARE(AppSettings::read_max_image_dimension(store), whole.max_image_dimension);
}
}  // namespace

// Qt Test finds the private slots by itself: a slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class TestAppSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Stored keys outlive the process, so without this defaults() could find values of an earlier
    // test or run.
    void init() { store().clear(); }

    void defaults()
    {
        verify_defaults(AppSettings::read(nullptr));
        verify_single_reads(nullptr);
        const QSettings empty = store();
        verify_defaults(AppSettings::read(&empty));
        verify_single_reads(&empty);
        // Reading writes nothing.
        QVERIFY(store().allKeys().isEmpty());
    }

    // The numbers and flags differ from the defaults, so a field that was not read shows up. The
    // three font sizes, 14, 16 and 9, also differ from each other, which catches mixed-up keys.
    void stored_values()
    {
        QSettings s = store();
        s.setValue(u"app_language"_s, u"Deutsch"_s);
        s.setValue(u"font_size_sys"_s, 14);
        s.setValue(u"font_size_btn"_s, u"16"_s);  // a store that keeps text gives digits back
        s.setValue(u"font_size_tree"_s, 9);
        s.setValue(u"preload_page_count"_s, 2);
        s.setValue(u"solid_mem_limit"_s, 3000);
        // Flags are stored as words here and as a real bool further down; both forms must be
        // understood. The word "false" has to read as false although it is a non-empty text.
        s.setValue(u"keep_page_until_loaded"_s, u"false"_s);
        s.setValue(u"show_hidden_files"_s, u"true"_s);
        s.setValue(u"max_image_dimension"_s, u"4096"_s);
        s.setValue(u"screenshot_path"_s, u"  /with blanks  "_s);
        s.setValue(u"screenshot_format"_s, u"jpg"_s);
        s.setValue(u"key_shortcut_full"_s, u"Meta+S"_s);
        // An empty text counts as a stored value, so the shortcut must come back empty and not as
        // its default.
        s.setValue(u"key_shortcut_crop"_s, QString());
        s.setValue(u"is_right_to_left"_s, false);
        s.setValue(u"app_theme_idx"_s, 2);
        s.setValue(u"last_path"_s, u"/books/a.cbz"_s);
        s.setValue(u"key_repeat_speed_percent"_s, 150);
        s.setValue(u"book_page_history_json"_s, u"{\"/a\": 3}"_s);
        s.setValue(u"combo_favorites_groups_json"_s, u"{\"G\": []}"_s);
        s.setValue(u"last_quick_access_group"_s, u"G"_s);
        s.sync();
        const AppSettings r = AppSettings::read(&s);
        QCOMPARE(r.app_language, Language::german);
        QCOMPARE(r.font_size_sys, 14);
        QCOMPARE(r.font_size_btn, 16);
        QCOMPARE(r.font_size_tree, 9);
        QCOMPARE(r.preload_page_count, 2);
        QCOMPARE(r.solid_mem_limit, 3000);
        QVERIFY(!r.keep_page_until_loaded);
        QVERIFY(r.show_hidden_files);
        QCOMPARE(r.max_image_dimension, u"4096"_s);
        // Texts come back as stored: untrimmed, unmatched, unrepaired, empty.
        QCOMPARE(r.screenshot_path, u"  /with blanks  "_s);
        QCOMPARE(r.screenshot_format, u"jpg"_s);
        QCOMPARE(r.key_shortcut_full, u"Meta+S"_s);
        QCOMPARE(r.key_shortcut_crop, QString());
        QVERIFY(!r.is_right_to_left);
        QCOMPARE(r.app_theme_idx, 2);
        QCOMPARE(r.last_path, u"/books/a.cbz"_s);
        QCOMPARE(r.key_repeat_speed_percent, std::optional(150));
        QCOMPARE(r.book_page_history_json.toString(), u"{\"/a\": 3}"_s);
        QCOMPARE(r.combo_favorites_groups_json.toString(), u"{\"G\": []}"_s);
        QCOMPARE(r.last_quick_access_group, u"G"_s);
        verify_single_reads(&s);
    }

    void unreadable_values_fall_back_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("letters") << QVariant(u"abc"_s);
        // Whole-number keys do not round: "12.5" gives the default 10, not 12 or 13.
        QTest::newRow("fraction") << QVariant(u"12.5"_s);
        QTest::newRow("empty") << QVariant(QString());
    }
    void unreadable_values_fall_back()
    {
        QFETCH(QVariant, stored);
        QSettings s = store();
        // The same bad value goes under all eight keys at once, so one read has to fall back for
        // each field on its own.
        for (const char *key : {"app_language", "font_size_sys", "font_size_btn", "font_size_tree",
                                "preload_page_count", "solid_mem_limit", "app_theme_idx", "key_repeat_speed_percent"})
            s.setValue(QString::fromLatin1(key), stored);
        const AppSettings r = AppSettings::read(&s);
        QCOMPARE(r.app_language, Language::japanese);
        for (int points : {r.font_size_sys, r.font_size_btn, r.font_size_tree, r.preload_page_count})
            QCOMPARE(points, 10);
        QCOMPARE(r.solid_mem_limit, 1000);
        QCOMPARE(r.app_theme_idx, 0);
        // An unreadable repeat speed is no speed at all, not the default one.
        QCOMPARE(r.key_repeat_speed_percent, std::nullopt);
        // For this flag only agreement between the two ways of reading is asked, whatever the bad
        // text reads as. It is set after r was read, so the checks above do not depend on it.
        s.setValue(u"keep_page_until_loaded"_s, stored);
        verify_single_reads(&s);
    }

    void language_names_outside_the_five_read_as_the_first_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("unknown") << QVariant(u"Klingon"_s);
        QTest::newRow("lower case") << QVariant(u"english"_s);
        // As a position in the language list 3 would be Spanish; positions are not accepted, so
        // this too reads as Japanese.
        QTest::newRow("number") << QVariant(3);
    }
    void language_names_outside_the_five_read_as_the_first()
    {
        QFETCH(QVariant, stored);
        QSettings s = store();
        s.setValue(u"app_language"_s, stored);
        QCOMPARE(AppSettings::read(&s).app_language, Language::japanese);
    }
};

// Starts a QCoreApplication, so no display is needed. The moc output is included below because the
// Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
