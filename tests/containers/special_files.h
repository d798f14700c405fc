#pragma once

// Special files for the tests of what the reader must never open or list: FIFOs, links to
// devices, dangling links. A read that wrongly blocks on a FIFO is released by the test itself,
// so a fault fails the test instead of hanging it.

#include <QFile>
#include <QString>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace special_files {

inline bool make_fifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool make_link(const QString &target, const QString &path)
{
    return QFile::link(target, path);
}

// Runs `work` on a thread of its own; false when it has not ended within `limit_ms`. A thread
// stuck opening or reading `fifo` is then let go by a writer that opens and closes it.
template <class Work>
bool ends_within(Work work, int limit_ms, const QString &fifo = {})
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    if (thread->wait(limit_ms))
        return true;
    if (!fifo.isEmpty()) {
        for (int i = 0; i < 100 && !thread->isFinished(); ++i) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            thread->wait(50);
        }
    }
    thread->wait();
    return false;
}

}  // namespace special_files
