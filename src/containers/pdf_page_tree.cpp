#include "pdf_page_tree.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <optional>

namespace {

constexpr qsizetype kMaxOpenObjects = 16;
// A cross-reference table with more entries than this is not believed: its offsets would take
// more memory than the check is worth, so such a file is read whole instead.
constexpr qsizetype kMaxXrefEntries = qsizetype(1) << 22;
constexpr int kMaxXrefSections = 64;
constexpr qsizetype kTrailerWindow = 16384;
constexpr int kMaxDigits = 18;  // fits a qint64 whatever the digits

constexpr bool is_space(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Neither white space nor a delimiter: a character of a name, number or keyword.
constexpr auto kRegular = [] {
    std::array<bool, 256> regular{};
    for (int c = 0; c < 256; ++c)
        regular[c] = !is_space(char(c));
    for (const char *d = "()<>[]{}/%"; *d; ++d)
        regular[uchar(*d)] = false;
    return regular;
}();

bool is_regular(char c)
{
    return kRegular[uchar(c)];
}

// The first `needle` in bytes[from, to), or -1. glibc's memmem is many times faster than a
// byte-by-byte search over the binary data of a large file.
qsizetype find(QByteArrayView bytes, qsizetype from, qsizetype to, QByteArrayView needle)
{
    from = std::max<qsizetype>(from, 0);
    to = std::min(to, bytes.size());
    if (to - from < needle.size())
        return -1;
    const void *hit = memmem(bytes.data() + from, size_t(to - from), needle.data(), size_t(needle.size()));
    return hit ? static_cast<const char *>(hit) - bytes.data() : -1;
}

qsizetype skip_spaces(QByteArrayView bytes, qsizetype i)
{
    while (i < bytes.size() && is_space(bytes[i]))
        ++i;
    return i;
}

// The unsigned number written at `i` (advanced past it), or -1 when none is there.
qint64 number_at(QByteArrayView bytes, qsizetype &i)
{
    const qsizetype start = i;
    qint64 value = 0;
    while (i < bytes.size() && is_digit(bytes[i]) && i - start < kMaxDigits)
        value = value * 10 + (bytes[i++] - '0');
    return i == start ? -1 : value;
}

bool word_at(QByteArrayView bytes, qsizetype i, QByteArrayView word)
{
    return i >= 0 && i <= bytes.size() - word.size() && bytes.sliced(i, word.size()) == word;
}

// The number N of an object header "N G obj" whose "obj" starts at `at`, or -1 when the
// word there is not such a header (for instance "endobj").
qint64 header_number(QByteArrayView bytes, qsizetype at)
{
    qsizetype i = at;
    const auto skip_spaces_back = [&] {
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
    if (!skip_spaces_back() || number_before() < 0 || !skip_spaces_back())
        return -1;
    return number_before();
}

// The object numbers referred to ("N G R") in the /Kids array that starts after `at`.
QList<qint64> kids_after(QByteArrayView bytes, qsizetype at)
{
    QList<qint64> kids;
    qsizetype i = skip_spaces(bytes, at);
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

// The cross-reference tables of a file: where each object is written, and every entry any
// table gives (the PDF library reads an object wherever its table points, even inside the
// data of another stream).
struct CrossReferences {
    QHash<qint64, qint64> offset_of;  // object number -> offset, the newest table's first
    QList<std::pair<qint64, qint64>> entries;  // (object number, offset) of every table
    bool believable = true;  // false: too large, or offsets kept in compressed streams

    // Reads the table that starts with "xref" at `at`; gives where its trailer starts, or -1.
    qsizetype read_table(QByteArrayView bytes, qsizetype at)
    {
        qsizetype i = skip_spaces(bytes, at);
        if (!word_at(bytes, i, "xref"))
            return -1;
        i += 4;
        for (;;) {
            i = skip_spaces(bytes, i);
            const qint64 first = number_at(bytes, i);
            i = skip_spaces(bytes, i);
            const qint64 count = number_at(bytes, i);
            if (first < 0 || count < 0)
                return i;
            for (qint64 k = 0; k < count; ++k) {
                i = skip_spaces(bytes, i);
                const qint64 offset = number_at(bytes, i);
                i = skip_spaces(bytes, i);
                const qint64 generation = number_at(bytes, i);
                i = skip_spaces(bytes, i);
                if (offset < 0 || generation < 0 || i >= bytes.size())
                    return i;
                if (bytes[i++] != 'n')
                    continue;
                if (entries.size() >= kMaxXrefEntries) {
                    believable = false;
                    return -1;
                }
                entries.append({first + k, offset});
                if (!offset_of.contains(first + k))  // a newer table's entry stays
                    offset_of.insert(first + k, offset);
            }
        }
    }

    // Follows "startxref" at the end of the file back through the /Prev tables.
    void read_chain(QByteArrayView bytes)
    {
        const QByteArrayView key("startxref");
        qsizetype last = -1;
        for (qsizetype at = find(bytes, bytes.size() - 1024, bytes.size(), key); at >= 0;
             at = find(bytes, at + 1, bytes.size(), key))
            last = at;
        if (last < 0)
            return;
        qsizetype i = skip_spaces(bytes, last + key.size());
        qint64 table = number_at(bytes, i);
        QList<qint64> seen;
        while (table >= 0 && table < bytes.size() && !seen.contains(table) && seen.size() < kMaxXrefSections) {
            seen.append(table);
            const qsizetype trailer = read_table(bytes, table);
            if (trailer < 0)
                return;
            // /Prev of this trailer's dictionary: a few lines, ending before the next "startxref".
            const qsizetype window = std::min(bytes.size(), trailer + kTrailerWindow);
            const qsizetype end = find(bytes, trailer, window, key);
            const qsizetype prev = find(bytes, trailer, end < 0 ? window : end, "/Prev");
            if (prev < 0)
                return;
            i = skip_spaces(bytes, prev + 5);
            table = number_at(bytes, i);
        }
    }

    // The length stored in object `number` ("N G obj L"), or -1.
    qint64 stored_number(QByteArrayView bytes, qint64 number) const
    {
        qsizetype i = offset_of.value(number, -1);
        if (i < 0 || i >= bytes.size() || number_at(bytes, i) != number)
            return -1;
        i = skip_spaces(bytes, i);
        if (number_at(bytes, i) < 0)
            return -1;
        i = skip_spaces(bytes, i);
        if (!word_at(bytes, i, "obj"))
            return -1;
        i = skip_spaces(bytes, i + 3);
        return number_at(bytes, i);
    }
};

// Where each /Kids array belongs: to the objects opened ("N G obj") and not yet closed
// ("endobj") where it stands: one object in a sound file, and in a damaged one every object the
// PDF library may read it as part of.
class TreeScan {
public:
    explicit TreeScan(QByteArrayView bytes) : bytes_(bytes) { }

    // Every byte is read as text, stream data too.
    QHash<qint64, QList<qint64>> read_all()
    {
        read_text(0, bytes_.size(), false);
        return children_;
    }

    // The data of streams is passed over: an image holds no page tree, and in a large book it
    // is nearly all of the file. False when that cannot be done safely (see below).
    bool read_skipping_streams(QHash<qint64, QList<qint64>> &children)
    {
        xref_.read_chain(bytes_);
        qsizetype pos = 0;
        while (xref_.believable && pos < bytes_.size()) {
            const StreamStart stream = next_stream(pos);
            read_text(pos, stream.keyword < 0 ? bytes_.size() : stream.keyword, true);
            if (stream.keyword < 0)
                break;
            pos = pass_stream(stream);
        }
        if (!xref_.believable || !entries_at_headers())
            return false;
        children = children_;
        return true;
    }

private:
    struct StreamStart {
        qsizetype keyword = -1;  // where "stream" stands, -1 when no stream follows
        qint64 length = -1;  // the /Length of its dictionary, -1 when unknown
    };

    // Reads the text from `from` token by token, as the PDF library does (strings, hex
    // strings, comments and dictionaries), up to the next "stream" keyword that follows a
    // dictionary: a "stream" inside a string or a name opens no data. Object headers met on
    // the way are noted, for the cross-reference check.
    StreamStart next_stream(qsizetype from)
    {
        const qsizetype n = bytes_.size();
        int depth = 0;  // of dictionaries
        bool after_dictionary = false;
        qint64 length = -1;
        std::pair<qint64, qsizetype> numbers[2] = {{-1, 0}, {-1, 0}};  // the last two, with where
        qsizetype i = from;
        while (i < n) {
            const char c = bytes_[i];
            if (is_space(c)) {
                ++i;
                continue;
            }
            if (c == '%') {  // a comment, to the end of its line
                while (i < n && bytes_[i] != '\r' && bytes_[i] != '\n')
                    ++i;
                continue;
            }
            const bool was_after_dictionary = after_dictionary;
            after_dictionary = false;
            const auto forget_numbers = [&] { numbers[0] = numbers[1] = {-1, 0}; };
            if (c == '(') {
                i = past_string(i);
                forget_numbers();
            } else if (c == '<' && i + 1 < n && bytes_[i + 1] == '<') {
                ++depth;
                i += 2;
                forget_numbers();
            } else if (c == '<') {
                while (i < n && bytes_[i] != '>')
                    ++i;
                i = std::min(i + 1, n);
                forget_numbers();
            } else if (c == '>' && i + 1 < n && bytes_[i + 1] == '>') {
                depth = std::max(depth - 1, 0);
                i += 2;
                after_dictionary = depth == 0;
                forget_numbers();
            } else if (c == '/') {
                qsizetype j = i + 1;
                while (j < n && is_regular(bytes_[j]))
                    ++j;
                if (depth == 1 && bytes_.sliced(i, j - i) == QByteArrayView("/Length"))
                    length = length_value(j);
                i = j;
                forget_numbers();
            } else if (!is_regular(c)) {
                ++i;
                forget_numbers();
            } else {
                qsizetype j = i;
                while (j < n && is_regular(bytes_[j]))
                    ++j;
                const QByteArrayView word = bytes_.sliced(i, j - i);
                qsizetype k = i;
                const qint64 number = number_at(bytes_, k);
                if (number >= 0 && k == j) {
                    numbers[0] = numbers[1];
                    numbers[1] = {number, i};
                } else {
                    if (word == QByteArrayView("obj") && numbers[0].first >= 0) {
                        headers_.insert(numbers[0].second, numbers[0].first);
                        depth = 0;
                        length = -1;
                    } else if (word == QByteArrayView("stream") && was_after_dictionary
                               && (word_at(bytes_, j, "\r\n") || word_at(bytes_, j, "\n"))) {
                        return {i, length};
                    }
                    forget_numbers();
                }
                i = j;
            }
        }
        return {};
    }

    // Past the literal string that opens at `at`: parentheses nest, a backslash escapes.
    qsizetype past_string(qsizetype at) const
    {
        int nesting = 0;
        for (qsizetype i = at; i < bytes_.size(); ++i) {
            const char c = bytes_[i];
            if (c == '\\')
                ++i;
            else if (c == '(')
                ++nesting;
            else if (c == ')' && --nesting == 0)
                return i + 1;
        }
        return bytes_.size();
    }

    // The value of a /Length key whose name ends at `at`: a number, or a reference "N G R"
    // looked up in the cross-reference tables; -1 when neither can be read.
    qint64 length_value(qsizetype at) const
    {
        qsizetype i = skip_spaces(bytes_, at);
        const qint64 value = number_at(bytes_, i);
        if (value < 0 || (i < bytes_.size() && is_regular(bytes_[i])))
            return -1;
        qsizetype j = skip_spaces(bytes_, i);
        if (j > i && number_at(bytes_, j) >= 0) {
            const qsizetype after_generation = j;
            j = skip_spaces(bytes_, j);
            if (j > after_generation && j < bytes_.size() && bytes_[j] == 'R')
                return xref_.stored_number(bytes_, value);
        }
        return value;
    }

    // Passes the data of the stream whose keyword was found; gives where reading goes on.
    qsizetype pass_stream(const StreamStart &stream)
    {
        const qsizetype data = stream.keyword + 6 + (bytes_[stream.keyword + 6] == '\r' ? 2 : 1);
        const qint64 length = stream.length;
        if (length >= 0 && length <= bytes_.size() - data) {
            const qsizetype end = data + qsizetype(length);
            if (word_at(bytes_, skip_spaces(bytes_, end), "endstream"))
                return end;
        }
        // The length is missing, a reference that cannot be followed, or wrong: the data ends
        // at the first "endstream" or "endobj", whichever comes first, as the PDF library
        // reads a damaged stream. Without either, the rest is read as text.
        const qsizetype end_stream = next_endstream_.after(bytes_, data);
        const qsizetype end_object = next_endobj_.after(bytes_, data);
        const qsizetype end = end_stream < 0   ? end_object
                              : end_object < 0 ? end_stream
                                               : std::min(end_stream, end_object);
        return end < 0 ? data : end;
    }

    // Reads the objects and /Kids arrays in bytes[from, to); with `tables`, also the
    // cross-reference tables written there.
    void read_text(qsizetype from, qsizetype to, bool tables)
    {
        const QByteArrayView words[] = {"obj", "/Kids", "xref", "/XRef"};
        const int kWords = tables ? 4 : 2;
        qsizetype next[4];
        for (int w = 0; w < kWords; ++w)
            next[w] = find(bytes_, from, to, words[w]);
        for (;;) {
            int w = -1;
            for (int k = 0; k < kWords; ++k)
                if (next[k] >= 0 && (w < 0 || next[k] < next[w]))
                    w = k;
            if (w < 0)
                return;
            const qsizetype at = next[w];
            switch (w) {
            case 0:
                object_word(at);
                break;
            case 1: {
                const QList<qint64> kids = kids_after(bytes_, at + words[w].size());
                for (qint64 owner : std::as_const(open_))
                    children_[owner] += kids;
                break;
            }
            case 2:
                if (!word_at(bytes_, at - 5, "start"))
                    xref_.read_table(bytes_, at);
                break;
            default:
                // Offsets kept in a cross-reference stream are compressed: where they point
                // cannot be checked here.
                xref_.believable = false;
                return;
            }
            next[w] = find(bytes_, at + words[w].size(), to, words[w]);
        }
    }

    void object_word(qsizetype at)
    {
        if (word_at(bytes_, at - 3, "end")) {
            open_.clear();
            return;
        }
        const qint64 number = header_number(bytes_, at);
        if (number < 0)
            return;
        if (open_.contains(number))
            return;
        // A file that never closes its objects is not allowed to make every array belong to
        // thousands of them.
        if (open_.size() == kMaxOpenObjects)
            open_.removeFirst();
        open_.append(number);
    }

    // The PDF library reads an object wherever a cross-reference table points, even into the
    // data of another stream or the middle of a string; an object hidden there must be seen, so
    // a file whose tables point anywhere but at the headers read above is read whole.
    bool entries_at_headers() const
    {
        for (const auto &[number, offset] : xref_.entries) {
            if (offset >= bytes_.size() || headers_.value(skip_spaces(bytes_, qsizetype(offset)), -1) != number)
                return false;
        }
        return true;
    }

    // The next occurrence of a word at or after a position that only grows, remembered so that
    // no byte is searched twice however many damaged streams ask.
    struct NextWord {
        QByteArrayView word;
        qsizetype searched_from = -1, hit = -1;
        qsizetype after(QByteArrayView bytes, qsizetype pos)
        {
            if (searched_from < 0 || pos < searched_from || (hit >= 0 && hit < pos)) {
                hit = find(bytes, pos, bytes.size(), word);
                searched_from = pos;
            }
            return hit;
        }
    };

    QByteArrayView bytes_;
    QHash<qint64, QList<qint64>> children_;
    QList<qint64> open_;
    CrossReferences xref_;
    QHash<qsizetype, qint64> headers_;  // where an object header starts -> its number
    NextWord next_endstream_{"endstream"}, next_endobj_{"endobj"};
};

std::atomic<qint64> files_scanned{0};

// Answers for files already checked, so that the scan's page count and the renderer's opening
// of the same book read it once. Keyed by everything that changes when the file does.
struct FileKey {
    dev_t device;
    ino_t inode;
    qint64 size;
    qint64 modified_ns;
    qint64 changed_ns;
    bool operator==(const FileKey &) const = default;
};

class AnswerCache {
public:
    std::optional<bool> find(const FileKey &key)
    {
        QMutexLocker lock(&mutex_);
        for (const auto &[k, cycle] : std::as_const(entries_))
            if (k == key)
                return cycle;
        return std::nullopt;
    }
    void insert(const FileKey &key, bool cycle)
    {
        QMutexLocker lock(&mutex_);
        if (entries_.size() >= kEntries)
            entries_.removeFirst();
        entries_.append({key, cycle});
    }

private:
    static constexpr qsizetype kEntries = 16;
    QMutex mutex_;
    QList<std::pair<FileKey, bool>> entries_;
};

AnswerCache &answer_cache()
{
    static AnswerCache cache;
    return cache;
}

qint64 ns_of(const timespec &t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

bool pdf_page_tree_has_cycle(QByteArrayView bytes)
{
    QHash<qint64, QList<qint64>> children;
    if (!TreeScan(bytes).read_skipping_streams(children))
        children = TreeScan(bytes).read_all();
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    struct stat st { };
    if (fstat(file.handle(), &st) != 0)
        return false;
    const FileKey key{st.st_dev, st.st_ino, qint64(st.st_size), ns_of(st.st_mtim), ns_of(st.st_ctim)};
    if (const std::optional<bool> known = answer_cache().find(key))
        return *known;
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return false;
    files_scanned.fetch_add(1, std::memory_order_relaxed);
    const bool cycle = pdf_page_tree_has_cycle(QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()));
    file.unmap(const_cast<uchar *>(mapped));
    // A file written in the last seconds may be written again within the same clock tick,
    // keeping its key: its answer is not kept.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (ns_of(now) - key.modified_ns > 2'000'000'000)
        answer_cache().insert(key, cycle);
    return cycle;
}

qint64 pdf_page_tree_files_scanned()
{
    return files_scanned.load(std::memory_order_relaxed);
}
