#include "pdf_page_tree.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <cstring>

#include <sys/stat.h>

namespace {

constexpr qsizetype kMaxOpenObjects = 16;

// The next `needle` in `bytes` from `from` on, -1 when none: the C library's search, several
// times faster than a byte-by-byte one over the hundreds of megabytes of a book's images.
qsizetype find(QByteArrayView bytes, QByteArrayView needle, qsizetype from)
{
    if (from < 0 || from > bytes.size())
        return -1;
    const void *hit = memmem(bytes.data() + from, size_t(bytes.size() - from), needle.data(), size_t(needle.size()));
    return hit ? static_cast<const char *>(hit) - bytes.data() : -1;
}

bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number N of an object header "N G obj" whose "obj" starts at `at`, or -1 when the
// word there is not such a header (for instance "endobj").
qint64 header_number(QByteArrayView bytes, qsizetype at)
{
    qsizetype i = at;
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
        return i == end ? -1 : bytes.sliced(i, end - i).toLongLong();
    };
    if (!skip_spaces() || number_before() < 0 || !skip_spaces())
        return -1;
    return number_before();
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
    // Each /Kids array belongs to the objects opened ("N G obj") and not yet closed ("endobj")
    // where it stands: one object in a sound file, and in a damaged one every object the PDF
    // library may read it as part of.
    QHash<qint64, QList<qint64>> children;
    QList<qint64> open;
    const QByteArrayView obj("obj"), kids_key("/Kids");
    qsizetype next_obj = find(bytes, obj, 0), next_kids = find(bytes, kids_key, 0);
    while (next_obj >= 0 || next_kids >= 0) {
        if (next_kids < 0 || (next_obj >= 0 && next_obj < next_kids)) {
            if (next_obj >= 3 && bytes.sliced(next_obj - 3, 3) == QByteArrayView("end")) {
                open.clear();
            } else {
                const qint64 number = header_number(bytes, next_obj);
                if (number >= 0 && !open.contains(number)) {
                    // A file that never closes its objects is not allowed to make every array
                    // belong to thousands of them.
                    if (open.size() == kMaxOpenObjects)
                        open.removeFirst();
                    open.append(number);
                }
            }
            next_obj = find(bytes, obj, next_obj + obj.size());
        } else {
            const QList<qint64> kids = kids_after(bytes, next_kids + kids_key.size());
            for (qint64 owner : std::as_const(open))
                children[owner] += kids;
            next_kids = find(bytes, kids_key, next_kids + kids_key.size());
        }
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
            const QList<qint64> kids = children.value(node);  // shared, not copied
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
    // Opening a book counts its pages and then draws its first one, each opening the file:
    // the answer for the same file, unchanged since (same inode, size and change times to the
    // nanosecond), is remembered.
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return pdf_file_page_tree_has_cycle_unremembered(path);
    const QByteArray identity = native + '\n' +
                                QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) +
                                ' ' + QByteArray::number(qlonglong(st.st_size)) + ' ' +
                                QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
                                QByteArray::number(qlonglong(st.st_mtim.tv_nsec)) + ' ' +
                                QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
                                QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
    static QMutex seen_lock;
    static QHash<QByteArray, bool> seen;
    {
        QMutexLocker locker(&seen_lock);
        const auto it = seen.constFind(identity);
        if (it != seen.constEnd())
            return it.value();
    }
    const bool cycle = pdf_file_page_tree_has_cycle_unremembered(path);
    QMutexLocker locker(&seen_lock);
    if (seen.size() >= 64)
        seen.clear();
    seen.insert(identity, cycle);
    return cycle;
}

bool pdf_file_page_tree_has_cycle_unremembered(const QString &path)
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
