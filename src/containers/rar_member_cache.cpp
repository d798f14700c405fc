/*
 * Reads one RAR member into memory by walking the archive from its start, and keeps page members
 * met on the way. A request looks in the cache first, then takes _unrar_lock and walks; the walk
 * looks again, since the previous holder may have stored the member. The cache lock is taken
 * inside the walk lock, never the other way round, and is not held while a member is decompressed.
 * An archive nested in another is first written to a temporary file and then read by the same
 * path. clear() raises generation_, by which a walk under way sees that it must store nothing
 * more.
 */
#include "rar_member_cache.h"

#include "archive_reader.h"
#include "private_temp_dir.h"
#include "text_pages.h"
#include "unrar_layer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

using namespace unrar_layer;

namespace {

// Receives one member's decompressed bytes; the walk resets both fields before each member it
// reads.
struct Capture {
    QByteArray bytes;
    qint64 cap = 0;
};

int capture_data(unsigned int msg, LPARAM user_data, LPARAM p1, LPARAM p2)
{
    if (msg != UCM_PROCESSDATA)
        return 1;
    auto *c = reinterpret_cast<Capture *>(user_data);
    // Counts the bytes really delivered, whatever size the header recorded. With a cap of 100 and
    // 80 bytes held, a block of 30 is refused whole and the member fails.
    if (p2 < 0 || c->bytes.size() + p2 > c->cap)
        return -1;  // over the cap: stop decompressing this member
    c->bytes.append(reinterpret_cast<const char *>(p1), qsizetype(p2));
    return 1;
}

QString header_name(const RARHeaderDataEx &h)
{
    // Stops at 1024 characters, so a name without a terminator is not read past that point.
    qsizetype n = 0;
    while (n < 1024 && h.FileNameW[n] != 0)
        ++n;
    QString name = QString::fromWCharArray(h.FileNameW, n);
    // Cache keys and looked-up names use "/" as well, so the comparison in the walk relies on
    // this.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

QString page_extension(const QString &name)
{
    const QString base = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // "a/B.JPG" gives ".jpg"; ".jpg" alone and "name." give an empty string, which counts as no
    // extension.
    if (dot <= 0 || dot == base.size() - 1)
        return {};
    return base.mid(dot).toLower();
}

}  // namespace

RarMemberCache::RarMemberCache(QSet<QString> page_extensions, qint64 cache_limit)
    : page_extensions_(std::move(page_extensions)),
      _rar_dll_page_cache_limit(cache_limit),
      member_size_cap_(kDefaultMemberSizeCap)
{ }

RarMemberCache::~RarMemberCache()
{
    clear();
}

void RarMemberCache::load_library_once()
{
    // The flag is spent by the first call even when the library is not wanted; initialized_ then
    // stays false and reads return empty bytes from there on.
    std::call_once(load_once_, [this] {
        if (!library_wanted_)
            return;
        // The library is part of the program: it lives in the program folder, nowhere else.
        const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        initialized_.store(true);
        std::printf("✅ RAR member library (built in) を正常にロードしました: %s\n", qPrintable(folder));
        std::fflush(stdout);
    });
}

QByteArray RarMemberCache::_extract_rar_bytes_via_dll(const QString &rar_path, const QString &target_name,
                                                      int member_index, qint64 size_cap)
{
    load_library_once();
    if (!initialized_.load())
        return {};
    QString lookup = target_name;
    lookup.replace(QLatin1Char('\\'), QLatin1Char('/'));
    {
        // Needs no walk lock, so a kept page is returned while another thread is still walking.
        // The bytes are copied into the return value before the lock goes.
        QMutexLocker lock(&_rar_dll_page_cache_lock);
        if (const QByteArray *hit = find_locked({rar_path, lookup}, member_index))
            return *hit;
    }
    QMutexLocker walk_lock(&_unrar_lock);
    return walk(rar_path, lookup, member_index, size_cap);
}

// The pointer leads into the cache and holds only as long as the lock does. If a name sits at
// positions 2 and 5, index -1 finds the one at 2 and index 5 the other; with only 5 stored, -1
// finds nothing and a walk follows.
const QByteArray *RarMemberCache::find_locked(const CacheKey &key, int member_index) const
{
    const auto it = _rar_dll_page_cache.constFind(key);
    if (it == _rar_dll_page_cache.constEnd())
        return nullptr;
    for (const StoredMember &m : *it)
        if (member_index < 0 ? m.first_of_name : m.position == member_index)
            return &m.bytes;
    return nullptr;
}

// Asked before storing, so that a member met again in a later walk is neither kept nor counted
// twice.
bool RarMemberCache::holds_position_locked(const CacheKey &key, int position) const
{
    const auto it = _rar_dll_page_cache.constFind(key);
    return it != _rar_dll_page_cache.constEnd()
           && std::any_of(it->begin(), it->end(), [position](const StoredMember &m) { return m.position == position; });
}

// Runs with _unrar_lock held; takes the cache lock for single steps only.
QByteArray RarMemberCache::walk(const QString &rar_path, const QString &lookup_name, int member_index, qint64 size_cap)
{
    // A named variable, because open_data keeps a bare pointer to its characters.
    const std::wstring wide_path = rar_path.toStdWString();
    RAROpenArchiveDataEx open_data;
    open_data.ArcNameW = wide_path.c_str();
    open_data.OpenMode = RAR_OM_EXTRACT;
    ArchiveHandle handle = RAROpenArchiveEx(&open_data);
    if (open_data.OpenResult != ERAR_SUCCESS) {
        if (handle)
            RARCloseArchive(handle);
        return {};
    }
    // Counts archives that opened, including walks that then find the member already cached.
    walks_.fetch_add(1);
    // Whatever goes wrong inside the walk (a failed allocation among them) ends it here: the
    // archive is closed and the caller reads the member with the RAR reader instead.
    QString failure;
    try {
        // Closes the handle itself on each normal return, so the close below runs only after an
        // exception.
        return walk_open_archive(handle, rar_path, lookup_name, member_index, size_cap);
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown exception");
    }
    RARCloseArchive(handle);
    std::printf("❌ extract_rar_bytes_via_dll で例外発生: %s\n", qPrintable(failure));
    std::fflush(stdout);
    return {};
}

// Walks an opened archive towards the member and closes it, unless something throws.
QByteArray RarMemberCache::walk_open_archive(void *handle, const QString &rar_path, const QString &lookup_name,
                                             int member_index, qint64 size_cap)
{
    const qint64 target_cap = qMin(member_size_cap_, size_cap);
    Capture capture;
    // The callback writes into this local object, so it must outlive the RARProcessFile calls
    // below.
    RARSetCallback(handle, capture_data, reinterpret_cast<LPARAM>(&capture));

    quint64 generation;
    {
        QMutexLocker lock(&_rar_dll_page_cache_lock);
        // Read under the same lock as the second lookup; a later difference means that clear() ran
        // in between.
        generation = generation_;
        // Another thread may have stored it while this one waited for the walk lock.
        if (const QByteArray *found = find_locked({rar_path, lookup_name}, member_index)) {
            const QByteArray hit = *found;
            lock.unlock();
            RARCloseArchive(handle);
            return hit;
        }
    }

    QByteArray result;
    auto header = std::make_unique<RARHeaderDataEx>();
    // Members listed under one name are told apart by their position in the stored order.
    int position = -1;
    QSet<QString> names_seen;
    while (RARReadHeaderEx(handle, header.get()) == ERAR_SUCCESS) {
        const QString name = header_name(*header);
        // Counts each header, directories and skipped members too, from 0. It must go up before
        // any `continue`, or later members would get wrong positions.
        ++position;
        bool first_of_name = false;
        if (!names_seen.contains(name)) {
            names_seen.insert(name);
            first_of_name = true;
        }
        const bool is_target = name == lookup_name && (member_index < 0 ? first_of_name : position == member_index);
        // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
        const qint64 size = qint64(quint64(header->UnpSize) | (quint64(header->UnpSizeHigh) << 32));
        const bool is_page = !(header->Flags & RHDF_DIRECTORY) && page_extensions_.contains(page_extension(name));
        bool storable;
        {
            // Room for this member by its recorded size, in a cache not emptied since the walk began.
            QMutexLocker lock(&_rar_dll_page_cache_lock);
            // With a limit of 314572800 and 300000000 bytes kept, 14572800 are left, so a page of
            // 20000000 is not stored. The test for left > 0 also turns away empty members once the
            // budget is used up.
            const qint64 left = _rar_dll_page_cache_limit - _rar_dll_page_cache_bytes;
            storable = generation == generation_ && !holds_position_locked({rar_path, name}, position) && size <= left
                       && left > 0;
        }
        // A member passed on the way is kept only when its page could take it whole.
        const bool captured =
            is_target ? size <= target_cap : storable && is_page && size <= member_page_size_cap(name);
        if (!captured) {
            // Moves on to the next header without delivering data to the callback's buffer.
            RARProcessFile(handle, RAR_SKIP, nullptr, nullptr);
            if (observer_)
                observer_(name);
            if (is_target)
                break;  // too large to hold in memory
            continue;
        }
        capture.bytes = QByteArray();
        capture.cap = is_target ? target_cap : member_size_cap_;
        // RAR_TEST decompresses and checks the member without writing a file; its data arrives
        // through capture_data. On failure the partial bytes are dropped: a passed member is
        // simply not kept, and the target gives an empty result.
        const int rc = RARProcessFile(handle, RAR_TEST, nullptr, nullptr);
        if (rc == ERAR_SUCCESS) {
            QByteArray bytes = std::move(capture.bytes);
            capture.bytes = QByteArray();
            // The budget counts size(), so spare capacity is released before the bytes are kept.
            bytes.squeeze();
            if (is_target)
                result = bytes;
            if (storable && is_page) {
                QMutexLocker lock(&_rar_dll_page_cache_lock);
                // Checked again because clear() may have run while the member was decompressed.
                // The caller still gets its bytes; they are just not stored.
                if (generation == generation_ && !holds_position_locked({rar_path, name}, position)) {
                    _rar_dll_page_cache[{rar_path, name}].append({position, first_of_name, bytes});
                    _rar_dll_page_cache_bytes += bytes.size();
                }
            }
        }
        if (observer_)
            observer_(name);
        // Members after the target stay unread, so a later request for one of them starts a new
        // walk from the beginning.
        if (is_target)
            break;
    }
    RARCloseArchive(handle);
    return result;
}

// Gives each buffer one temporary file, found by the buffer's address, so that repeated reads
// share both the file and the cache entries under its path.
QByteArray RarMemberCache::_extract_nested_rar_bytes_via_dll(const std::shared_ptr<const QByteArray> &raw_data,
                                                             const QString &ipath, int member_index, qint64 size_cap)
{
    load_library_once();
    if (!initialized_.load() || !raw_data)
        return {};
    QString path;
    {
        QMutexLocker lock(&_rar_dll_page_cache_lock);
        const auto it = _nested_rar_temp_paths.constFind(raw_data.get());
        // The address alone proves nothing, since a new buffer may get the address of a freed one;
        // the weak pointer must still lead to this very buffer.
        const bool usable =
            it != _nested_rar_temp_paths.constEnd() && it->buffer.lock() == raw_data && QFileInfo::exists(it->path);
        if (usable) {
            path = it->path;
        } else {
            if (it != _nested_rar_temp_paths.constEnd())
                QFile::remove(it->path);  // a stale entry: its buffer is gone or its file is
            // Written with the cache lock held, so two threads asking for the same buffer do not
            // write it twice; other cache users wait meanwhile.
            path = PrivateTempDir::write_file(*raw_data, QStringLiteral(".rar"));
            if (path.isEmpty()) {
                // The old file is already deleted, so its entry must go too.
                _nested_rar_temp_paths.remove(raw_data.get());
                return {};
            }
            _nested_rar_temp_paths.insert(raw_data.get(), TempFile{raw_data, path});
        }
    }
    // Called after the lock is released, as it takes the same non-recursive mutex.
    return _extract_rar_bytes_via_dll(path, ipath, member_index, size_cap);
}

void RarMemberCache::clear()
{
    QHash<const QByteArray *, TempFile> temp;
    {
        QMutexLocker lock(&_rar_dll_page_cache_lock);
        _rar_dll_page_cache.clear();
        _rar_dll_page_cache_bytes = 0;
        ++generation_;
        // Moves the entries out, so that the files are deleted without the lock held.
        temp.swap(_nested_rar_temp_paths);
    }
    // An open walk keeps reading a deleted file through its open descriptor.
    for (const TempFile &t : std::as_const(temp))
        QFile::remove(t.path);
}

qint64 RarMemberCache::cached_bytes() const
{
    QMutexLocker lock(&_rar_dll_page_cache_lock);
    return _rar_dll_page_cache_bytes;
}

// Counts stored members, not names: two under one name count as 2.
int RarMemberCache::cached_members() const
{
    QMutexLocker lock(&_rar_dll_page_cache_lock);
    int members = 0;
    for (const QList<StoredMember> &stored : _rar_dll_page_cache)
        members += int(stored.size());
    return members;
}

// True for any stored position of the name. `member` must already use "/" separators, as nothing
// is converted here.
bool RarMemberCache::is_cached(const QString &rar_path, const QString &member) const
{
    QMutexLocker lock(&_rar_dll_page_cache_lock);
    return _rar_dll_page_cache.contains({rar_path, member});
}

// Lists the recorded paths without checking that the files still exist.
QStringList RarMemberCache::temp_files() const
{
    QMutexLocker lock(&_rar_dll_page_cache_lock);
    QStringList out;
    for (const TempFile &t : _nested_rar_temp_paths)
        out << t.path;
    return out;
}
