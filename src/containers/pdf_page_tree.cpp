#include "pdf_page_tree.h"

#include <QFile>
#include <QHash>
#include <QList>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number of the object whose "N G obj" stands last before `at`, or -1.
qint64 owner_of(QByteArrayView bytes, qsizetype at)
{
    qsizetype from = at;
    for (int tries = 0; tries < 16 && from > 0; ++tries) {
        const qsizetype obj = bytes.first(from).lastIndexOf(QByteArrayView("obj"));
        if (obj < 0)
            return -1;
        from = obj;
        qsizetype i = obj;
        const auto skip_spaces = [&] {
            const qsizetype start = i;
            while (i > 0 && is_space(bytes[i - 1]))
                --i;
            return i < start;
        };
        const auto number_before = [&]() -> qint64 {
            const qsizetype end = i;
            while (i > 0 && is_digit(bytes[i - 1]) && end - i < 10)
                --i;
            if (i == end)
                return -1;
            return bytes.sliced(i, end - i).toLongLong();
        };
        if (!skip_spaces() || number_before() < 0 || !skip_spaces())
            continue;
        const qint64 number = number_before();
        if (number >= 0)
            return number;
    }
    return -1;
}

// The object numbers referred to ("N G R") in the /Kids array that starts after `at`.
QList<qint64> kids_after(QByteArrayView bytes, qsizetype at)
{
    QList<qint64> kids;
    qsizetype i = at;
    while (i < bytes.size() && is_space(bytes[i]))
        ++i;
    if (i >= bytes.size() || bytes[i] != '[')
        return kids;
    ++i;
    // Numbers seen since the last reference: "N G R" leaves N two back when R comes.
    qint64 numbers[2] = {-1, -1};
    while (i < bytes.size() && bytes[i] != ']') {
        const char c = bytes[i];
        if (is_digit(c)) {
            const qsizetype start = i;
            while (i < bytes.size() && is_digit(bytes[i]) && i - start < 10)
                ++i;
            numbers[0] = numbers[1];
            numbers[1] = bytes.sliced(start, i - start).toLongLong();
            continue;
        }
        if (c == 'R' && numbers[0] >= 0)
            kids.append(numbers[0]);
        if (!is_space(c))
            numbers[0] = numbers[1] = -1;
        ++i;
    }
    return kids;
}

}  // namespace

bool pdf_page_tree_has_cycle(QByteArrayView bytes)
{
    QHash<qint64, QList<qint64>> children;
    const QByteArrayView key("/Kids");
    for (qsizetype at = bytes.indexOf(key); at >= 0; at = bytes.indexOf(key, at + key.size())) {
        const qint64 owner = owner_of(bytes, at);
        if (owner >= 0)
            children[owner] += kids_after(bytes, at + key.size());
    }
    // Depth-first walk without recursion: a node met again on the branch being walked closes
    // a circle.
    enum class Mark { none, on_path, done };
    QHash<qint64, Mark> marks;
    for (auto root = children.cbegin(); root != children.cend(); ++root) {
        if (marks.value(root.key()) != Mark::none)
            continue;
        QList<std::pair<qint64, qsizetype>> path{{root.key(), 0}};
        marks[root.key()] = Mark::on_path;
        while (!path.isEmpty()) {
            auto &[node, next] = path.last();
            const QList<qint64> &kids = children[node];
            if (next >= kids.size()) {
                marks[node] = Mark::done;
                path.removeLast();
                continue;
            }
            const qint64 kid = kids[next++];
            const Mark m = marks.value(kid);
            if (m == Mark::on_path)
                return true;
            if (m == Mark::none && children.contains(kid)) {
                marks[kid] = Mark::on_path;
                path.append({kid, 0});
            }
        }
    }
    return false;
}

bool pdf_file_page_tree_has_cycle(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    const bool cycle =
        pdf_page_tree_has_cycle(QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()));
    file.unmap(const_cast<uchar *>(mapped));
    return cycle;
}
