#pragma once

// Special files for the tests of what the reader must never open or list: FIFOs, links to
// devices, dangling links. A read that wrongly blocks on a FIFO is released by the test itself,
// so a fault fails the test instead of hanging it.

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace special_files {

inline bool make_fifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Runs `work` on the calling thread while `path` cannot be opened for reading there: its mode bits
// cleared and, for root (whom mode bits do not stop), the thread's file-system user id moved to
// "nobody" meanwhile (Linux keeps it per thread). False, without running `work`, when the file
// could still be opened; the caller then skips.
template <class Work> bool while_unreadable(const QString &path, Work work)
{
    const QFileDevice::Permissions before = QFile::permissions(path);
    QFile::setPermissions(path, QFileDevice::Permissions());
    const bool root = ::geteuid() == 0;
    if (root)
        ::setfsuid(65534);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool denied = fd < 0 && errno == EACCES;
    if (fd >= 0)
        ::close(fd);
    if (denied)
        work();
    if (root)
        ::setfsuid(0);
    QFile::setPermissions(path, before);
    return denied;
}

// Tells whether anything opened the file at `path` (links followed) since the watch began: the
// kernel records each opening before the call that opened returns, so no waiting is involved.
class OpenWatch {
public:
    explicit OpenWatch(const QString &path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watching_(fd_ >= 0 && ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN) >= 0)
    { }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;
    bool watching() const { return watching_; }
    bool opened() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    bool watching_;
};

inline bool make_link(const QString &target, const QString &path)
{
    return QFile::link(target, path);
}

// Runs `work` on a thread of its own; false when it has not ended within `limit_ms`. A thread
// stuck opening or reading `fifo` is then let go by a writer that opens and closes it. (A plain
// thread and a condition variable, which the thread sanitizer sees through.)
template <class Work> bool ends_within(Work work, int limit_ms, const QString &fifo = {})
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread thread([&] {
        work();
        const std::lock_guard<std::mutex> guard(mutex);
        done = true;
        ended.notify_all();
    });
    const auto is_done = [&] { return done; };
    bool in_time = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        in_time = ended.wait_for(lock, std::chrono::milliseconds(limit_ms), is_done);
    }
    for (int i = 0; !in_time && !fifo.isEmpty() && i < 100; ++i) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, std::chrono::milliseconds(50), is_done))
            break;
    }
    thread.join();
    return in_time;
}

}  // namespace special_files
