#pragma once

#include "containers/archive_reader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

// The members of a solid archive on disk (a 7z packing many members into one stream), decoded in
// one forward pass that every thread reading the book shares. Reaching a member of such a stream
// means decoding every member before it, so separate readers per thread would each decode the
// stream again from its start; here each member is decoded once, and the members decoded on the
// way stay at hand within a byte budget, so the page a thread asks for after another thread went
// past it (the reader behind the preload thread, the read-ahead) is a copy from memory. What stays
// is a stretch of the book around its readers, not all they went through: the members used
// lately (handed to page reads, or decoded on the way to a page after them), and those decoded
// ahead of the pages asked for, until they are asked for or the readers went far past them.
//
// Threads: any thread calls read(); one decodes at a time, and a member already decoded is handed
// out without waiting for the one being decoded.
class SolidMemberStream {
public:
    static constexpr qint64 kKeepBytes = 192LL * 1024 * 1024;
    // While pages are read forward, a thread of the stream's own decodes up to this many
    // members after the latest page asked for (within the budget), so the pass runs ahead of
    // the reader while the pages already decoded are turned into pictures.
    static constexpr int kDecodeAhead = 8;
    // The stretch held, in pages: of the members used lately, the latest this many stay, and a
    // member decoded ahead goes once it lies this many pages (in the book's reading order)
    // before every member used lately. The pages the readers come back for lie within it (the
    // preload reaches 15 spreads ahead of the shown page and 2 behind, the reader asks for the
    // pages the preload went past, a step back finds the pages before a page reached by a
    // jump); older ones are in the display's caches, or far behind.
    static constexpr int kKeepPages = 64;

    explicit SolidMemberStream(const QString &path, qint64 keep_budget = kKeepBytes);
    ~SolidMemberStream();
    SolidMemberStream(const SolidMemberStream &) = delete;
    SolidMemberStream &operator=(const SolidMemberStream &) = delete;

    // A page someone waits for goes before the read-ahead, which only gives the pass a head
    // start: it waits while a page read waits, and never starts the pass again from the first
    // member (a member the pass has gone by without keeping gives `stopped`).
    enum class Priority { page, read_ahead };

    // The member at `member_index` when it has the name `name`, else the first member of that
    // name (a node made without its index). Larger than `size_cap`: too_large.
    Result<QByteArray> read(int member_index, const QString &name, qint64 size_cap = kDefaultMemberSizeCap,
                            Priority priority = Priority::page);

    // Whether the member is held decoded (tests, diagnostics).
    bool holds(int member_index) const;
    // The bytes of the members held decoded (tests, diagnostics).
    qint64 kept_bytes() const;
    // How often the archive was walked from its start, its listing included (tests).
    int passes_started() const;

private:
    // `asked`: the member is the page a page read asked for.
    bool keep_locked(int member_index, const QString &name, const QByteArray &bytes, bool asked = false);
    // The member held decoded, when the one at that index has this name.
    std::optional<Result<QByteArray>> kept(int member_index, const QString &name, qint64 size_cap) const;
    int resolve(int member_index, const QString &name) const;

    const QString path_;
    const qint64 budget_;
    // One thread at a time has the turn to open or decode the archive; page reads waiting for
    // it go first.
    class Turn {
    public:
        Turn(const SolidMemberStream &stream, Priority priority);
        ~Turn();

    private:
        const SolidMemberStream &stream_;
    };
    // Standard ones, whose waits the thread checker follows.
    mutable std::mutex turn_lock_;
    mutable std::condition_variable turn_free_;  // the turn came free, or a page was asked for
    mutable bool busy_ = false;  // under turn_lock_
    mutable int pages_waiting_ = 0;  // under turn_lock_
    ArchiveReaderPtr reader_;  // with the turn
    QList<MemberInfo> members_;  // with the turn

    void note_page(int member_index);
    void decode_ahead();
    int next_to_decode_locked() const;
    bool open_locked(Result<QByteArray> &failure);
    void note_pass_locked();
    std::thread ahead_thread_;
    bool stopping_ = false;  // under turn_lock_
    int latest_page_ = -1;  // under turn_lock_: member of the latest page asked for
    int previous_page_ = -1;  // under turn_lock_
    int pass_at_ = 0;  // under turn_lock_: the first member the pass can still decode
    int member_count_ = 0;  // under turn_lock_
    bool pass_broken_ = false;  // under turn_lock_: the data cannot be read on from here
    bool fresh_ = false;  // with the turn: nothing decoded since the archive was listed
    // Held for single lookups, and for stores with the trimming after them.
    mutable QMutex keep_lock_;
    struct Kept {
        QString name;
        QByteArray bytes;
        int rank = -1;  // the member's place in reading order
        quint64 used = 0;  // when it was used last; 0: decoded ahead and not used yet
    };
    void use_locked(int member_index, Kept &kept);
    void drop_locked(int member_index);
    void trim_locked();
    QHash<int, Kept> kept_;  // under keep_lock_
    // Under keep_lock_: the members held that were used, as (when, member), the longest ago
    // first; and those decoded ahead, as (place in reading order, member).
    std::set<std::pair<quint64, int>> recent_;
    std::set<std::pair<int, int>> ahead_;
    qint64 kept_bytes_ = 0;  // under keep_lock_
    QList<int> rank_;  // under keep_lock_: each member's place in reading order, set at the opening
    quint64 uses_ = 0;  // under keep_lock_: counts the uses
    int reading_at_ = -1;  // under keep_lock_: the place of the latest page asked for
};

// The solid archives of the open book, by path, each probed once. Any thread.
class SolidStreams {
public:
    // The shared stream of the 7z archive at `path` when it is solid, or when its header cannot
    // be read (one shared pass is never worse there); null for an archive of separately packed
    // members, which threads read best with readers of their own.
    std::shared_ptr<SolidMemberStream> stream_for(const QString &path);
    // Drops every stream; reads under way finish on the stream they hold.
    void clear();

private:
    QMutex lock_;
    QHash<QString, std::shared_ptr<SolidMemberStream>> streams_;  // null: probed, not solid
};
