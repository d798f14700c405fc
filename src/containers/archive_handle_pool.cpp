#include "containers/archive_handle_pool.h"

#include <QMutexLocker>

#include <unordered_map>
#include <vector>

namespace {

std::atomic<quint64> next_registry_id{1};

// This thread's pools, one per registry, found without a lock. Registry ids are never reused, so
// an entry of a destroyed registry is simply never asked for again (and is dropped when the
// thread makes its next pool).
struct ThreadPools {
    struct Entry {
        std::weak_ptr<ArchivePoolRegistry::Pools> registry;
        std::shared_ptr<ArchiveHandlePool> pool;
    };
    std::unordered_map<quint64, Entry> by_registry;

    ThreadPools() = default;
    ThreadPools(const ThreadPools &) = delete;
    ThreadPools &operator=(const ThreadPools &) = delete;

    // The thread ends: nothing reads through its pools any more. Each leaves its registry and
    // closes its archives; a clearing that copied the registry just before holds the pool's own
    // lock while it closes, so the two never close at once.
    ~ThreadPools()
    {
        for (auto &[id, entry] : by_registry) {
            if (const std::shared_ptr<ArchivePoolRegistry::Pools> pools = entry.registry.lock()) {
                QMutexLocker locker(&pools->lock);
                pools->all.removeOne(entry.pool);
            }
            QMutexLocker locker(&entry.pool->lock);
            entry.pool->close_all_locked();
        }
    }
};

ThreadPools &_thread_local_archive_pool()
{
    thread_local ThreadPools pools;
    return pools;
}

std::shared_ptr<PooledArchive> open_handle(const ArchivePoolRegistry::Opener &open,
                                           const std::shared_ptr<const QByteArray> &buffer, Result<QByteArray> *failure)
{
    Result<ArchiveReaderPtr> opened = open();
    if (!opened.ok() || !opened.value) {
        failure->error = opened.ok() ? ReadError::io : opened.error;
        failure->detail = opened.detail;
        return nullptr;
    }
    auto handle = std::make_shared<PooledArchive>();
    handle->reader = std::move(opened.value);
    handle->pinned_buffer = buffer;
    handle->members = handle->reader->list();
    for (const MemberInfo &m : std::as_const(handle->members)) {
        // The first of equal names wins, as a lookup by name in the archive would find it.
        if (!handle->index_by_name.contains(m.name))
            handle->index_by_name.insert(m.name, m.index);
    }
    return handle;
}

}  // namespace

void ArchiveHandlePool::close_all_locked()
{
    // Readers close in their destructors; closing failures have nowhere to go.
    handles.clear();
    close_requested.store(false);
}

ArchivePoolRegistry::ArchivePoolRegistry()
    : _id(next_registry_id.fetch_add(1)), _all_archive_pools(std::make_shared<Pools>())
{ }

ArchivePoolRegistry::~ArchivePoolRegistry()
{
    // Every other thread has stopped reading by now; close what the pools still hold.
    for (const auto &pool : registered_pools()) {
        QMutexLocker locker(&pool->lock);
        pool->close_all_locked();
    }
    _thread_local_archive_pool().by_registry.erase(_id);
}

std::vector<std::shared_ptr<ArchiveHandlePool>> ArchivePoolRegistry::registered_pools() const
{
    // Each pool copied on its own (not the list's shared block), so that whichever of this
    // thread and the pool's ending thread lets it go last frees it after the other is done.
    QMutexLocker locker(&_all_archive_pools->lock);
    return {_all_archive_pools->all.begin(), _all_archive_pools->all.end()};
}

ArchiveHandlePool &ArchivePoolRegistry::local_pool()
{
    auto &mine = _thread_local_archive_pool().by_registry;
    auto found = mine.find(_id);
    if (found != mine.end())
        return *found->second.pool;
    // Pools of registries that are gone were closed with them.
    std::erase_if(mine, [](const auto &it) { return it.second.registry.expired(); });
    auto pool = std::make_shared<ArchiveHandlePool>();
    {
        QMutexLocker locker(&_all_archive_pools->lock);
        _all_archive_pools->all.append(pool);
    }
    mine.emplace(_id, ThreadPools::Entry{_all_archive_pools, pool});
    return *pool;
}

Result<QByteArray> ArchivePoolRegistry::read_member(const QString &key, const QString &member, const Opener &open,
                                                    const std::shared_ptr<const QByteArray> &buffer, int member_index,
                                                    qint64 size_cap)
{
    ArchiveHandlePool &pool = local_pool();
    Result<QByteArray> result;
    {
        QMutexLocker locker(&pool.lock);
        if (pool.close_requested.load())
            pool.close_all_locked();
        std::shared_ptr<PooledArchive> handle = pool.handles.value(key);
        if (!handle) {
            handle = open_handle(open, buffer, &result);
            if (!handle)
                return result;
            pool.handles.insert(key, handle);
            pool.opened_count.fetch_add(1);
        }
        const bool index_names_it = member_index >= 0 && member_index < handle->members.size()
                                    && handle->members[member_index].index == member_index
                                    && handle->members[member_index].name == member;
        const int index = index_names_it ? member_index : handle->index_by_name.value(member, -1);
        if (index < 0) {
            result.error = ReadError::not_found;
        } else {
            ArchiveReader &reader = *handle->reader;
            const qint64 own_cap = reader.member_size_cap();
            reader.set_member_size_cap(qMin(own_cap, size_cap));
            result = reader.read_member(index);
            reader.set_member_size_cap(own_cap);
        }
        // A clearing that came while this read ran closes the handles now.
        if (pool.close_requested.load())
            pool.close_all_locked();
    }
    return result;
}

void ArchivePoolRegistry::clear_all()
{
    for (const auto &pool : registered_pools()) {
        if (pool->lock.tryLock()) {
            pool->close_all_locked();
            pool->lock.unlock();
        } else {
            pool->close_requested.store(true);
        }
    }
}

int ArchivePoolRegistry::pool_count() const
{
    QMutexLocker locker(&_all_archive_pools->lock);
    return int(_all_archive_pools->all.size());
}
