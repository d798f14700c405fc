#include "archive_reader.h"

#include "libarchive_reader.h"
#include "loose_file.h"
#include "seven_zip_header.h"
#include "zip_reader.h"

#include "core/natural_sort.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace {

// Moves a concrete reader into the base pointer type. Error and detail go along, so a failed open
// keeps its reason and its null reader.
template <class R> Result<ArchiveReaderPtr> widen(Result<std::unique_ptr<R>> r)
{
    Result<ArchiveReaderPtr> out;
    out.error = r.error;
    out.detail = r.detail;
    out.value = std::move(r.value);
    return out;
}

// libzip needs the central directory. When it is damaged or cut off, libarchive's streaming
// reader still finds the members that come before the fault. libzip also refuses a whole archive
// for one name flagged UTF-8 that is not, and libarchive cannot decode such a name: when the
// directory can still be read, its names serve.
template <class Open, class Device>
Result<ArchiveReaderPtr> zip_with_rescue(Result<std::unique_ptr<ZipReader>> zr, Open streaming, Device directory)
{
    // Only `damaged` earns the second attempt; a good open or another refusal, such as
    // `encrypted`, goes back as libzip gave it.
    if (zr.ok() || zr.error != ReadError::damaged)
        return widen(std::move(zr));
    auto lr = streaming();
    // A stream that opens but lists nothing rescues nothing, so the caller then gets libzip's own
    // error from the last line.
    if (lr.ok() && !lr.value->list().isEmpty()) {
        Result<ArchiveReaderPtr> out = widen(std::move(lr));
        // When the device cannot be opened, the streamed reader is still returned, with the names
        // libarchive gave it.
        if (std::unique_ptr<QIODevice> device = directory())
            out.value = with_stored_zip_names(std::move(out.value), zip_stored_names(*device));
        return out;
    }
    return widen(std::move(zr));
}

// A 7z of members packed apart is walked without decoding what the walk passes.
Result<ArchiveReaderPtr> seven_zip_reader(Result<std::unique_ptr<LibarchiveReader>> r,
                                          const std::optional<SevenZipPacking> &packing)
{
    // Without a readable packing, or with a solid one, the reader keeps its default way of
    // walking.
    if (r.ok() && r.value && packing && !packing->solid())
        r.value->set_passing_decodes(false);
    return widen(std::move(r));
}

Result<ArchiveReaderPtr> unsupported(const QString &detail)
{
    Result<ArchiveReaderPtr> out;
    out.error = ReadError::unsupported;
    out.detail = detail;
    return out;
}

}  // namespace

// Each signature must stand at offset 0, so an empty or too short head gives unknown. The second
// ZIP signature is that of an archive with no members, which starts directly with its end record.
ArchiveFormat detect_archive_format(const QByteArray &head)
{
    if (head.startsWith(QByteArrayLiteral("PK\x03\x04")) || head.startsWith(QByteArrayLiteral("PK\x05\x06")))
        return ArchiveFormat::zip;
    if (head.startsWith(QByteArrayLiteral("7z\xBC\xAF\x27\x1C")))
        return ArchiveFormat::seven_zip;
    if (head.startsWith(QByteArrayLiteral("Rar!")))
        return ArchiveFormat::rar;
    if (head.startsWith(QByteArrayLiteral("%PDF-")))
        return ArchiveFormat::pdf;
    return ArchiveFormat::unknown;
}

ArchiveFormat detect_archive_format_of_file(const QString &path)
{
    // Never a blocking open: a FIFO in a book's place must not hang the scan.
    return detect_archive_format(read_file_head(path, 16));
}

// Only the ending counts: "Vol.1.CBR" gives rar, while "a.pdf" gives unknown, since PDF is told by
// its bytes alone.
ArchiveFormat archive_format_of_name(const QString &name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".7z")) || lower.endsWith(QLatin1String(".cb7")))
        return ArchiveFormat::seven_zip;
    if (lower.endsWith(QLatin1String(".rar")) || lower.endsWith(QLatin1String(".cbr")))
        return ArchiveFormat::rar;
    if (lower.endsWith(QLatin1String(".zip")) || lower.endsWith(QLatin1String(".cbz")))
        return ArchiveFormat::zip;
    return ArchiveFormat::unknown;
}

