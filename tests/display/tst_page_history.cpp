/*
 * Checks how a reading position per book path is kept in one JSON object, written as text and read
 * back. A stored value, either text or a map, goes into record(), which returns new text or
 * nothing when it refuses; read() then looks a path up and gives 0 when it finds no usable page.
 * The cases cover entry order, escaping, refusals and number conversion, and share no state.
 */
#include "display/page_history.h"

#include <QTest>
#include <QVariantMap>

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name.
class TstPageHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void first_record_and_order();
    void written_form_escapes();
    void refused_records_data();
    void refused_records();
    void entries_convert_data();
    void entries_convert();
    void stored_map_is_used();
};

void TstPageHistory::first_record_and_order()
{
    QCOMPARE(page_history::read(QVariant(), QStringLiteral("/books/a")), 0);
    auto text = page_history::record(QVariant(), QStringLiteral("/books/a"), 3);
    QCOMPARE(*text, QStringLiteral("{\"/books/a\": 3}"));
    text = page_history::record(*text, QStringLiteral("/books/b"), 9);
    // Recording a known path again replaces its number in place, so /books/a stays first with 5
    // instead of moving behind /books/b.
    text = page_history::record(*text, QStringLiteral("/books/a"), 5);
    QCOMPARE(*text, QStringLiteral("{\"/books/a\": 5, \"/books/b\": 9}"));
    QCOMPARE(page_history::read(*text, QStringLiteral("/books/a")), 5);
    QCOMPARE(page_history::read(*text, QStringLiteral("/books/B")), 0);  // paths compare exactly
    // Order comes from the text, not from the parser's sorted keys.
    text = page_history::record(QStringLiteral("{\"z\": 1,\"a\":2}"), QStringLiteral("m"), 0);
    QCOMPARE(*text, QStringLiteral("{\"z\": 1, \"a\": 2, \"m\": 0}"));
    // Other books' numbers are written back as they were, however far outside a page number.
    text = page_history::record(QStringLiteral("{\"x\": 1e300, \"y\": -2e19, \"w\": 2.5}"), QStringLiteral("m"), 0);
    QCOMPARE(*text, QStringLiteral("{\"x\": 1e+300, \"y\": -2e+19, \"w\": 2.5, \"m\": 0}"));
}

void TstPageHistory::written_form_escapes()
{
    const QString path = QStringLiteral("/漫画/a\"b\\c\td/e\U0001F600.cbz");
    const auto text = page_history::record(QStringLiteral("{}"), path, 12);
    // The emoji lies beyond U+FFFF, so it is written as two UTF-16 escapes, d83d and de00.
    QCOMPARE(*text, QStringLiteral("{\"/\\u6f2b\\u753b/a\\\"b\\\\c\\td/e\\ud83d\\ude00.cbz\": 12}"));
    for (const QChar c : *text)
        QVERIFY(c.unicode() >= 0x20 && c.unicode() <= 0x7e);
    // The escaped key must decode to the exact path again, or the book's page would be lost.
    QCOMPARE(page_history::read(*text, path), 12);
}

void TstPageHistory::refused_records_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    QTest::newRow("negative index") << QVariant(QStringLiteral("{}")) << "/a" << -1;
    QTest::newRow("empty path") << QVariant(QStringLiteral("{}")) << "" << 2;
    QTest::newRow("not JSON") << QVariant(QStringLiteral("{oops")) << "/a" << 2;
    QTest::newRow("JSON array") << QVariant(QStringLiteral("[1, 2]")) << "/a" << 2;
    QTest::newRow("JSON number") << QVariant(QStringLiteral("7")) << "/a" << 2;
}

void TstPageHistory::refused_records()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, path);
    QFETCH(int, index);
    QVERIFY(!page_history::record(stored, path, index).has_value());
    // Reading never fails: text that is no JSON object gives 0, just as an object without the path
    // does.
    QCOMPARE(page_history::read(stored, QStringLiteral("/a")), 0);
}

void TstPageHistory::entries_convert_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("page");
    QTest::newRow("whole") << "4" << 4;
    QTest::newRow("float") << "3.0" << 3;
    // Truncation goes towards zero; rounding down would give -3.
    QTest::newRow("fraction truncated") << "-2.7" << -2;
    QTest::newRow("string of digits") << "\"7\"" << 7;
    QTest::newRow("string of letters") << "\"x\"" << 0;
    QTest::newRow("null") << "null" << 0;
    QTest::newRow("true") << "true" << 1;
    QTest::newRow("false") << "false" << 0;
    QTest::newRow("object") << "{\"p\": 3}" << 0;
    // A number too large for an int becomes 0 and is not clamped.
    QTest::newRow("huge") << "1e300" << 0;
}

void TstPageHistory::entries_convert()
{
    QFETCH(QString, value);
    QFETCH(int, page);
    // The nested array and object come first, so their commas and keys must not disturb finding
    // /b.
    QCOMPARE(
        page_history::read(QStringLiteral("{\"other\": [1, {\"a\": 2}], \"/b\": %1}").arg(value), QStringLiteral("/b")),
        page);
}

void TstPageHistory::stored_map_is_used()
{
    const QVariantMap map{{QStringLiteral("/b"), 6}};
    QCOMPARE(page_history::read(map, QStringLiteral("/b")), 6);
    // A map is accepted as input, but the result is text.
    QCOMPARE(*page_history::record(map, QStringLiteral("/c"), 1), QStringLiteral("{\"/b\": 6, \"/c\": 1}"));
}

QTEST_GUILESS_MAIN(TstPageHistory)
#include "tst_page_history.moc"
