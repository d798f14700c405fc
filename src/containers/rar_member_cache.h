#pragma once

#include "containers/archive_reader.h"
#include "core/file_kinds.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// RAR members read straight into memory through the program's own RAR member library, with a
// member cache: a walk towards a member keeps the page members it passes (while the budget
// lasts), so the following pages of a solid archive need no new walk. Used by the main thread and
// the preload thread at once; an empty result means "read it with the RAR reader instead".
class RarMemberCache {
public:
    static constexpr qint64 kDefaultCacheLimit = 314572800;

    // `page_extensions`: members worth keeping (lower-case, with the dot); others are never
    // decompressed unless asked for. `cache_limit`: the budget of kept member bytes.
    explicit RarMemberCache(QSet<QString> page_extensions = viewable_extensions(),
                            qint64 cache_limit = kDefaultCacheLimit);
    ~RarMemberCache();
    RarMemberCache(const RarMemberCache &) = delete;
    RarMemberCache &operator=(const RarMemberCache &) = delete;

    // Tests switch the library off to exercise the RAR reader's road; only before the first read.
    void set_library_available(bool available) { library_wanted_ = available; }
    // A member asked for that is larger than this is refused (empty bytes).
    void set_member_size_cap(qint64 bytes) { member_size_cap_ = bytes; }
    // Called by a walk after each member it has dealt with, with no lock but the walk's held
    // (lets tests act in the middle of a walk).
    void set_walk_observer(std::function<void(const QString &member)> observer) { observer_ = std::move(observer); }

    // Any thread. `member_index`, the member's position in the archive's stored order, picks one
    // of several members listed under one name; -1 asks for the first of the name.
    // A member recorded larger than `size_cap` (or the cache's own member cap) is left unread.
    QByteArray _extract_rar_bytes_via_dll(const QString &rar_path, const QString &target_name, int member_index = -1,
                                          qint64 size_cap = kDefaultMemberSizeCap);
    QByteArray _extract_nested_rar_bytes_via_dll(const std::shared_ptr<const QByteArray> &raw_data,
                                                 const QString &ipath, int member_index = -1,
                                                 qint64 size_cap = kDefaultMemberSizeCap);
    // Main thread (the window's clear_archive_handle_pool): empties the cache and deletes the
    // inner-archive temporary files. Never waits for a walk; a walk under way stores nothing more.
    void clear();

    bool _unrarlib_initialized() const { return initialized_.load(); }
    qint64 cached_bytes() const;
    int cached_members() const;
    bool is_cached(const QString &rar_path, const QString &member) const;
    int walks_started() const { return walks_.load(); }
    QStringList temp_files() const;

private:
    void load_library_once();
    struct StoredMember {
        int position;  // in the archive's stored order
        bool first_of_name;  // no member before it has its name
        QByteArray bytes;
    };
    using CacheKey = QPair<QString, QString>;  // archive path, member name with "/" separators
    // Under _rar_dll_page_cache_lock.
    const QByteArray *find_locked(const CacheKey &key, int member_index) const;
    bool holds_position_locked(const CacheKey &key, int position) const;

    QByteArray walk(const QString &rar_path, const QString &lookup_name, int member_index, qint64 size_cap);
    QByteArray walk_open_archive(void *handle, const QString &rar_path, const QString &lookup_name, int member_index,
                                 qint64 size_cap);

    const QSet<QString> page_extensions_;
    const qint64 _rar_dll_page_cache_limit;
    qint64 member_size_cap_;
    bool library_wanted_ = true;
    std::once_flag load_once_;
    std::atomic<bool> initialized_{false};
    std::atomic<int> walks_{0};
    std::function<void(const QString &)> observer_;

    QMutex _unrar_lock;  // one archive open through the library at a time
    mutable QMutex _rar_dll_page_cache_lock;  // the three fields below and the generation
    QHash<CacheKey, QList<StoredMember>> _rar_dll_page_cache;  // usually one member a name
    qint64 _rar_dll_page_cache_bytes = 0;
    struct TempFile {
        std::weak_ptr<const QByteArray> buffer;  // the identity cannot be reused while it lives
        QString path;
    };
    QHash<const QByteArray *, TempFile> _nested_rar_temp_paths;
    quint64 generation_ = 0;  // counts the emptyings
};
