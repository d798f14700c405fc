#pragma once

#include "archive_reader.h"

struct zip;
class LibarchiveReader;
class QIODevice;

// ZIP reader over libzip: random access by index. Member names are UTF-8 when the member's
// language-encoding flag says so and code page 437 otherwise. Members in a method libzip cannot
// decode are read through libarchive, opened over the same source on first need.
class ZipReader final : public ArchiveReader {
public:
    static Result<std::unique_ptr<ZipReader>> open_file(const QString &path);
    static Result<std::unique_ptr<ZipReader>> open_memory(const QByteArray &data);
    ~ZipReader() override;

    ArchiveFormat format() const override { return ArchiveFormat::zip; }
    QList<MemberInfo> list() const override { return members_; }
    Result<QByteArray> read_member(int index) override;
    ReadError for_each_member(const MemberFilter &wanted, const MemberVisitor &visit) override;

    // Whether reading has needed the libarchive fall-back so far.
    bool used_fallback() const { return fallback_ != nullptr; }

private:
    ZipReader(const QString &path, const QByteArray &data, bool from_memory);
    static Result<std::unique_ptr<ZipReader>> finish_open(std::unique_ptr<ZipReader> r, zip *z);
    Result<QByteArray> read_through_fallback(int index);

    QString path_;
    QByteArray data_;  // kept alive while libzip reads from it
    bool from_memory_;
    zip *z_ = nullptr;
    QList<MemberInfo> members_;
    QList<int> methods_;
    std::unique_ptr<LibarchiveReader> fallback_;
    ReadError fallback_error_ = ReadError::none;
    QString fallback_detail_;
};

// A member as the central directory records it: its name decoded as the format prescribes
// (UTF-8 when flagged, with replacement characters where the bytes are not; code page 437
// otherwise) and its uncompressed size.
struct ZipStoredName {
    QString name;
    qint64 size = 0;
};

// The central directory's members in the order of their local headers, the order in which a
// streaming reader meets them. Empty when the directory cannot be found or read whole.
QList<ZipStoredName> zip_stored_names(QIODevice &device);

// `reader` (a streaming reader of the same ZIP) with each member named as the central directory
// names it, so a name the reader could not decode keeps its member in the book. Unchanged when
// the directory does not describe the reader's members one for one.
ArchiveReaderPtr with_stored_zip_names(ArchiveReaderPtr reader, const QList<ZipStoredName> &names);
