#include "containers/text_pages.h"
#include "containers/text_pagination.h"
#include "core/theme_palette.h"
#include "support/page_pictures.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>

#include <algorithm>
#include <cmath>

class TestTextPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paginate_data();
    void paginate();
    void lengths_count_code_points();
    void long_lines_cut_at_white_space();
    void text_pages_of_file_and_member_data();
    void text_pages_of_file_and_member();
    void lossy_decoding_drops_invalid_bytes();
    void render_colours_data();
    void render_colours();
    void markdown_pages_follow_the_style_sheet_data();
    void markdown_pages_follow_the_style_sheet();
    void markdown_links_read_well_data();
    void markdown_links_read_well();
    void headings_of_several_runs_data();
    void headings_of_several_runs();
};

using namespace page_pictures;

namespace {

// The result has no line break, so it counts as one paragraph. A QChar is one UTF-16 unit, so
// characters outside the BMP need fromUcs4 instead.
QString para(int n, QChar c = u'x')
{
    return QString(n, c);
}

// The rows of the text area that hold ink, as runs of rows: first and last row of each.
QList<std::pair<int, int>> ink_runs(const QImage &page, const QColor &background)
{
    QList<std::pair<int, int>> runs;
    for (int y = 40; y < 1060; ++y) {
        bool ink = false;
        for (int x = 40; x < 760 && !ink; ++x)
            ink = colour_distance(page.pixelColor(x, y), background) > 100;
        if (!ink)
            continue;
        if (!runs.isEmpty() && runs.last().second == y - 1)
            runs.last().second = y;
        else
            runs.append({y, y});
    }
    return runs;
}

// The contrast of two colours as the web's accessibility guidelines measure it: from 1 (the same
// luminance) to 21 (black on white).
double contrast_ratio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Rows top to bottom of the text area.
QRect text_rows(int top, int bottom)
{
    return QRect(QPoint(40, top), QPoint(759, bottom));
}

int rightmost_ink(const QImage &page, int top, int bottom, const QColor &background)
{
    for (int x = 799; x >= 0; --x)
        for (int y = top; y <= bottom; ++y)
            if (colour_distance(page.pixelColor(x, y), background) > 100)
                return x;
    return -1;
}

}  // namespace

void TestTextPages::paginate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max_chars");
    QTest::addColumn<QList<int>>("page_lengths");  // summed paragraph lengths per page

    QTest::newRow("empty") << QString() << 800 << QList<int>{};
    QTest::newRow("blank lines only") << QStringLiteral("  \n\t\n\u3000\n\r\n") << 800 << QList<int>{};
    // The limit is inclusive: 500 + 300 = 800 still fits on one page, while the 801 characters of
    // the next row make two.
    QTest::newRow("500+300 share a page") << para(500) + u'\n' + para(300) << 800 << QList<int>{800};
    QTest::newRow("500+301 split") << para(500) + u'\n' + para(301) << 800 << QList<int>{500, 301};
    QTest::newRow("one long paragraph whole") << para(1000) << 800 << QList<int>{1000};
    QTest::newRow("long one alone in the middle")
        << para(300) + u'\n' + para(1000) + u'\n' + para(300) << 800 << QList<int>{300, 1000, 300};
    QTest::newRow("long first then short") << para(900) + u'\n' + para(10) << 800 << QList<int>{900, 10};
    QTest::newRow("zero limit: one paragraph per page") << QStringLiteral("a\nbb\nccc") << 0 << QList<int>{1, 2, 3};
    QTest::newRow("negative limit") << QStringLiteral("a\nbb") << -5 << QList<int>{1, 2};
    // Up to four pages' worth a paragraph stays whole; a longer one (a file without line breaks)
    // is cut into pieces of a page, packed like paragraphs.
    QTest::newRow("four pages' worth whole") << para(3200) << 800 << QList<int>{3200};
    // Four pages of 800 are 3200 characters, so 3201 is the first length to be cut: four full
    // pieces and one of a single character, which the next row's 10 characters join to make 11.
    QTest::newRow("longer line cut") << para(3201) << 800 << QList<int>{800, 800, 800, 800, 1};
    QTest::newRow("last piece shares with the next")
        << para(3201) + u'\n' + para(10) << 800 << QList<int>{800, 800, 800, 800, 11};
    QTest::newRow("cut by 800 under a zero limit") << para(4000) << 0 << QList<int>{800, 800, 800, 800, 800};
    // The two ideographic spaces are trimmed before counting. If they counted, 402 + 400 = 802
    // would need a second page.
    QTest::newRow("ideographic indent not counted")
        << QStringLiteral("\u3000\u3000") + para(400) + u'\n' + para(400) << 800 << QList<int>{800};
}

