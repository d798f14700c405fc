#include "containers/text_pagination.h"

namespace {

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// The line trimmed of white space at both ends, and its length in code points.
QString trimmed_line(const QString &line, qsizetype *code_points)
{
    const QList<uint> ucs4 = line.toUcs4();
    qsizetype begin = 0;
    qsizetype end = ucs4.size();
    while (begin < end && is_white_space(ucs4[begin]))
        ++begin;
    while (end > begin && is_white_space(ucs4[end - 1]))
        --end;
    *code_points = end - begin;
    if (begin == end)
        return {};
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs4.constData()) + begin,
                             end - begin);
}

}  // namespace

QStringList paginate_text(const QString &text, int max_chars)
{
    QStringList pages;
    QStringList current;
    qsizetype current_len = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        qsizetype len = 0;
        const QString paragraph = trimmed_line(line, &len);
        if (len == 0)
            continue;
        if (!current.isEmpty() && current_len + len > max_chars) {
            pages.append(current.join(QStringLiteral("\n\n")));
            current.clear();
            current_len = 0;
        }
        current.append(paragraph);
        current_len += len;
    }
    if (!current.isEmpty())
        pages.append(current.join(QStringLiteral("\n\n")));
    return pages;
}
