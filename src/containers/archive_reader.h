#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Archive readers: plain objects (not QObjects), used by one thread at a time.
// A reader that exists is open; the factories return the reason when opening fails.

enum class ReadError { none, not_found, unsupported, encrypted, damaged, io, too_large, stopped };

enum class ArchiveFormat { unknown, zip, seven_zip, rar, pdf };

struct MemberInfo {
    int index = -1;       // position in the archive's stored order
    QString name;         // exactly as the archive lists it
    qint64 size = 0;      // uncompressed size as recorded (may be 0 when unknown)
    bool is_dir = false;
    bool encrypted = false;
};

template <class T> struct Result {
    T value{};
    ReadError error = ReadError::none;
    QString detail;
    bool ok() const { return error == ReadError::none; }
};

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    virtual ArchiveFormat format() const = 0;
    // Members in stored order.
    virtual QList<MemberInfo> list() const = 0;
    // Bytes of one member. Readers over sequential formats keep their position, so reading
    // members in stored order costs one pass over the archive.
    virtual Result<QByteArray> read_member(int index) = 0;
    // Visits members in stored order in one pass; `wanted` chooses which are decoded (the others
    // are skipped); `visit` returns false to stop.
    using MemberFilter = std::function<bool(const MemberInfo &)>;
    using MemberVisitor = std::function<bool(const MemberInfo &, const QByteArray &)>;
    virtual ReadError for_each_member(const MemberFilter &wanted, const MemberVisitor &visit) = 0;
};

using ArchiveReaderPtr = std::unique_ptr<ArchiveReader>;

// Format from the first bytes of a file or buffer.
ArchiveFormat detect_archive_format(const QByteArray &head);
ArchiveFormat detect_archive_format_of_file(const QString &path);

// Opens by the detected format (not the file name).
Result<ArchiveReaderPtr> open_archive_reader(const QString &path);
Result<ArchiveReaderPtr> open_archive_reader(const QByteArray &data);
