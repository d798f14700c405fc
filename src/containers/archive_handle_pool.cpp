#include "containers/archive_handle_pool.h"

#include <QMutexLocker>

#include <unordered_map>

namespace {

std::atomic<quint64> next_registry_id{1};

// This thread's pools, one per registry, found without a lock. Registry ids are never reused, so
// an entry of a destroyed registry is simply never asked for again.
std::unordered_map<quint64, std::shared_ptr<ArchiveHandlePool>> &_thread_local_archive_pool()
{
    thread_local std::unordered_map<quint64, std::shared_ptr<ArchiveHandlePool>> pools;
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

ArchivePoolRegistry::ArchivePoolRegistry() : _id(next_registry_id.fetch_add(1)) { }

ArchivePoolRegistry::~ArchivePoolRegistry()
{
    // Every other thread has stopped reading by now; close what the pools still hold.
    const QList<std::shared_ptr<ArchiveHandlePool>> pools = _all_archive_pools;
    for (const auto &pool : pools) {
        QMutexLocker locker(&pool->lock);
        pool->close_all_locked();
    }
    _thread_local_archive_pool().erase(_id);
}

ArchiveHandlePool &ArchivePoolRegistry::local_pool()
{
    auto &mine = _thread_local_archive_pool();
    auto found = mine.find(_id);
    if (found != mine.end())
        return *found->second;
    auto pool = std::make_shared<ArchiveHandlePool>();
    {
        QMutexLocker locker(&_archive_pools_lock);
        _all_archive_pools.append(pool);
    }
    mine.emplace(_id, pool);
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
    QList<std::shared_ptr<ArchiveHandlePool>> pools;
    {
        QMutexLocker locker(&_archive_pools_lock);
        pools = _all_archive_pools;
    }
    for (const auto &pool : pools) {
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
    QMutexLocker locker(&_archive_pools_lock);
    return int(_all_archive_pools.size());
}
