/*
 * Checks the text tables of the five languages and the lookups on them: single texts, lists, and
 * the way from a language's name to its Language value and back. The table tests hold every
 * language against the first, so a new key has to go into all of them at the same place. Unknown
 * language names are treated differently by each lookup: tr and tr_list find nothing,
 * text_language falls back to English, and readable_language to Japanese.
 */
#include "core/translations.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Q_OBJECT gives the class a tr() of its own that hides the free function, so the tests have to
// write ::tr.
class TestTranslations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void languages_in_order()
    {
        QCOMPARE(LANGUAGES(), (QStringList{u"日本語"_s, u"English"_s, u"Français"_s, u"Español"_s, u"Deutsch"_s}));
        // Both sizes are settled before the loop, since a failed QCOMPARE leaves the test; the
        // loop can then index up to 4 in either list.
        QCOMPARE(TRANSLATIONS().size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(TRANSLATIONS()[i].language, LANGUAGES()[i]);
    }

    void same_keys_in_every_language()
    {
        QStringList reference;
        for (const auto &[key, value] : TRANSLATIONS().first().entries)
            reference << key;
        QCOMPARE(reference.size(), 48);
        // A repeated key would still leave 48 entries in the list, but fewer in the set.
        QCOMPARE(QSet<QString>(reference.begin(), reference.end()).size(), 48);
        for (const LanguageTexts &lang : TRANSLATIONS()) {
            QStringList keys;
            int lists = 0;
            for (const auto &[key, value] : lang.entries) {
                keys << key;
                // Counts the entries that are lists. Each language must have five, as many as
                // there are rows in list_lengths_data; the other 43 must be non-empty single
                // texts.
                lists += value.is_list ? 1 : 0;
                if (!value.is_list)
                    QVERIFY2(!value.text.isEmpty(), qPrintable(lang.language + u' ' + key));
            }
            // Compared as lists, so the order of the keys has to match as well as the keys
            // themselves.
            QCOMPARE(keys, reference);
            QCOMPARE(lists, 5);
        }
    }

    void list_lengths_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("count");
        QTest::newRow("themes") << u"themes"_s << 3;
        QTest::newRow("views") << u"views"_s << 3;
        QTest::newRow("zooms") << u"zooms"_s << 3;
        QTest::newRow("sorts") << u"sorts"_s << 4;
        QTest::newRow("intervals") << u"intervals"_s << 17;
    }
    // Equal lengths in all languages matter wherever an entry is picked by its index, as an index
    // must then exist whichever language is shown.
    void list_lengths()
    {
        QFETCH(QString, key);
        QFETCH(int, count);
        for (const QString &lang : LANGUAGES()) {
            const QStringList items = tr_list(lang, key);
            QCOMPARE(items.size(), count);
            for (const QString &item : items)
                QVERIFY(!item.isEmpty());
            // A list key is no single text.
            QCOMPARE(::tr(lang, key), QString());
        }
    }

    void collision_text_has_one_placeholder()
    {
        // A translation that lost or doubled its {} would still be a non-empty text and pass the
        // key test, so the placeholder is counted in each language.
        for (const QString &lang : LANGUAGES())
            QCOMPARE(::tr(lang, u"file_mode_collision_msg"_s).count(u"{}"_s), 1);
        QCOMPARE(::tr(u"English"_s, u"file_mode_collision_msg"_s),
                 u"\"{}\" already exists at the destination. Overwrite?"_s);
        QCOMPARE(::tr(u"Deutsch"_s, u"file_mode_collision_msg"_s),
                 u"„{}“ existiert bereits im Zielordner. Überschreiben?"_s);
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en save") << u"English"_s << u"btn_save"_s << u"Save and Apply"_s;
        QTest::newRow("ja save") << u"日本語"_s << u"btn_save"_s << u"設定を保存して適用"_s;
        // The line break is part of the text and must come through the lookup unchanged.
        QTest::newRow("ja shortcut label, two lines")
            << u"日本語"_s << u"shortcut_label"_s
            << u"⌨️ スクショ・ショートカットキー設定:\n(※Macでは[Control]キーと組み合わせて登録・表示されます)"_s;
        QTest::newRow("fr dialog title") << u"Français"_s << u"dlg_title"_s << u"⚙️ Paramètres de l'application"_s;
        QTest::newRow("es direction") << u"Español"_s << u"btn_direction_l"_s << u"🌐 De izquierda a derecha"_s;
        QTest::newRow("de file mode on") << u"Deutsch"_s << u"btn_file_mode_on"_s << u"🗂️ Dateimodus: EIN"_s;
        // Without a default argument a failed lookup gives an empty text, whether the language or
        // the key is unknown.
        QTest::newRow("unknown language") << u"Klingon"_s << u"btn_save"_s << QString();
        QTest::newRow("language is case-sensitive") << u"english"_s << u"btn_save"_s << QString();
        QTest::newRow("unknown key") << u"English"_s << u"no_such_key"_s << QString();
    }
    void lookups()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(::tr(lang, key), expected);
    }

    void defaults_and_missing_lists()
    {
        // The third argument is returned for an unknown key and for an unknown language alike.
        QCOMPARE(::tr(u"English"_s, u"no_such_key"_s, u"fallback"_s), u"fallback"_s);
        QCOMPARE(::tr(u"Klingon"_s, u"btn_save"_s, u"fallback"_s), u"fallback"_s);
        QVERIFY(tr_list(u"Klingon"_s, u"themes"_s).isEmpty());
        // The counterpart to asking tr for a list key: a key of a single text gives no list.
        QVERIFY(tr_list(u"English"_s, u"btn_save"_s).isEmpty());
        QCOMPARE(tr_list(u"Deutsch"_s, u"sorts"_s),
                 (QStringList{u"Name"_s, u"Änderungsdatum"_s, u"Größe"_s, u"Typ"_s}));
    }

    void intervals_name_their_interval()
    {
        // Pins entries to their index, which the length test cannot do: two languages could both
        // have 17 intervals in a different order. Index 16 is the last of them.
        const QStringList en = tr_list(u"English"_s, u"intervals"_s);
        const QStringList ja = tr_list(u"日本語"_s, u"intervals"_s);
        QCOMPARE(en[1], u"0.3 sec"_s);
        QCOMPARE(ja[1], u"0.3秒"_s);
        QCOMPARE(en[2], u"0.5 sec"_s);
        QCOMPARE(ja[2], u"0.5秒"_s);
        QCOMPARE(en[16], u"10 min (600s)"_s);
        QCOMPARE(tr_list(u"Español"_s, u"intervals"_s)[3], u"1 seg"_s);
    }

    void language_names_data()
    {
        // Each row gives a name, the language it stands for, if any, and the language whose texts
        // it gets. The last two differ only for names that are not recognised.
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<Language>>("language");
        QTest::addColumn<Language>("texts");
        QTest::newRow("ja") << u"日本語"_s << std::optional(Language::japanese) << Language::japanese;
        QTest::newRow("en") << u"English"_s << std::optional(Language::english) << Language::english;
        QTest::newRow("fr") << u"Français"_s << std::optional(Language::french) << Language::french;
        QTest::newRow("es") << u"Español"_s << std::optional(Language::spanish) << Language::spanish;
        QTest::newRow("de") << u"Deutsch"_s << std::optional(Language::german) << Language::german;
        // Names are compared exactly; anything else is no language and gets the English texts.
        QTest::newRow("lower case") << u"english"_s << std::optional<Language>() << Language::english;
        QTest::newRow("unknown") << u"Klingon"_s << std::optional<Language>() << Language::english;
        QTest::newRow("empty") << QString() << std::optional<Language>() << Language::english;
    }
    void language_names()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<Language>, language);
        QFETCH(Language, texts);
        QCOMPARE(language_from_name(name), language);
        QCOMPARE(text_language(name), texts);
        // Only a recognised name can make the way back. The second check ties the numeric values
        // of Language to the order of LANGUAGES(), so neither may be reordered alone.
        if (language) {
            QCOMPARE(language_name(*language), name);
            QCOMPARE(LANGUAGES()[int(*language)], name);
        }
    }

    void stored_language_is_read_tolerantly_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        // An invalid QVariant is what QSettings gives for a missing key when no default is passed.
        QTest::newRow("absent") << QVariant() << u"日本語"_s;
        QTest::newRow("unknown") << QVariant(u"Klingon"_s) << u"日本語"_s;
        QTest::newRow("empty") << QVariant(QString()) << u"日本語"_s;
        // Read as an index, 3 would be Español; only names count, so it falls back like any other
        // unknown value.
        QTest::newRow("number") << QVariant(3) << u"日本語"_s;
        QTest::newRow("English") << QVariant(u"English"_s) << u"English"_s;
        QTest::newRow("Deutsch") << QVariant(u"Deutsch"_s) << u"Deutsch"_s;
    }
    void stored_language_is_read_tolerantly()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        QCOMPARE(readable_language(stored), expected);
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
