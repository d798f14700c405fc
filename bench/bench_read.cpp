#include "bench_book.h"
#include "bench_commands.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTextStream>
#include <QThread>

#include <memory>

namespace {

QList<QByteArray> read_all(const BenchBook &book, qint64 *elapsed_ms)
{
    QElapsedTimer timer;
    timer.start();
    QList<QByteArray> bytes;
    for (const PageNode &node : book.pages())
        bytes.append(book.read(node));
    *elapsed_ms = timer.elapsed();
    return bytes;
}

// One walk over the whole archive in stored order, every member decoded: what reading the book
// front to back should cost at the least.
qint64 sequential_pass_ms(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    Result<ArchiveReaderPtr> reader = open_archive_reader(path);
    if (!reader.ok() || !reader.value)
        return -1;
    reader.value->for_each_member([](const MemberInfo &m) { return !m.is_dir; },
                                  [](const MemberInfo &, const QByteArray &) { return true; });
    return timer.elapsed();
}

}  // namespace

int bench_read(const QStringList &args)
{
    BenchBook book;
    QString error;
    QTextStream err(stderr);
    if (!book.load(args.first(), &error))
        err << error << "\n";

    qint64 main_ms = 0;
    const QList<QByteArray> on_main = read_all(book, &main_ms);
    qint64 other_ms = 0;
    QList<QByteArray> on_other;
    std::unique_ptr<QThread> other(QThread::create([&] { on_other = read_all(book, &other_ms); }));
    other->start();
    other->wait();

    QTextStream out(stdout);
    int readable = 0;
    for (int i = 0; i < on_main.size(); ++i) {
        const QByteArray &bytes = on_main[i];
        const QImage image = QImage::fromData(bytes);
        out << i << '\t' << bytes.size() << '\t'
            << QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16) << '\t';
        if (image.isNull())
            out << "undecodable";
        else
            out << image.width() << 'x' << image.height();
        if (i >= on_other.size() || on_other[i] != bytes)
            out << "\tmismatch";
        out << '\n';
        readable += bytes.isEmpty() ? 0 : 1;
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
