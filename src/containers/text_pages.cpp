/*
 * Turns the bytes of text files into page images, in steps that share no state. Bytes are decoded
 * to a string, the string is split into page nodes that each carry their own piece of text, and a
 * piece is then drawn on an image of fixed size. Theme and font size matter only to the drawing,
 * so changing them needs no new split.
 */
#include "containers/text_pages.h"

#include <QFileInfo>
#include <QPainter>
#include <QStringDecoder>
#include <QTextDocument>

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

namespace {

struct TextColours {
    const char *background;
    const char *text;
};

TextColours colours_for_theme(int theme_index)
{
    switch (theme_index) {
    case 1:
        return {"#FFFFFF", "#000000"};
    case 2:
        return {"#FDF5E6", "#4A3B2A"};
    // Index 0 and every unknown index get the dark colours.
    default:
        return {"#1E1E1E", "#E0E0E0"};
    }
}

QString style_sheet(const QString &colour)
{
    return QStringLiteral("body { color: %1; line-height: 1.6; font-family: 'Segoe UI', sans-serif; }\n"
                          "h1, h2, h3 { color: %1; margin-top: 15px; margin-bottom: 10px; font-weight: bold; }\n"
                          "h1 { font-size: 1.6em; border-bottom: 1px solid %1; padding-bottom: 5px; }\n"
                          "h2 { font-size: 1.3em; }\n"
                          "p { margin-bottom: 12px; text-align: justify; }\n"
                          "ul, ol { margin-bottom: 12px; padding-left: 20px; }\n"
                          "li { margin-bottom: 5px; }\n")
        .arg(colour);
}

}  // namespace

QImage render_text_page(const QString &text, bool is_markdown, int theme_index, int font_points)
{
    const TextColours colours = colours_for_theme(theme_index);
    QImage image(kTextPageWidth, kTextPageHeight, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the fill must come before any drawing.
    image.fill(QColor(QLatin1String(colours.background)));

    const QSizeF area(kTextPageWidth - 2 * kTextPageMargin, kTextPageHeight - 2 * kTextPageMargin);
    QTextDocument doc;
    doc.setPageSize(area);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(font_points > 0 ? font_points : 13);
    doc.setDefaultFont(font);
    // Must be set before setHtml, because it affects only HTML inserted afterwards.
    doc.setDefaultStyleSheet(style_sheet(QColor(QLatin1String(colours.text)).name()));
    if (is_markdown) {
        doc.setMarkdown(text);
    } else {
        QString body = text;
        // The order matters: "&" goes first, or the "&lt;" made from "<" would turn into
        // "&amp;lt;"; line breaks go last, or the "<br>" tags would be escaped and shown as text.
        body.replace(u'&', QLatin1String("&amp;"))
            .replace(u'<', QLatin1String("&lt;"))
            .replace(u'>', QLatin1String("&gt;"))
            .replace(u'\n', QLatin1String("<br>"));
        doc.setHtml(QStringLiteral("<body>") + body + QStringLiteral("</body>"));
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kTextPageMargin, kTextPageMargin);
    // Clips to the area the layout was given, which keeps the text out of the margins.
    doc.drawContents(&painter, QRectF(QPointF(0, 0), area));
    painter.end();
    return image;
}
