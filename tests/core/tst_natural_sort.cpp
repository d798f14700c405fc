/*
 * Checks the order that natural_sort_key gives to names and how natural_stable_sort applies it. A
 * key splits a text into alternating text and number runs; text compares without regard to case,
 * by code point, and numbers by value. order() compares pairs of keys both ways round, key_runs()
 * looks at the runs themselves, and the last two tests sort lists to see that equal keys keep
 * their given order.
 */
#include "core/natural_sort.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestNaturalSort : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");  // -1: a first, 0: equal keys, 1: b first
        QTest::newRow("numbers by value") << u"page2"_s << u"page10"_s << -1;
        QTest::newRow("full-width digits") << u"第２話"_s << u"第１０話"_s << -1;
        QTest::newRow("full-width equals ascii") << u"第１０話"_s << u"第10話"_s << 0;
        QTest::newRow("leading zeros and case") << u"Page01.jpg"_s << u"page1.JPG"_s << 0;
        QTest::newRow("case-insensitive") << u"ABC"_s << u"abc"_s << 0;
        QTest::newRow("a before Z") << u"a"_s << u"Z"_s << -1;
        // A name that starts with a digit has an empty first text run, and empty sorts before any
        // other text, even before a space.
        QTest::newRow("digit first before space") << u"10 lives"_s << u" intro"_s << -1;
        QTest::newRow("digit first before bracket") << u"10 lives"_s << u"(extra)"_s << -1;
        QTest::newRow("empty before zero") << QString() << u"0"_s << -1;
        QTest::newRow("empty equals empty") << QString() << QString() << 0;
        QTest::newRow("hyphen before underscore") << u"file-1"_s << u"file_1"_s << -1;
        // The dot is text between two numbers, so the last runs compare as 9 against 10.
        QTest::newRow("no decimal fractions") << u"1.9"_s << u"1.10"_s << -1;
        // The first text runs decide: "-" comes after the empty run in front of the plain 5.
        QTest::newRow("minus sign is text") << u"-5"_s << u"5"_s << 1;
        // These numbers do not fit into 64 bits, so comparing by value must not go through a
        // fixed-size integer.
        QTest::newRow("25 digits after 24 nines")
            << u"1000000000000000000000000"_s << u"999999999999999999999999"_s << 1;
        QTest::newRow("30 digits by value") << u"x000000000000000000000000000002"_s << u"x10"_s << -1;
        // Both keys have three runs; the last is empty for vol1 and "a" for vol1a, and empty comes
        // first.
        QTest::newRow("shorter key first") << u"vol1"_s << u"vol1a"_s << -1;
        QTest::newRow("text run before number run ends") << u"a1"_s << u"a1b2"_s << -1;
        QTest::newRow("arabic-indic digits") << u"p٣"_s << u"p10"_s << -1;
        // This digit two takes two UTF-16 units, so digits must be recognised by code point.
        QTest::newRow("digits beyond the BMP") << u"p\U0001D7D0"_s << u"p10"_s << -1;
        QTest::newRow("circled digits are text") << u"①②"_s << u"1"_s << 1;
        QTest::newRow("superscript is text") << u"x²"_s << u"x1"_s << 1;
        // In UTF-16 the emoji starts with the unit D83D, which is below FF5E and would turn this
        // order round.
        QTest::newRow("code point order, not UTF-16") << u"\uFF5E"_s << u"\U0001F600"_s << -1;
    }
    void order()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        const auto c = natural_sort_key(a) <=> natural_sort_key(b);
        const int got = c < 0 ? -1 : (c > 0 ? 1 : 0);
        QCOMPARE(got, expected);
        // Swapping the operands must flip the sign, as sorting relies on an order that does not
        // contradict itself.
        const auto r = natural_sort_key(b) <=> natural_sort_key(a);
        QCOMPARE(r < 0 ? -1 : (r > 0 ? 1 : 0), -expected);
    }

    void key_runs()
    {
        const NaturalSortKey k = natural_sort_key(u"Page01.JPG"_s);
        QCOMPARE(k.run_count(), 3);
        QCOMPARE(k.text_run(0), u"page"_s);
        QCOMPARE(k.number_run(0), u"1"_s);
        QCOMPARE(k.text_run(1), u".jpg"_s);

        // Text runs stand at both ends even when empty, so one number makes three runs: "-", "5"
        // and "".
        const NaturalSortKey minus = natural_sort_key(u"-5"_s);
        QCOMPARE(minus.run_count(), 3);
        QCOMPARE(minus.text_run(0), u"-"_s);
        QCOMPARE(minus.number_run(0), u"5"_s);
        QCOMPARE(minus.text_run(1), QString());

        QCOMPARE(natural_sort_key(u"①②"_s).run_count(), 1);
        QCOMPARE(natural_sort_key(QString()).run_count(), 1);
        QCOMPARE(natural_sort_key(u"007"_s).number_run(0), u"7"_s);
        // Leading zeros are dropped, but a number made of zeros alone keeps one.
        QCOMPARE(natural_sort_key(u"000"_s).number_run(0), u"0"_s);
        QVERIFY(natural_sort_key(12) == natural_sort_key(u"12"_s));
        QCOMPARE(natural_sort_key(12).run_count(), 3);
    }

    void stable_sort_keeps_equal_keys_in_order()
    {
        QStringList names{u"page10.png"_s, u"Page01.jpg"_s, u"b"_s, u"page1.JPG"_s, u"page2.png"_s, u"ABC"_s, u"abc"_s};
        natural_stable_sort(names);
        QCOMPARE(names, (QStringList{u"ABC"_s, u"abc"_s, u"b"_s, u"Page01.jpg"_s, u"page1.JPG"_s, u"page2.png"_s,
                                     u"page10.png"_s}));
    }

    void sort_by_field_and_descending()
    {
        // The id is the place in the given list, so the ids after sorting tell where each item
        // came from.
        struct Item {
            QString name;
            int id;
        };
        QList<Item> items{{u"x10"_s, 0}, {u"x2"_s, 1}, {u"X2"_s, 2}, {u"x1"_s, 3}};
        natural_stable_sort(items, [](const Item &i) { return i.name; });
        QList<int> ids;
        for (const Item &i : items)
            ids << i.id;
        QCOMPARE(ids, (QList<int>{3, 1, 2, 0}));

        // The input is now the ascending result 3, 1, 2, 0. Merely reversing it would give 0, 2,
        // 1, 3 and swap x2 and X2.
        natural_stable_sort(
            items, [](const Item &i) { return i.name; }, true);
        ids.clear();
        for (const Item &i : items)
            ids << i.id;
        // Equal keys keep their given order in descending sorts too.
        QCOMPARE(ids, (QList<int>{0, 1, 2, 3}));
    }
};

QTEST_GUILESS_MAIN(TestNaturalSort)
#include "tst_natural_sort.moc"
