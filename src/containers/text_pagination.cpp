#include "containers/text_pagination.h"

#include <QList>
#include <QStringView>

namespace {

// Every white-space character lies in the Basic Multilingual Plane and no surrogate is white
// space, so the test works on single UTF-16 units.
bool is_white_space(QChar unit)
{
    switch (unit.unicode()) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return unit.unicode() >= 0x2000 && unit.unicode() <= 0x200A;
    }
}

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && is_white_space(s[begin]))
        ++begin;
    while (end > begin && is_white_space(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Width in UTF-16 units of the code point at `i`: 2 for a surrogate pair, else 1.
qsizetype unit_width(QStringView s, qsizetype i)
{
    return s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate() ? 2 : 1;
}

qsizetype code_points(QStringView s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); i += unit_width(s, i))
        ++n;
    return n;
}

// Packs paragraphs into page texts. The paragraphs are views into the caller's text; a page's
// text is built once, at its exact size, when the page is closed.
class PageBuilder {
public:
    explicit PageBuilder(int max_chars) : max_chars_(max_chars) { }

    void add(QStringView paragraph, qsizetype length)
    {
        if (!current_.isEmpty() && current_length_ + length > max_chars_)
            close();
        current_.append(paragraph);
        current_length_ += length;
    }

    QStringList finish()
    {
        close();
        return std::move(pages_);
    }

private:
    void close()
    {
        if (current_.isEmpty())
            return;
        static constexpr QStringView kSeparator = u"\n\n";
        qsizetype size = kSeparator.size() * (current_.size() - 1);
        for (QStringView p : std::as_const(current_))
            size += p.size();
        QString page;
        page.reserve(size);
        for (qsizetype i = 0; i < current_.size(); ++i) {
            if (i > 0)
                page.append(kSeparator);
            page.append(current_[i]);
        }
        pages_.append(std::move(page));
        current_.clear();
        current_length_ = 0;
    }

    const qint64 max_chars_;
    QStringList pages_;
    QList<QStringView> current_;
    qint64 current_length_ = 0;
};

// Hands a paragraph longer than `longest_whole` code points on in pieces of at most `piece`
// code points, cut at the last white space of a piece's second half where there is one (so words
// stay whole) and hard otherwise. Shorter paragraphs go on whole.
void add_paragraph(PageBuilder &builder, QStringView paragraph, qsizetype piece, qsizetype longest_whole)
{
    const qsizetype length = code_points(paragraph);
    if (length <= longest_whole) {
        builder.add(paragraph, length);
        return;
    }
    QStringView rest = paragraph;
    while (!rest.isEmpty()) {
        qsizetype end = 0;
        qsizetype counted = 0;
        qsizetype half = 0;
        while (end < rest.size() && counted < piece) {
            end += unit_width(rest, end);
            if (++counted == piece / 2)
                half = end;
        }
        qsizetype cut = end;
        if (end < rest.size() && !is_white_space(rest[end])) {
            for (qsizetype i = end; i > half; --i) {
                if (is_white_space(rest[i - 1])) {
                    cut = i - 1;
                    break;
                }
            }
        }
        const QStringView head = trimmed(rest.first(cut));
        if (!head.isEmpty())
            builder.add(head, code_points(head));
        rest = trimmed(rest.sliced(cut));
    }
}

}  // namespace

QStringList paginate_text(const QString &text, int max_chars)
{
    // A paragraph is kept whole up to a few pages' worth (the page shows what fits of it); a
    // longer one, such as a file without line breaks, is cut so that no page becomes too long
    // to lay out.
    const qsizetype piece = max_chars > 0 ? max_chars : kDefaultTextPageChars;
    const qsizetype longest_whole = piece * kWholeParagraphPages;
    PageBuilder builder(max_chars);
    const QStringView all(text);
    qsizetype start = 0;
    while (start <= all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        if (end < 0)
            end = all.size();
        const QStringView paragraph = trimmed(all.sliced(start, end - start));
        if (!paragraph.isEmpty())
            add_paragraph(builder, paragraph, piece, longest_whole);
        start = end + 1;
    }
    return builder.finish();
}
