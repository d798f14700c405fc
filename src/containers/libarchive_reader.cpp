#include "libarchive_reader.h"

#include "rar_member_checks.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>

namespace {

constexpr qsizetype kChunk = 256 * 1024;
constexpr qint64 kReserveLimit = 64LL * 1024 * 1024;  // a recorded size is a claim, not a promise

QString entry_name(archive_entry *e)
{
    errno = 0;  // see next_header
    if (const char *u = archive_entry_pathname_utf8(e))
        return QString::fromUtf8(u);
    if (const char *raw = archive_entry_pathname(e))
        return QString::fromLocal8Bit(raw);
    return {};
}

}  // namespace

LibarchiveReader::LibarchiveReader(Kind kind, const QString &path, const QByteArray &data, bool from_memory)
    : kind_(kind), path_(path), data_(data), from_memory_(from_memory)
{ }

LibarchiveReader::~LibarchiveReader()
{
    drop_handle();
}

ArchiveFormat LibarchiveReader::format() const
{
    switch (kind_) {
    case Kind::seven_zip:
        return ArchiveFormat::seven_zip;
    case Kind::rar:
        return ArchiveFormat::rar;
    default:
        return ArchiveFormat::zip;
    }
}

Result<std::unique_ptr<LibarchiveReader>> LibarchiveReader::open_file(const QString &path, Kind kind)
{
    Result<std::unique_ptr<LibarchiveReader>> out;
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile()) {
        out.error = ReadError::not_found;
        out.detail = path;
        return out;
    }
    return open_source(std::unique_ptr<LibarchiveReader>(new LibarchiveReader(kind, path, {}, false)));
}

Result<std::unique_ptr<LibarchiveReader>> LibarchiveReader::open_memory(const QByteArray &data, Kind kind)
{
    return open_source(std::unique_ptr<LibarchiveReader>(new LibarchiveReader(kind, {}, data, true)));
}

Result<std::unique_ptr<LibarchiveReader>> LibarchiveReader::open_source(std::unique_ptr<LibarchiveReader> r)
{
    Result<std::unique_ptr<LibarchiveReader>> out;
    out.error = r->restart(&out.detail);
    if (!out.ok())
        return out;
    if (r->kind_ == Kind::rar)
        r->rar_headers_ =
            r->from_memory_ ? RarMemberChecks::read_memory(r->data_) : RarMemberChecks::read_file(r->path_);
    // The listing: libarchive passes over the data of each member on the next header. A solid
    // RAR decodes every member to pass it, so there the first few are kept on the way and the
    // first pages read after opening need no second pass. (7z passes over data without decoding
    // it until some is read: keeping members there would make the listing a full pass.)
    bool prefetch = r->kind_ == Kind::rar;
    for (;;) {
        QString detail;
        const ReadError e = r->next_header(&detail);
        if (e == ReadError::stopped)  // end of archive
            break;
        if (e != ReadError::none) {
            if (r->members_.isEmpty()) {
                out.error = e;
                out.detail = detail;
                return out;
            }
            r->listing_error_ = e;
            break;
        }
        const int index = r->headers_read_ - 1;
        if (!prefetch || index >= kRecentMembers || !r->worth_keeping(r->members_[index]))
            continue;
        const Result<QByteArray> bytes = r->read_current(r->members_[index]);
        if (bytes.ok()) {
            r->remember(index, bytes.value);
        } else if (!r->a_) {
            // Damaged data early on: list again from the start, headers only.
            r->members_.clear();
            r->size_recorded_.clear();
            r->rar_checks_.clear();
            r->recent_.clear();
            r->recent_bytes_ = 0;
            prefetch = false;
            out.error = r->restart(&out.detail);
            if (!out.ok())
                return out;
        }
    }
    out.value = std::move(r);
    return out;
}

void LibarchiveReader::drop_handle()
{
    if (a_)
        archive_read_free(a_);
    a_ = nullptr;
    headers_read_ = 0;
    data_pending_ = false;
    decoded_ = false;
}

ReadError LibarchiveReader::restart(QString *detail)
{
    drop_handle();
    a_ = archive_read_new();
    if (!a_)
        return ReadError::io;
    switch (kind_) {
    case Kind::seven_zip:
        archive_read_support_format_7zip(a_);
        break;
    case Kind::rar:
        archive_read_support_format_rar(a_);
        archive_read_support_format_rar5(a_);
        break;
    case Kind::zip_seekable:
        archive_read_support_format_zip_seekable(a_);
        break;
    case Kind::zip_streaming:
        archive_read_support_format_zip_streamable(a_);
        break;
    }
    ++passes_;
    int rc;
    if (from_memory_)
        rc = archive_read_open_memory(a_, data_.constData(), size_t(data_.size()));
    else
        rc = archive_read_open_filename(a_, QFile::encodeName(path_).constData(), 64 * 1024);
    if (rc != ARCHIVE_OK) {
        const int err = archive_errno(a_);
        ReadError e = fail(rc, detail);
        if (!from_memory_ && (err == ENOENT || err == EACCES || err == EISDIR))
            e = err == ENOENT ? ReadError::not_found : ReadError::io;
        drop_handle();
        return e;
    }
    return ReadError::none;
}

