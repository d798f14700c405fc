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
    int index = -1;  // position in the archive's stored order
    QString name;  // exactly as the archive lists it
    qint64 size = 0;  // uncompressed size as recorded (may be 0 when unknown)
    bool is_dir = false;
    bool encrypted = false;
};

template <class T> struct Result {
    T value{};
    ReadError error = ReadError::none;
    QString detail;
    bool ok() const { return error == ReadError::none; }
};

// Largest member a reader decodes into memory unless told otherwise; a larger one is refused
// with too_large before anything is allocated for it.
constexpr qint64 kDefaultMemberSizeCap = 512LL * 1024 * 1024;

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    // Members larger than this (by recorded size, or found while decoding) give too_large.
    void set_member_size_cap(qint64 bytes) { member_size_cap_ = bytes > 0 ? bytes : 0; }
    qint64 member_size_cap() const { return member_size_cap_; }
    // The listing stopped early (a truncated or damaged archive): list() holds the members
    // before the fault, and this says why. none for a complete listing.
    virtual ReadError listing_error() const { return ReadError::none; }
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
    // A wanted member that cannot be decoded is not visited; the walk goes on when the archive
    // still can be read, and the first error is returned (none when every wanted member was
    // visited or `visit` stopped the walk).
    virtual ReadError for_each_member(const MemberFilter &wanted, const MemberVisitor &visit) = 0;

protected:
    qint64 member_size_cap_ = kDefaultMemberSizeCap;
};

using ArchiveReaderPtr = std::unique_ptr<ArchiveReader>;

// Format from the first bytes of a file or buffer.
ArchiveFormat detect_archive_format(const QByteArray &head);
ArchiveFormat detect_archive_format_of_file(const QString &path);
// The archive kind a name says (".zip", ".cbz", ".7z", ".cb7", ".rar", ".cbr", any case); the
// fall-back where the bytes name no archive.
ArchiveFormat archive_format_of_name(const QString &name);

// Opens by the detected format (not the file name). ZIP goes to libzip (members in methods it
// cannot decode through libarchive); 7z and RAR to libarchive.
Result<ArchiveReaderPtr> open_archive_reader(const QString &path);
Result<ArchiveReaderPtr> open_archive_reader(const QByteArray &data);

// The order in which a book reads the members of an archive (the natural order of their names),
// from `members` in stored order, each at its index: `order` holds the stored indices of the
// members that are not directories in reading order, `rank` each member's place in it by stored
// index (-1 for a directory).
struct ReadingOrder {
    QList<int> order;
    QList<int> rank;
};
ReadingOrder reading_order(const QList<MemberInfo> &members);

// Short English text for a reason, for diagnostics.
QString read_error_text(ReadError error);
// An archive library's error text that speaks of encryption or a password: the data is encrypted.
// A null text speaks of nothing.
bool mentions_encryption(const QString &text);
