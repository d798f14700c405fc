#include "containers/text_pages.h"

#include "core/theme_palette.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QPainter>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

qint64 member_page_size_cap(const QString &member_name)
{
    return is_text_file_name(member_name) ? kTextSizeCap : kDefaultMemberSizeCap;
}

// Judges the whole node, where member_page_size_cap has only a name to go by.
qint64 page_size_cap(const PageNode &node)
{
    return is_unpaginated_text(node) ? kTextSizeCap : kDefaultMemberSizeCap;
}

QString decode_text_lossy(const QByteArray &bytes)
{
    // Invalid sequences vanish instead of becoming U+FFFD; a byte-order mark is kept as text.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Also drops a U+FFFD that was validly encoded in the input, since the two look the same by
    // now.
    text.remove(QChar::ReplacementCharacter);  // in place: the string is not shared
    return text;
}

PageList make_text_pages(const PageNode &source, const QString &text)
{
    const QStringList page_texts = paginate_text(text, kTextPageChars);
    const QString own_name = source.type == page_kind::local_file ? QFileInfo(source.file_path).fileName()
                                                                  : member_base_name(source.display_name);
    const bool markdown = member_extension(own_name) == QLatin1String(".md");
    PageList pages;
    pages.reserve(page_texts.size());
    const int count = int(page_texts.size());
    for (int i = 0; i < count; ++i) {
        PageNode page;
        page.type = page_kind::text_page;
        // The three-string arg() fills all markers in one pass, so a "%2" inside the file name
        // stays as it is. The first of three pages of notes.txt becomes "notes.txt [Page 1/3]".
        page.display_name =
            QStringLiteral("%1 [Page %2/%3]").arg(own_name, QString::number(i + 1), QString::number(count));
        page.file_path = source.file_path;
        page.page_text = page_texts[i];
        page.is_markdown = markdown;
        pages.append(page);
    }
    return pages;
}

QList<int> text_page_indexes(const PageList &pages)
{
    QList<int> indexes;
    for (int i = 0; i < pages.size(); ++i) {
        if (pages.at(i).type == page_kind::text_page)
            indexes.append(i);
    }
    return indexes;
}