ReadError LibarchiveReader::fail(int, QString *detail)
{
    const char *msg = a_ ? archive_error_string(a_) : nullptr;
    const QString text = msg ? QString::fromUtf8(msg) : QStringLiteral("archive read failed");
    if (detail)
        *detail = text;
    if (a_ && archive_errno(a_) == ENOMEM)
        return ReadError::too_large;
    if (mentions_encryption(text))
        return ReadError::encrypted;
    return ReadError::damaged;
}

// Takes the next header. While listing it records the member; afterwards it checks that the
// archive still lists the same member. Returns `stopped` at the end of the archive.
ReadError LibarchiveReader::next_header(QString *detail)
{
    archive_entry *e = nullptr;
    // libarchive ends the process when a name cannot be converted while errno says ENOMEM, and
    // a failed allocation earlier (a dictionary size from a hostile header) leaves it so.
    errno = 0;
    const int rc = archive_read_next_header(a_, &e);
    if (rc == ARCHIVE_EOF) {
        data_pending_ = false;
        return ReadError::stopped;
    }
    if (rc < ARCHIVE_WARN) {
        const ReadError err = fail(rc, detail);
        drop_handle();
        return err;
    }
    const int index = headers_read_++;
    data_pending_ = true;
    if (index == members_.size()) {
        MemberInfo m;
        m.index = index;
        m.name = entry_name(e);
        m.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
        m.is_dir = archive_entry_filetype(e) == AE_IFDIR || m.name.endsWith(QLatin1Char('/'));
        m.encrypted = archive_entry_is_data_encrypted(e) != 0;
        members_.append(m);
        size_recorded_.append(archive_entry_size_is_set(e) != 0);
        const RarMemberCheck *check = RarMemberChecks::usable(
            rar_headers_, index, archive_entry_filetype(e) == AE_IFREG, m.size, archive_entry_size_is_set(e) != 0);
        rar_checks_.append(check ? *check : RarMemberCheck{});
    } else if (index < members_.size() && entry_name(e) != members_[index].name) {
        // The file was replaced since it was listed: never hand out another member's bytes.
        if (detail)
            *detail = QStringLiteral("the archive changed since it was opened");
        drop_handle();
        return ReadError::damaged;
    }
    return ReadError::none;
}

ReadError LibarchiveReader::position_at(int index, QString *detail)
{
    // In a 7z of members packed apart, libarchive decodes the data it skips once this handle has
    // decoded anything; from a fresh handle it only seeks. Reopening (the header again, a few
    // kilobytes) is far cheaper than decoding the members in between.
    const bool skips_decoded = !passing_decodes_ && decoded_ && index > resume_index();
    const bool usable =
        a_ && !skips_decoded && (index >= headers_read_ || (index == headers_read_ - 1 && data_pending_));
    if (!usable) {
        const ReadError e = restart(detail);
        if (e != ReadError::none)
            return e;
    }
    const QSet<int> ahead = passing_decodes_ ? plan_ahead(headers_read_, index) : QSet<int>();
    while (headers_read_ <= index) {
        const ReadError e = next_header(detail);
        if (e == ReadError::stopped) {
            drop_handle();
            if (detail)
                *detail = QStringLiteral("archive ended before the member");
            return ReadError::damaged;
        }
        if (e != ReadError::none)
            return e;
        // The members just before the target cost their decoding anyway in a solid archive:
        // keep them for a step back.
        const int passed = headers_read_ - 1;
        const MemberInfo &m = members_[passed];
        if (ahead.contains(passed)) {
            const Result<QByteArray> r = read_current(m);
            if (r.ok() && ahead_bytes_ + r.value.size() <= ahead_budget_) {
                ahead_.insert(passed, r.value);
                ahead_bytes_ += r.value.size();
            }
            if (!a_)
                return r.error == ReadError::none ? ReadError::damaged : r.error;
        } else if (passing_decodes_ && passed < index && index - passed < kRecentMembers && worth_keeping(m)) {
            const Result<QByteArray> r = read_current(m);
            if (r.ok())
                remember(passed, r.value);
            if (!a_)
                return r.error == ReadError::none ? ReadError::damaged : r.error;
        }
    }
    return ReadError::none;
}