void TestTextPages::paginate()
{
    QFETCH(QString, text);
    QFETCH(int, max_chars);
    QFETCH(QList<int>, page_lengths);
    const QStringList pages = paginate_text(text, max_chars);
    QCOMPARE(pages.size(), page_lengths.size());
    for (int i = 0; i < pages.size(); ++i) {
        QString joined = pages[i];
        // The blank line that joins paragraphs does not count towards the limit: the page of 500 +
        // 300 is 802 characters long and gives 800 without its separator. remove() edits in place,
        // hence the copy.
        QCOMPARE(joined.remove(QStringLiteral("\n\n")).size(), page_lengths[i]);
    }
}

void TestTextPages::lengths_count_code_points()
{
    // Kana (3 bytes each in UTF-8) and a character outside the BMP (two UTF-16 units) count once.
    QCOMPARE(paginate_text(para(800, QChar(0x3042))).size(), 1);
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // 799 letters and the emoji are 800 code points, so the added b makes 801 and a second page.
    // With 798 letters the total is 800 code points but 801 UTF-16 units, and it must still fit on
    // one page.
    QString text = QString(799, u'a') + emoji;
    QCOMPARE(paginate_text(text + u'\n' + u'b').size(), 2);
    QCOMPARE(paginate_text(QString(798, u'a') + emoji + u'\n' + u'b').size(), 1);

    // CR LF endings vanish with the trimming; lone CRs stay inside one paragraph.
    QCOMPARE(paginate_text(QStringLiteral("one\r\ntwo\r\n")), QStringList{QStringLiteral("one\n\ntwo")});
    QCOMPARE(paginate_text(QStringLiteral("one\rtwo")), QStringList{QStringLiteral("one\rtwo")});
    QCOMPARE(paginate_text(QStringLiteral("  a  \n\n\n\nb")), QStringList{QStringLiteral("a\n\nb")});
}

void TestTextPages::long_lines_cut_at_white_space()
{
    // Words stay whole where the line has spaces.
    QString words;
    // 2000 words of three characters, spaces included, make 6000, above the 3200 that would stay
    // whole, so the line is cut. The text is ASCII, so size() below equals the number of code
    // points.
    for (int i = 0; i < 2000; ++i)
        words += QStringLiteral("w%1 ").arg(i % 10);
    const QStringList pages = paginate_text(words);
    QVERIFY(pages.size() > 1);
    for (const QString &page : pages) {
        QVERIFY(page.size() <= 800);
        QVERIFY(!page.startsWith(u' ') && !page.endsWith(u' '));
    }
    // A cut may swallow just the one space it falls on, so joining the pages with a space gives
    // back the text with no word lost or split.
    QCOMPARE(pages.join(u' '), words.trimmed());

    // A character outside the BMP is never cut in two.
    QString emoji;
    for (int i = 0; i < 4000; ++i)
        emoji += QString::fromUcs4(U"\U0001F600");
    const QStringList cut = paginate_text(emoji);
    // 4000 code points in pages of 800 give five pages, and 800 surrogate pairs take 1600 UTF-16
    // units.
    QCOMPARE(cut.size(), 5);
    for (const QString &page : cut) {
        QCOMPARE(page.size(), 1600);
        QVERIFY(page.front().isHighSurrogate() && page.back().isLowSurrogate());
    }
}

void TestTextPages::text_pages_of_file_and_member_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("file_path");
    QTest::addColumn<QString>("display_name");
    QTest::addColumn<QString>("first_name");
    QTest::addColumn<bool>("markdown");

    QTest::newRow("text file") << QStringLiteral("local_file") << QStringLiteral("/books/notes.txt")
                               << QStringLiteral("notes.txt") << QStringLiteral("notes.txt [Page 1/3]") << false;
    QTest::newRow("markdown in capitals") << QStringLiteral("local_file") << QStringLiteral("/books/READ.MD")
                                          << QStringLiteral("READ.MD") << QStringLiteral("READ.MD [Page 1/3]") << true;
    // A member of an archive is named after itself, not after the archive that holds it.
    QTest::newRow("archive member") << QStringLiteral("root_zip") << QStringLiteral("/books/book.cbz")
                                    << QStringLiteral("notes.md") << QStringLiteral("notes.md [Page 1/3]") << true;
    // Markers in a name are the name's own characters, never places for the page numbers.
    QTest::newRow("marker %1 in the name") << QStringLiteral("local_file") << QStringLiteral("/books/%1.txt")
                                           << QStringLiteral("%1.txt") << QStringLiteral("%1.txt [Page 1/3]") << false;
    QTest::newRow("marker %2 in the name")
        << QStringLiteral("local_file") << QStringLiteral("/books/a%2b.txt") << QStringLiteral("a%2b.txt")
        << QStringLiteral("a%2b.txt [Page 1/3]") << false;
    QTest::newRow("marker in a member") << QStringLiteral("root_zip") << QStringLiteral("/books/%3.cbz")
                                        << QStringLiteral("%3%2.md") << QStringLiteral("%3%2.md [Page 1/3]") << true;
}

