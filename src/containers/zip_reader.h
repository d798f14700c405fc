#pragma once

#include "archive_reader.h"

struct zip;
class LibarchiveReader;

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