Result<ArchiveReaderPtr> open_archive_reader(const QString &path)
{
    // A directory, a FIFO and a missing path all end here as not_found, before a library tries to
    // open them.
    if (!QFileInfo(path).isFile()) {
        Result<ArchiveReaderPtr> out;
        out.error = ReadError::not_found;
        out.detail = path;
        return out;
    }
    switch (detect_archive_format_of_file(path)) {
    case ArchiveFormat::zip:
        // The two lambdas are called, if at all, before zip_with_rescue returns, so capturing by
        // reference holds. They spare the streaming open and the second look at the file when
        // libzip succeeds.
        return zip_with_rescue(
            ZipReader::open_file(path),
            [&] { return LibarchiveReader::open_file(path, LibarchiveReader::Kind::zip_streaming); },
            [&]() -> std::unique_ptr<QIODevice> {
                auto file = std::make_unique<QFile>(path);
                if (!file->open(QIODevice::ReadOnly))
                    return nullptr;
                return file;
            });
    case ArchiveFormat::seven_zip:
        return seven_zip_reader(LibarchiveReader::open_file(path, LibarchiveReader::Kind::seven_zip),
                                read_seven_zip_packing(path));
    case ArchiveFormat::rar:
        return widen(LibarchiveReader::open_file(path, LibarchiveReader::Kind::rar));
    // A PDF lands here too: its format is detected, but no archive reader serves it.
    default:
        return unsupported(path);
    }
}

Result<ArchiveReaderPtr> open_archive_reader(const QByteArray &data)
{
    switch (detect_archive_format(data)) {
    case ArchiveFormat::zip:
        return zip_with_rescue(
            ZipReader::open_memory(data),
            [&] { return LibarchiveReader::open_memory(data, LibarchiveReader::Kind::zip_streaming); },
            [&]() -> std::unique_ptr<QIODevice> {
                auto buffer = std::make_unique<QBuffer>();
                // The buffer holds its own share of the data, so the device does not depend on the
                // lambda's captured reference.
                buffer->setData(data);
                if (!buffer->open(QIODevice::ReadOnly))
                    return nullptr;
                return buffer;
            });
    case ArchiveFormat::seven_zip:
        return seven_zip_reader(LibarchiveReader::open_memory(data, LibarchiveReader::Kind::seven_zip),
                                read_seven_zip_packing(data));
    case ArchiveFormat::rar:
        return widen(LibarchiveReader::open_memory(data, LibarchiveReader::Kind::rar));
    default:
        return unsupported(QStringLiteral("not an archive"));
    }
}

// Plain substring search without regard to case: "Passphrase required" matches. "decrypt" needs
// its own entry because it does not contain "encrypt".
bool mentions_encryption(const QString &text)
{
    static const char *const words[] = {"encrypt", "passphrase", "password", "decrypt"};
    for (const char *w : words)
        if (text.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

ReadingOrder reading_order(const QList<MemberInfo> &members)
{
    ReadingOrder out;
    for (const MemberInfo &m : members)
        if (!m.is_dir)
            out.order.append(m.index);
    natural_stable_sort(out.order, [&members](int i) -> const QString & { return members[i].name; });
    out.rank = QList<int>(members.size(), -1);
    for (int r = 0; r < out.order.size(); ++r)
        out.rank[out.order[r]] = r;
    return out;
}

QString read_error_text(ReadError error)
{
    // There is no default label, so a compiler can warn when a new ReadError has no text here; a
    // value outside the enum falls through to the null string.
    switch (error) {
    case ReadError::none:
        return QStringLiteral("no error");
    case ReadError::not_found:
        return QStringLiteral("not found");
    case ReadError::unsupported:
        return QStringLiteral("unsupported");
    case ReadError::encrypted:
        return QStringLiteral("encrypted");
    case ReadError::damaged:
        return QStringLiteral("damaged");
    case ReadError::io:
        return QStringLiteral("read error");
    case ReadError::too_large:
        return QStringLiteral("too large");
    case ReadError::stopped:
        return QStringLiteral("stopped");
    }
    return {};
}