void TestTextPages::text_pages_of_file_and_member()
{
    QFETCH(QString, type);
    QFETCH(QString, file_path);
    QFETCH(QString, display_name);
    QFETCH(QString, first_name);
    QFETCH(bool, markdown);
    PageNode source;
    source.type = page_kind_from_name(type);
    source.file_path = file_path;
    source.display_name = display_name;
    source.internal_path = QStringLiteral("docs/") + display_name;
    QVERIFY(is_unpaginated_text(source));

    // Two paragraphs of 500 would exceed 800, so each gets its own page, matching the 1/3 in the
    // table.
    const PageList pages = make_text_pages(source, para(500) + u'\n' + para(500) + u'\n' + para(500));
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages[0].display_name, first_name);
    QCOMPARE(pages[2].display_name,
             QString(first_name).replace(QStringLiteral("[Page 1/3]"), QStringLiteral("[Page 3/3]")));
    for (const PageNode &p : pages) {
        QCOMPARE(p.type, page_kind::text_page);
        QCOMPARE(p.file_path, file_path);
        QCOMPARE(p.is_markdown, markdown);
        QCOMPARE(p.page_text.size(), 500);
        QVERIFY(!is_unpaginated_text(p));
    }
    QVERIFY(make_text_pages(source, QStringLiteral(" \n \n")).isEmpty());
}

void TestTextPages::lossy_decoding_drops_invalid_bytes()
{
    // The literals are split because a \x escape takes in all the hex digits that follow, and the
    // letters a, b and c are hex digits. The input holds a byte order mark, two bytes that are
    // never valid in UTF-8, and the three bytes of U+3042.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + "ab\xFF\xFE" + "c\xE3\x81\x82";
    const QString text = decode_text_lossy(bytes);
    // The byte order mark is kept as U+FEFF, and the bad bytes vanish without leaving U+FFFD
    // behind.
    QCOMPARE(text, QString(QChar(0xFEFF)) + QStringLiteral("abc\u3042"));
}

void TestTextPages::render_colours_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<QColor>("background");
    QTest::newRow("dark") << 0 << QColor(0x1E, 0x1E, 0x1E);
    QTest::newRow("white") << 1 << QColor(0xFF, 0xFF, 0xFF);
    QTest::newRow("sepia") << 2 << QColor(0xFD, 0xF5, 0xE6);
    QTest::newRow("unknown is dark") << 7 << QColor(0x1E, 0x1E, 0x1E);
}

void TestTextPages::render_colours()
{
    QFETCH(int, theme);
    QFETCH(QColor, background);
    const QImage plain = render_text_page(QStringLiteral("<b>&amp; a < b</b>\nline two"), false, theme, 13);
    QCOMPARE(plain.size(), QSize(800, 1100));
    QCOMPARE(plain.format(), QImage::Format_ARGB32);
    QCOMPARE(plain.pixelColor(5, 5), background);
    QCOMPARE(plain.pixelColor(799, 1099), background);
    // Text is drawn inside the margins: some pixel of the text area differs from the background.
    bool drawn = false;
    for (int y = 40; y < 120 && !drawn; ++y)
        for (int x = 40; x < 400 && !drawn; ++x)
            drawn = plain.pixelColor(x, y) != background;
    QVERIFY(drawn);
    const QImage markdown = render_text_page(QStringLiteral("# Title\n\ntext"), true, theme, 13);
    QCOMPARE(markdown.pixelColor(5, 5), background);
}

void TestTextPages::markdown_pages_follow_the_style_sheet_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("dark") << 0 << QColor(0x1E, 0x1E, 0x1E) << QColor(0xE0, 0xE0, 0xE0);
    QTest::newRow("white") << 1 << QColor(0xFF, 0xFF, 0xFF) << QColor(0x00, 0x00, 0x00);
    QTest::newRow("sepia") << 2 << QColor(0xFD, 0xF5, 0xE6) << QColor(0x4A, 0x3B, 0x2A);
}

