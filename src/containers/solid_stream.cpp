#include "containers/solid_stream.h"

#include "containers/libarchive_reader.h"
#include "containers/seven_zip_header.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>

namespace {

// Where a pass over `reader` stands: the first member it reads without starting again.
int resume_index(const ArchiveReader &reader)
{
    const auto *streaming = dynamic_cast<const LibarchiveReader *>(&reader);
    return streaming ? streaming->resume_index() : 0;
}

int passes_of(const ArchiveReader *reader)
{
    const auto *streaming = dynamic_cast<const LibarchiveReader *>(reader);
    return streaming ? streaming->passes_started() : 0;
}

}  // namespace

SolidMemberStream::SolidMemberStream(const QString &path, qint64 keep_budget)
    : path_(path), budget_(keep_budget > 0 ? keep_budget : 0)
{ }

SolidMemberStream::~SolidMemberStream()
{
    {
        std::unique_lock locker(turn_lock_);
        stopping_ = true;
        turn_free_.notify_all();
    }
    if (ahead_thread_.joinable())
        ahead_thread_.join();
}

void SolidMemberStream::note_page(int member_index)
{
    {
        QMutexLocker locker(&keep_lock_);
        reading_at_ = rank_.value(member_index, reading_at_);
        if (const auto it = kept_.find(member_index); it != kept_.end()) {
            use_locked(member_index, it.value());
            trim_locked();
        }
    }
    std::unique_lock locker(turn_lock_);
    if (member_index == latest_page_)
        return;
    previous_page_ = latest_page_;
    latest_page_ = member_index;
    if (!ahead_thread_.joinable() && !stopping_)
        ahead_thread_ = std::thread([this] { decode_ahead(); });
    turn_free_.notify_all();
}

void SolidMemberStream::note_pass_locked()
{
    // With the turn held: the reader is not moving.
    std::unique_lock locker(turn_lock_);
    pass_at_ = reader_ ? resume_index(*reader_) : 0;
    member_count_ = int(members_.size());
}

int SolidMemberStream::next_to_decode_locked() const
{
    // Only while the reader goes forward in stored order, from where the pass stands: the pass
    // is never started again for what nobody asked for.
    if (pass_broken_ || latest_page_ < 0 || latest_page_ < previous_page_ || pass_at_ <= latest_page_
        || pass_at_ >= member_count_ || pass_at_ > latest_page_ + kDecodeAhead)
        return -1;
    return pass_at_;
}

void SolidMemberStream::decode_ahead()
{
    for (;;) {
        int next = -1;
        {
            std::unique_lock locker(turn_lock_);
            for (;;) {
                if (stopping_)
                    return;
                next = next_to_decode_locked();
                if (next >= 0 && !busy_ && pages_waiting_ == 0)
                    break;
                turn_free_.wait(locker);
            }
            busy_ = true;
        }
        {
            // The turn, taken above: release it whatever happens.
            struct Release {
                const SolidMemberStream &stream;
                ~Release()
                {
                    std::unique_lock locker(stream.turn_lock_);
                    stream.busy_ = false;
                    stream.turn_free_.notify_all();
                }
            } release{*this};
            const MemberInfo &m = members_[next];
            bool broken = false;
            // What is kept stays within the budget: the oldest goes first.
            if (!m.is_dir && !m.encrypted && m.size <= reader_->member_size_cap() && !holds(next)
                && m.size <= budget_ / 4) {
                const Result<QByteArray> r = reader_->read_member(next);
                if (r.ok())
                    keep_locked(next, m.name, r.value);
                // A failure that lost the pass (damaged data) ends the decoding ahead for good.
                broken = !r.ok() && resume_index(*reader_) <= next;
            }
            std::unique_lock locker(turn_lock_);
            pass_at_ = qMax(resume_index(*reader_), next + 1);
            pass_broken_ = pass_broken_ || broken;
        }
    }
}

SolidMemberStream::Turn::Turn(const SolidMemberStream &stream, Priority priority) : stream_(stream)
{
    std::unique_lock locker(stream_.turn_lock_);
    const bool page = priority == Priority::page;
    if (page)
        ++stream_.pages_waiting_;
    while (stream_.busy_ || (!page && stream_.pages_waiting_ > 0))
        stream_.turn_free_.wait(locker);
    if (page)
        --stream_.pages_waiting_;
    stream_.busy_ = true;
}

SolidMemberStream::Turn::~Turn()
{
    std::unique_lock locker(stream_.turn_lock_);
    stream_.busy_ = false;
    stream_.turn_free_.notify_all();
}

std::optional<Result<QByteArray>> SolidMemberStream::kept(int member_index, const QString &name, qint64 size_cap) const
{
    QMutexLocker locker(&keep_lock_);
    const auto it = kept_.constFind(member_index);
    if (it == kept_.constEnd() || it.value().name != name)
        return std::nullopt;
    Result<QByteArray> out;
    if (it.value().bytes.size() > size_cap)
        out.error = ReadError::too_large;
    else
        out.value = it.value().bytes;
    return out;
}

bool SolidMemberStream::holds(int member_index) const
{
    QMutexLocker locker(&keep_lock_);
    return kept_.contains(member_index);
}

qint64 SolidMemberStream::kept_bytes() const
{
    QMutexLocker locker(&keep_lock_);
    return kept_bytes_;
}

int SolidMemberStream::passes_started() const
{
    const Turn turn(*this, Priority::page);
    return passes_of(reader_.get());
}

