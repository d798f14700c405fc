#pragma once

#include "archive_reader.h"
#include "rar_member_checks.h"

#include <QHash>
#include <QSet>

struct archive;

// Reader over libarchive for 7z, RAR and (as the ZIP reader's fall-back) ZIP. libarchive reads
// front to back, so the reader keeps its handle where it stopped: members read in stored order
// cost one pass, and only a step backwards opens the archive again.
class LibarchiveReader final : public ArchiveReader {
public:
    enum class Kind { seven_zip, rar, zip_seekable, zip_streaming };

    static Result<std::unique_ptr<LibarchiveReader>> open_file(const QString &path, Kind kind);
    static Result<std::unique_ptr<LibarchiveReader>> open_memory(const QByteArray &data, Kind kind);
    ~LibarchiveReader() override;

    ArchiveFormat format() const override;
    QList<MemberInfo> list() const override { return members_; }
    ReadError listing_error() const override { return listing_error_; }
    Result<QByteArray> read_member(int index) override;
    ReadError for_each_member(const MemberFilter &wanted, const MemberVisitor &visit) override;

    // How often the archive was opened and walked from its start (the listing included).
    int passes_started() const { return passes_; }
    // The first member that can be read without walking the archive again from its start
    // (0 when the next read starts a new pass).
    int resume_index() const { return !a_ ? 0 : data_pending_ ? headers_read_ - 1 : headers_read_; }

    // The last members decoded (and, for RAR, the first ones, decoded while listing) stay at
    // hand, so a step back by a page or two (a spread shown right to left, a preload behind the
    // current page) and the first pages after opening do not walk the archive again.
    static constexpr int kRecentMembers = 4;
    static constexpr qint64 kRecentBytes = 64LL * 1024 * 1024;

    // A walk that passes members on its way to the one asked for keeps those the book will ask
    // for next (the members after it in natural order of their names, the book's reading order)
    // up to this many bytes, so a book whose stored order is not its page order is not walked
    // again from the start at every step back.
    static constexpr qint64 kAheadBytes = 192LL * 1024 * 1024;
    void set_ahead_budget(qint64 bytes) { ahead_budget_ = bytes > 0 ? bytes : 0; }
    // Whether a walk decodes the members it passes anyway (true unless told otherwise): in a 7z
    // whose members are packed apart the walk skips them without decoding, so keeping them
    // (behind the target or ahead of it) would decode what nobody asked for.
    void set_passing_decodes(bool decodes) { passing_decodes_ = decodes; }

private:
    LibarchiveReader(Kind kind, const QString &path, const QByteArray &data, bool from_memory);
    static Result<std::unique_ptr<LibarchiveReader>> open_source(std::unique_ptr<LibarchiveReader> r);

    ReadError restart(QString *detail);
    ReadError next_header(QString *detail);
    ReadError position_at(int index, QString *detail);
    Result<QByteArray> read_current(const MemberInfo &m);
    ReadError fail(int rc, QString *detail);
    void drop_handle();
    void remember(int index, const QByteArray &bytes);
    bool worth_keeping(const MemberInfo &m) const;
    QSet<int> plan_ahead(int from, int target);

    Kind kind_;
    QString path_;
    QByteArray data_;  // kept alive while libarchive reads from it
    bool from_memory_;
    archive *a_ = nullptr;
    int headers_read_ = 0;  // headers taken since the handle was opened
    bool data_pending_ = false;  // the data of header headers_read_ - 1 is still unread
    bool decoded_ = false;  // member data was read through this handle
    int passes_ = 0;
    QList<MemberInfo> members_;
    QList<bool> size_recorded_;
    QList<RarMemberCheck> rar_headers_;  // RAR: what the headers record, one per file header
    QList<RarMemberCheck> rar_checks_;  // RAR: the record each member is checked against, if any
    QList<QPair<int, QByteArray>> recent_;  // oldest first
    qint64 recent_bytes_ = 0;
    ReadError listing_error_ = ReadError::none;
    QList<int> rank_;  // by stored index: position in reading order (-1: a directory)
    QList<int> reading_order_;  // stored indices in reading order
    QHash<int, QByteArray> ahead_;
    qint64 ahead_bytes_ = 0;
    qint64 ahead_budget_ = kAheadBytes;
    bool passing_decodes_ = true;
};