void TestTextPages::markdown_pages_follow_the_style_sheet()
{
    QFETCH(int, theme);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    // A title, a paragraph of several lines and a short one; words of capitals only, so that
    // every line's ink starts at the same height within the line.
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QString(3 + i % 5, u'H') + u' ';
    const QImage page =
        render_text_page(QStringLiteral("# TITLE\n\n") + words + QStringLiteral("\n\nHHHH\n"), true, theme, 13);
    QCOMPARE(page.pixelColor(5, 5), background);

    // Title, its rule, at least three lines of the long paragraph, the short one.
    const QList<std::pair<int, int>> runs = ink_runs(page, background);
    QVERIFY2(runs.size() >= 6, qPrintable(QString::number(runs.size())));
    // The title's bottom border: one row across the whole width, in the text colour.
    const auto [rule_top, rule_bottom] = runs[1];
    QCOMPARE(rule_bottom, rule_top);
    QVERIFY2(pixels_near(page, text_rows(rule_top, rule_top), text) >= 700,
             qPrintable(QString::number(pixels_near(page, text_rows(rule_top, rule_top), text))));
    // The text is drawn in the theme's text colour.
    const QList<std::pair<int, int>> lines = runs.mid(2);
    for (const auto &[top, bottom] : lines)
        QVERIFY(pixels_near(page, text_rows(top, bottom), text) > 50);
    // Justified: every line of the long paragraph but its last reaches the right edge (less the
    // side bearing of its last letter).
    const qsizetype paragraph_lines = lines.size() - 1;
    for (qsizetype i = 0; i + 1 < paragraph_lines; ++i)
        QVERIFY2(rightmost_ink(page, lines[i].first, lines[i].second, background) >= 750,
                 qPrintable(QString::number(rightmost_ink(page, lines[i].first, lines[i].second, background))));
    // The space below a paragraph adds to the height of a line.
    const int line_pitch = lines[1].first - lines[0].first;
    const int paragraph_pitch = lines.last().first - lines[paragraph_lines - 1].first;
    QVERIFY2(paragraph_pitch >= line_pitch + 11,
             qPrintable(QStringLiteral("%1 %2").arg(paragraph_pitch).arg(line_pitch)));
}

void TestTextPages::markdown_links_read_well_data()
{
    markdown_pages_follow_the_style_sheet_data();
}

// Links are drawn in the theme's accent, which reads well on the page, never in the blue the
// Markdown reader gives them: in a paragraph, a list, a table and a heading.
void TestTextPages::markdown_links_read_well()
{
    QFETCH(int, theme);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    const QColor link(QLatin1String(theme_palette(theme).s_hv));
    QVERIFY2(contrast_ratio(link, background) >= 4.5, qPrintable(QString::number(contrast_ratio(link, background))));

    const QImage page = render_text_page(QStringLiteral("## HH [HHHH](#top)\n\n"
                                                        "HHHH [HHHH](https://example.org/) HHHH\n\n"
                                                        "- [HHHH](https://example.org/list)\n\n"
                                                        "| HH |\n|----|\n| [HHHH](https://example.org/cell) |\n"),
                                         true, theme, 13);
    QVERIFY2(pixels_near(page, text_rows(40, 1059), link) > 200,
             qPrintable(QString::number(pixels_near(page, text_rows(40, 1059), link))));
    QVERIFY(pixels_near(page, text_rows(40, 1059), text) > 100);
    QCOMPARE(pixels_near(page, text_rows(40, 1059), QGuiApplication::palette().color(QPalette::Link)), 0);
    // Each link is drawn in the accent: four runs of rows hold it.
    int link_rows = 0;
    bool in_link = false;
    for (int y = 40; y < 1060; ++y) {
        const bool row = pixels_near(page, text_rows(y, y), link) > 0;
        link_rows += row && !in_link ? 1 : 0;
        in_link = row;
    }
    QCOMPARE(link_rows, 4);
}

void TestTextPages::headings_of_several_runs_data()
{
    QTest::addColumn<QByteArray>("markdown");
    QTest::addColumn<QByteArray>("plain_heading");
    // Making a heading bold merges its runs of text as it goes.
    QTest::newRow("bold run") << QByteArray("# HH<b>HH</b>\n") << QByteArray("# HHHH\n");
    QTest::newRow("runs between") << QByteArray("## H<b>H</b>H<b>H</b>H\n") << QByteArray("## HHHHH\n");
    // A file that crashed the page drawing: control characters, then inline HTML in a title.
    QTest::newRow("control characters") << QByteArray::fromBase64(
        "IyBUaRgAAAAAAAAAbmUhAwAAANzc3Nzc3Nzc3Nzc3Nzc3HBzPGI+aHZtbDwvYj4K")
                                        << QByteArray();
}

void TestTextPages::headings_of_several_runs()
{
    QFETCH(QByteArray, markdown);
    QFETCH(QByteArray, plain_heading);
    const QImage page = render_text_page(decode_text_lossy(markdown), true, 0, 13);
    QVERIFY(!ink_runs(page, QColor(0x1E, 0x1E, 0x1E)).isEmpty());
    // Every run of the heading is bold at the heading's size, as if it were one.
    if (!plain_heading.isEmpty())
        QCOMPARE(page, render_text_page(decode_text_lossy(plain_heading), true, 0, 13));
}

// Drawing text in Qt needs a GUI application object for its fonts; QTEST_GUILESS_MAIN would create
// just a QCoreApplication.
QTEST_MAIN(TestTextPages)
#include "tst_text_pages.moc"