Result<QByteArray> LibarchiveReader::read_current(const MemberInfo &m)
{
    Result<QByteArray> out;
    data_pending_ = false;
    if (m.is_dir)
        return out;
    if (m.size > member_size_cap_) {
        out.error = ReadError::too_large;
        out.detail = m.name;
        return out;
    }
    if (m.encrypted) {
        out.error = ReadError::encrypted;
        out.detail = m.name;
        return out;
    }
    decoded_ = true;
    QByteArray bytes;
    bytes.reserve(qsizetype(qMin(m.size, kReserveLimit)));
    for (;;) {
        const qsizetype have = bytes.size();
        const qint64 room = member_size_cap_ - have;
        const qsizetype want = qsizetype(qMin<qint64>(kChunk, room + 1));
        if (want <= 0) {
            out.error = ReadError::too_large;
            out.detail = m.name;
            return out;
        }
        bytes.resize(have + want);
        const la_ssize_t n = archive_read_data(a_, bytes.data() + have, size_t(want));
        if (n < 0) {
            out.error = fail(int(n), &out.detail);
            if (n == ARCHIVE_FATAL)
                drop_handle();
            return out;
        }
        bytes.resize(have + qsizetype(n));
        if (n == 0)
            break;
        if (bytes.size() > member_size_cap_) {
            out.error = ReadError::too_large;
            out.detail = m.name;
            return out;
        }
    }
    // A cut-off stream can end early without an error of its own.
    if (size_recorded_.value(m.index) && bytes.size() != m.size) {
        out.error = ReadError::damaged;
        out.detail = m.name + QStringLiteral(": the archive ends inside the member");
        drop_handle();
        return out;
    }
    // libarchive leaves a stored RAR member's checksum unchecked.
    if (m.index < rar_checks_.size() && rar_checks_[m.index].checkable()
        && !RarDataCheck::matches(rar_checks_[m.index], bytes)) {
        out.error = ReadError::damaged;
        out.detail = m.name + QStringLiteral(": the data does not match its checksum");
        return out;
    }
    bytes.squeeze();
    out.value = bytes;
    return out;
}

Result<QByteArray> LibarchiveReader::read_member(int index)
{
    Result<QByteArray> out;
    if (index < 0 || index >= members_.size()) {
        out.error = ReadError::not_found;
        return out;
    }
    if (const auto kept = ahead_.find(index); kept != ahead_.end()) {
        out.value = kept.value();
        ahead_bytes_ -= out.value.size();
        ahead_.erase(kept);
        if (out.value.size() > member_size_cap_) {
            out.value.clear();
            out.error = ReadError::too_large;
            return out;
        }
        remember(index, out.value);
        return out;
    }
    for (const auto &[i, bytes] : std::as_const(recent_))
        if (i == index) {
            if (bytes.size() > member_size_cap_)
                out.error = ReadError::too_large;
            else
                out.value = bytes;
            return out;
        }
    out.error = position_at(index, &out.detail);
    if (!out.ok())
        return out;
    out = read_current(members_[index]);
    if (out.ok())
        remember(index, out.value);
    return out;
}

// The members in [from, target) that the walk to `target` passes and the book asks for next:
// those after `target` in reading order, nearest first, as far as the budget goes.
QSet<int> LibarchiveReader::plan_ahead(int from, int target)
{
    QSet<int> plan;
    if (target - from < 1 || ahead_budget_ <= 0)
        return plan;
    if (rank_.size() != members_.size()) {
        ReadingOrder reading = reading_order(members_);
        reading_order_ = std::move(reading.order);
        rank_ = std::move(reading.rank);
    }
    const int target_rank = rank_.value(target, -1);
    if (target_rank < 0)
        return plan;
    // Pages the book has gone past are not asked for again soon.
    for (auto it = ahead_.begin(); it != ahead_.end();) {
        if (rank_[it.key()] < target_rank) {
            ahead_bytes_ -= it.value().size();
            it = ahead_.erase(it);
        } else {
            ++it;
        }
    }
    qint64 room = ahead_budget_ - ahead_bytes_;
    int candidates = target - from;  // members passed on the way, at most
    for (int r = target_rank + 1; r < reading_order_.size() && room > 0 && candidates > 0; ++r) {
        const int i = reading_order_[r];
        if (i < from || i >= target)
            continue;
        --candidates;
        const MemberInfo &m = members_[i];
        if (ahead_.contains(i) || m.encrypted || m.size > member_size_cap_)
            continue;
        if (m.size > room)
            break;
        plan.insert(i);
        room -= m.size;
    }
    return plan;
}

bool LibarchiveReader::worth_keeping(const MemberInfo &m) const
{
    return !m.is_dir && !m.encrypted && m.size <= kRecentBytes / kRecentMembers && m.size <= member_size_cap_;
}

void LibarchiveReader::remember(int index, const QByteArray &bytes)
{
    if (bytes.size() > kRecentBytes)
        return;
    recent_.append({index, bytes});
    recent_bytes_ += bytes.size();
    while (recent_.size() > kRecentMembers || recent_bytes_ > kRecentBytes) {
        recent_bytes_ -= recent_.first().second.size();
        recent_.removeFirst();
    }
}

ReadError LibarchiveReader::for_each_member(const MemberFilter &wanted, const MemberVisitor &visit)
{
    ReadError first_error = ReadError::none;
    for (int i = 0; i < members_.size(); ++i) {
        const MemberInfo &m = members_[i];
        if (wanted && !wanted(m))
            continue;
        // Skipped members cost nothing here: the next header call passes over their data.
        const Result<QByteArray> r = read_member(i);
        if (!r.ok()) {
            if (first_error == ReadError::none)
                first_error = r.error;
            if (!a_)  // the archive cannot be read past this point
                return first_error;
            continue;
        }
        if (!visit(m, r.value))
            break;
    }
    return first_error;
}
