#include "bench_book.h"
#include "bench_commands.h"

#include "containers/text_pages.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>

#include <thread>

namespace {

// What one pass keeps of a page: never its bytes, so memory holds one page at a time.
struct PageSeen {
    qsizetype size = 0;
    QByteArray digest;  // SHA-256 of the bytes
    QSize decoded;  // invalid when undecodable; filled in on the main thread's pass only
};

QList<PageSeen> read_all(const BenchBook &book, bool decode, qint64 *elapsed_ms)
{
    QList<PageSeen> seen;
    seen.reserve(book.pages().size());
    qint64 reading_ns = 0;
    QElapsedTimer timer;
    for (const PageNode &node : book.pages()) {
        timer.start();
        const QByteArray bytes = book.read(node);
        reading_ns += timer.nsecsElapsed();
        PageSeen page;
        page.size = bytes.size();
        page.digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        if (decode) {
            const QImage image = QImage::fromData(bytes);
            if (!image.isNull())
                page.decoded = image.size();
        }
        seen.append(page);
    }
    *elapsed_ms = reading_ns / 1000000;
    return seen;
}

// One walk over the whole archive in stored order, every member decoded that a page could take
// (a member past its page's cap is refused unread): what reading the book front to back should
// cost at the least.
qint64 sequential_pass_ms(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    Result<ArchiveReaderPtr> reader = open_archive_reader(path);
    if (!reader.ok() || !reader.value)
        return -1;
    reader.value->for_each_member(
        [](const MemberInfo &m) { return !m.is_dir && m.size <= member_page_size_cap(m.name); },
        [](const MemberInfo &, const QByteArray &) { return true; });
    return timer.elapsed();
}

}  // namespace

int bench_read(const QStringList &args)
{
    BenchBook book;
    QString error;
    QTextStream err(stderr);
    if (!book.load(args.first(), &error)) {
        err << error << "\n";
        return 1;
    }

    qint64 main_ms = 0;
    const QList<PageSeen> on_main = read_all(book, true, &main_ms);
    qint64 other_ms = 0;
    QList<PageSeen> on_other;
    // A plain thread, whose join the thread sanitizer sees, so that its build of the tool
    // reports only real races.
    std::thread other([&] { on_other = read_all(book, false, &other_ms); });
    other.join();

    QTextStream out(stdout);
    int readable = 0;
    for (int i = 0; i < on_main.size(); ++i) {
        const PageSeen &page = on_main[i];
        out << i << '\t' << page.size << '\t' << page.digest.toHex().left(16) << '\t';
        if (page.decoded.isValid())
            out << page.decoded.width() << 'x' << page.decoded.height();
        else
            out << "undecodable";
        if (i >= on_other.size() || on_other[i].size != page.size || on_other[i].digest != page.digest)
            out << "\tmismatch";
        out << '\n';
        readable += page.size == 0 ? 0 : 1;
    }
    out << on_main.size() << " pages, " << readable << " readable\n";
    out.flush();
    err << "main thread: " << main_ms << " ms, second thread: " << other_ms << " ms";
    const qint64 pass = QFileInfo(args.first()).isFile() ? sequential_pass_ms(args.first()) : -1;
    if (pass >= 0)
        err << ", one sequential pass: " << pass << " ms";
    err << "\n";
    return 0;
}
