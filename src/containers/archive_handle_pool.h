#pragma once

#include "containers/archive_reader.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// An open archive kept between page reads, with its members found by name.
struct PooledArchive {
    ArchiveReaderPtr reader;
    QList<MemberInfo> members;
    QHash<QString, int> index_by_name;
    // An archive held in memory stays alive while its handle exists, so that the buffer's
    // identity, which names the handle, cannot be reused meanwhile.
    std::shared_ptr<const QByteArray> pinned_buffer;
};

// One thread's open archives. Only its own thread opens handles in it; the clearing (from the
// main thread) closes them. `lock` is held by the owner around each read and by the clearing
// around the closing, so no handle is closed under a read. A clearing that finds the pool busy
// leaves `close_requested` instead, and the owner closes its handles when its read ends (or at
// its next read at the latest) without ever reusing one.
struct ArchiveHandlePool {
    QMutex lock;
    std::atomic<bool> close_requested{false};
    QHash<QString, std::shared_ptr<PooledArchive>> handles;  // under `lock`
    std::atomic<int> opened_count{0};  // handles opened so far

    void close_all_locked();
};

// Every thread's pool, registered once when the thread makes it, so that one call on the main
// thread closes the open archives of every thread. A thread that ends gives its pool back: the
// pool leaves the registry and its archives close (on that thread, which reads through it no
// longer), so that threads made for one read leave no archive open behind them.
class ArchivePoolRegistry {
public:
    ArchivePoolRegistry();
    ~ArchivePoolRegistry();
    ArchivePoolRegistry(const ArchivePoolRegistry &) = delete;
    ArchivePoolRegistry &operator=(const ArchivePoolRegistry &) = delete;

    // The calling thread's pool, made and registered on its first use.
    ArchiveHandlePool &local_pool();

    using Opener = std::function<Result<ArchiveReaderPtr>()>;
    // Reads `member` through the calling thread's handle under `key`, opening it with `open`
    // first when the pool has none. A handle is stored only once it has opened; one whose read
    // fails stays for later reads. `buffer` pins an in-memory archive to its handle.
    // `member_index`, when it names a member of that name, picks it among members of one name;
    // otherwise the first of the name serves. A member larger than `size_cap` (or the reader's
    // own cap) gives too_large, for this read only.
    Result<QByteArray> read_member(const QString &key, const QString &member, const Opener &open,
                                   const std::shared_ptr<const QByteArray> &buffer = {}, int member_index = -1,
                                   qint64 size_cap = kDefaultMemberSizeCap);

    // Main thread: closes every thread's handles (a busy pool closes its own when its read
    // ends) and empties the pools; they stay registered while their threads run.
    void clear_all();

    // How many pools are registered: one per thread that has read and not ended yet (tests,
    // diagnostics).
    int pool_count() const;

    // The list of pools with its lock. Shared with the threads' own records of their pools, so
    // that a thread ending after the registry is gone finds it gone instead of touching it.
    struct Pools {
        QList<std::shared_ptr<ArchiveHandlePool>> all;  // under `lock`
        mutable QMutex lock;
    };

private:
    // A copy of the registered pools, taken under the lock and used outside it.
    std::vector<std::shared_ptr<ArchiveHandlePool>> registered_pools() const;

    const quint64 _id;
    const std::shared_ptr<Pools> _all_archive_pools;
};