namespace {

// A text page is drawn in the theme's field colours, its links in the theme's accent: the link
// colour the Markdown reader takes from the application's palette, pure blue, can hardly be read
// on the dark page.
struct TextColours {
    QColor background;
    QColor text;
    QColor link;
};

TextColours colours_for_theme(int theme_index)
{
    const ThemePalette &palette = theme_palette(theme_index);
    return {QColor(QLatin1String(palette.wbg)), QColor(QLatin1String(palette.fg)), QColor(QLatin1String(palette.s_hv))};
}

// The measures of the text pages' style sheet. A plain page takes them as CSS; a Markdown page is
// given them as formats, since setMarkdown applies no style sheet, and so are the rules the rich
// text engine does not draw from CSS at all (em sizes, justification, a block's bottom border).
namespace sheet {
constexpr int line_height_percent = 160;
constexpr int heading_margin_top = 15;
constexpr int heading_margin_bottom = 10;
constexpr double h1_em = 1.6;
constexpr double h2_em = 1.3;
constexpr int h1_border = 1;
constexpr int h1_padding_bottom = 5;
constexpr int paragraph_margin_bottom = 12;
constexpr int list_margin_bottom = 12;
constexpr int list_padding_left = 20;
constexpr int item_margin_bottom = 5;
}  // namespace sheet

QString style_sheet(const QString &colour)
{
    return QStringLiteral("body { color: %1; line-height: %2; font-family: 'Segoe UI', sans-serif; }\n"
                          "h1, h2, h3 { color: %1; margin-top: %3px; margin-bottom: %4px; font-weight: bold; }\n"
                          "h1 { font-size: %5em; border-bottom: %6px solid %1; padding-bottom: %7px; }\n"
                          "h2 { font-size: %8em; }\n"
                          "p { margin-bottom: %9px; text-align: justify; }\n"
                          "ul, ol { margin-bottom: %10px; padding-left: %11px; }\n"
                          "li { margin-bottom: %12px; }\n")
        .arg(colour, QString::number(sheet::line_height_percent / 100.0), QString::number(sheet::heading_margin_top),
             QString::number(sheet::heading_margin_bottom), QString::number(sheet::h1_em),
             QString::number(sheet::h1_border), QString::number(sheet::h1_padding_bottom),
             QString::number(sheet::h2_em), QString::number(sheet::paragraph_margin_bottom),
             QString::number(sheet::list_margin_bottom), QString::number(sheet::list_padding_left),
             QString::number(sheet::item_margin_bottom));
}

// The last item of its list: no item of the same list, nor of a list nested in it, follows.
bool ends_its_list(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    const QTextList *next = block.next().isValid() ? block.next().textList() : nullptr;
    return !next || (next != list && next->format().indent() <= list->format().indent());
}

// Lets `change` alter the format of each run of text of `block`; a run whose format it altered
// (it returns true) takes the new one. A new format can merge a run with its neighbour, which
// leaves an iterator over the block's runs pointing nowhere: the runs are read first and
// formatted after.
template <class Change> void reformat_runs(QTextDocument &doc, const QTextBlock &block, Change change)
{
    struct Run {
        int position;
        int length;
        QTextCharFormat format;
    };
    QList<Run> runs;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QTextCharFormat format = fragment.charFormat();
        if (change(format))
            runs.append({fragment.position(), fragment.length(), format});
    }
    for (const Run &run : std::as_const(runs)) {
        QTextCursor cursor(&doc);
        cursor.setPosition(run.position);
        cursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

// A heading's own characters in bold, at `points` where the sheet sizes the heading (else at the
// size the Markdown reader gave it).
void format_heading_text(QTextDocument &doc, const QTextBlock &block, double points)
{
    reformat_runs(doc, block, [points](QTextCharFormat &format) {
        format.setFontWeight(QFont::Bold);
        if (points > 0) {
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            format.setFontPointSize(points);
        }
        return true;
    });
}

void colour_links(QTextDocument &doc, const QTextBlock &block, const QColor &colour)
{
    reformat_runs(doc, block, [&colour](QTextCharFormat &format) {
        if (!format.isAnchor() || format.anchorHref().isEmpty())
            return false;
        format.setForeground(colour);
        return true;
    });
}

// Gives a document read as Markdown the rules of the style sheet, as an HTML page gets them; the
// text colour comes from the paint context, links take `link`. Returns the first-level headings,
// which take a bottom border.
QList<QTextBlock> apply_sheet_to_markdown(QTextDocument &doc, const QColor &link)
{
    const double body_points = doc.defaultFont().pointSizeF();
    doc.setIndentWidth(sheet::list_padding_left);  // one list level
    QList<QTextBlock> ruled;
    QTextCursor edit(&doc);
    edit.beginEditBlock();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        colour_links(doc, block, link);
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        // Table cells and horizontal rules keep the reader's layout.
        if (cursor.currentTable() || format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            continue;
        format.setLineHeight(sheet::line_height_percent, QTextBlockFormat::ProportionalHeight);
        const int level = format.headingLevel();
        if (level >= 1 && level <= 3) {
            format.setTopMargin(sheet::heading_margin_top);
            format.setBottomMargin(sheet::heading_margin_bottom);
            double points = 0;
            if (level == 1) {
                // The border and the padding above it lie within the space below the heading.
                format.setBottomMargin(sheet::heading_margin_bottom + sheet::h1_border + sheet::h1_padding_bottom);
                points = body_points * sheet::h1_em;
                ruled.append(block);
            } else if (level == 2) {
                points = body_points * sheet::h2_em;
            }
            format_heading_text(doc, block, points);
        } else if (block.textList()) {
            format.setBottomMargin(ends_its_list(block) ? sheet::list_margin_bottom : sheet::item_margin_bottom);
        } else if (level == 0 && !format.hasProperty(QTextFormat::BlockCodeLanguage) && !block.text().isEmpty()) {
            format.setBottomMargin(sheet::paragraph_margin_bottom);
            format.setAlignment(Qt::AlignJustify);
        }
        cursor.setBlockFormat(format);
    }
    edit.endEditBlock();
    return ruled;
}

}  // namespace

QImage render_text_page(const QString &text, bool is_markdown, int theme_index, int font_points)
{
    const TextColours colours = colours_for_theme(theme_index);
    const QColor &text_colour = colours.text;
    QImage image(kTextPageWidth, kTextPageHeight, QImage::Format_ARGB32);
    image.fill(colours.background);

    const QSizeF area(kTextPageWidth - 2 * kTextPageMargin, kTextPageHeight - 2 * kTextPageMargin);
    QTextDocument doc;
    doc.setPageSize(area);
    QFont font(QStringLiteral("Segoe UI"));
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("sans-serif")});
    font.setPointSize(font_points > 0 ? font_points : 13);
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(style_sheet(text_colour.name()));
    QList<QTextBlock> ruled;
    if (is_markdown) {
        doc.setMarkdown(text);
        ruled = apply_sheet_to_markdown(doc, colours.link);
    } else {
        QString body = text;
        body.replace(u'&', QLatin1String("&amp;"))
            .replace(u'<', QLatin1String("&lt;"))
            .replace(u'>', QLatin1String("&gt;"))
            .replace(u'\n', QLatin1String("<br>"));
        doc.setHtml(QStringLiteral("<body>") + body + QStringLiteral("</body>"));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kTextPageMargin, kTextPageMargin);
    const QRectF clip(QPointF(0, 0), area);
    painter.setClipRect(clip);
    // Text, list markers and rules with no colour of their own take the theme's text colour.
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette.setColor(QPalette::Text, text_colour);
    context.palette.setColor(QPalette::WindowText, text_colour);
    doc.documentLayout()->draw(&painter, context);
    for (const QTextBlock &block : std::as_const(ruled)) {
        const QRectF box = doc.documentLayout()->blockBoundingRect(block);
        painter.fillRect(QRectF(box.left(), box.bottom() + sheet::h1_padding_bottom, box.width(), sheet::h1_border),
                         text_colour);
    }
    painter.end();
    return image;
}