bool SolidMemberStream::keep_locked(int member_index, const QString &name, const QByteArray &bytes, bool asked)
{
    if (bytes.size() > budget_)
        return false;
    QMutexLocker locker(&keep_lock_);
    if (kept_.contains(member_index))
        return true;
    Kept &kept = kept_.insert(member_index, Kept{name, bytes, rank_.value(member_index, -1)}).value();
    kept_bytes_ += bytes.size();
    // A member before the page asked for was decoded on the way to it: a step back asks for it
    // next, or nobody does.
    if (asked || kept.rank < reading_at_)
        use_locked(member_index, kept);
    else
        ahead_.insert({kept.rank, member_index});
    trim_locked();
    return true;
}

void SolidMemberStream::use_locked(int member_index, Kept &kept)
{
    if (kept.used)
        recent_.erase({kept.used, member_index});
    else
        ahead_.erase({kept.rank, member_index});
    kept.used = ++uses_;
    recent_.insert({kept.used, member_index});
}

void SolidMemberStream::drop_locked(int member_index)
{
    const Kept kept = kept_.take(member_index);
    kept_bytes_ -= kept.bytes.size();
    if (kept.used)
        recent_.erase({kept.used, member_index});
    else
        ahead_.erase({kept.rank, member_index});
}

void SolidMemberStream::trim_locked()
{
    // Used longest ago: the pictures are made, and the readers went on.
    while (int(recent_.size()) > kKeepPages)
        drop_locked(recent_.begin()->second);
    // Decoded ahead, and a stretch before every member used lately: the readers went past it
    // (a jump ahead, a member the book does not show), and nobody asks for it soon.
    int lowest = reading_at_;
    for (const auto &[when, member] : recent_)
        lowest = std::min(lowest, kept_.constFind(member)->rank);
    while (!ahead_.empty() && ahead_.begin()->first < lowest - kKeepPages)
        drop_locked(ahead_.begin()->second);
    // Past the budget the members used longest ago go first, then those the readers reach last.
    while (kept_bytes_ > budget_ && kept_.size() > 1)
        drop_locked(!recent_.empty() ? recent_.begin()->second : std::prev(ahead_.end())->second);
}

int SolidMemberStream::resolve(int member_index, const QString &name) const
{
    if (member_index >= 0 && member_index < members_.size() && members_[member_index].name == name)
        return member_index;
    for (const MemberInfo &m : members_)
        if (m.name == name)
            return m.index;
    return -1;
}

bool SolidMemberStream::open_locked(Result<QByteArray> &failure)
{
    if (reader_)
        return true;
    Result<ArchiveReaderPtr> opened = open_archive_reader(path_);
    if (!opened.ok() || !opened.value) {
        failure.error = opened.ok() ? ReadError::io : opened.error;
        failure.detail = opened.detail;
        return false;
    }
    reader_ = std::move(opened.value);
    members_ = reader_->list();
    {
        QList<int> ranks = reading_order(members_).rank;
        QMutexLocker locker(&keep_lock_);
        rank_ = std::move(ranks);
    }
    // The listing walked to the end: the first member read starts the pass.
    fresh_ = true;
    return true;
}

Result<QByteArray> SolidMemberStream::read(int member_index, const QString &name, qint64 size_cap, Priority priority)
{
    const bool page = priority == Priority::page;
    if (member_index >= 0) {
        if (std::optional<Result<QByteArray>> hit = kept(member_index, name, size_cap)) {
            if (page)
                note_page(member_index);
            return *hit;
        }
    }
    const Turn turn(*this, priority);
    Result<QByteArray> out;
    if (!open_locked(out))
        return out;
    const int target = resolve(member_index, name);
    if (target < 0) {
        out.error = ReadError::not_found;
        out.detail = name;
        return out;
    }
    if (page)
        note_page(target);
    // Decoded by another thread while this one waited.
    if (std::optional<Result<QByteArray>> hit = kept(target, members_[target].name, size_cap))
        return *hit;

    // Every member between where the pass stands and the target is decoded on the way anyway
    // (a step back starts the pass again at the first member): keep them for the other readers.
    const qint64 default_cap = reader_->member_size_cap();
    const int resume = fresh_ ? 0 : resume_index(*reader_);
    if (target < resume && !page) {
        out.error = ReadError::stopped;
        return out;
    }
    fresh_ = false;
    const int from = resume <= target ? resume : 0;
    for (int i = from; i < target; ++i) {
        const MemberInfo &m = members_[i];
        if (m.is_dir || m.encrypted || m.size > budget_ / 4 || m.size > default_cap || holds(i))
            continue;
        const Result<QByteArray> passed = reader_->read_member(i);
        if (passed.ok())
            keep_locked(i, m.name, passed.value);
    }
    reader_->set_member_size_cap(qMin(size_cap, default_cap));
    out = reader_->read_member(target);
    reader_->set_member_size_cap(default_cap);
    if (out.ok())
        keep_locked(target, members_[target].name, out.value, page);
    note_pass_locked();
    return out;
}

std::shared_ptr<SolidMemberStream> SolidStreams::stream_for(const QString &path)
{
    {
        QMutexLocker locker(&lock_);
        const auto it = streams_.constFind(path);
        if (it != streams_.constEnd())
            return it.value();
    }
    // Probed outside the lock: it reads the file.
    const std::optional<SevenZipPacking> packing = read_seven_zip_packing(path);
    std::shared_ptr<SolidMemberStream> stream;
    if (!packing || packing->solid())
        stream = std::make_shared<SolidMemberStream>(path);
    QMutexLocker locker(&lock_);
    // Another thread may have probed it meanwhile: one stream per archive.
    const auto it = streams_.constFind(path);
    if (it != streams_.constEnd())
        return it.value();
    streams_.insert(path, stream);
    return stream;
}

void SolidStreams::clear()
{
    QHash<QString, std::shared_ptr<SolidMemberStream>> dropped;
    {
        QMutexLocker locker(&lock_);
        dropped.swap(streams_);
    }
}
