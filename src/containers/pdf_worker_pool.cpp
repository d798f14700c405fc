/*
 * Keeps up to a fixed number of worker processes and passes each PDF request to one of them over a
 * socket pair. A request takes a worker through acquire, talks to it in exchange and hands it back
 * through release, which keeps it idle or ends it. Background threads use the same exchange and
 * release to warm workers up. The lock guards the idle list, the counts and the document
 * generation, and is not held while a process is spawned or a reply awaited.
 */
#include "pdf_worker_pool.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

// Owned either by the idle list or by the one thread using it, so that thread may change its
// fields without the lock.
struct PdfWorkerPool::Worker {
    pid_t pid = -1;
    int fd = -1;  // our end of the worker's standard input and output
    quint64 generation = 0;  // of the documents it holds
    QString path;  // the file it has open, if any
    // Once false, release destroys the worker instead of making it idle.
    bool alive = true;

    ~Worker()
    {
        if (fd >= 0)
            ::close(fd);
        // The check matters: kill with pid -1 would signal every process this user may signal.
        if (pid > 0) {
            // Nothing of a worker is worth keeping: its documents are reopened on demand.
            ::kill(pid, SIGKILL);
            // Reaping leaves no zombie; a wait cut short by a signal is tried again.
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }
    }
};

// At least one worker is allowed, since with a limit of 0 acquire would wait for ever.
PdfWorkerPool::PdfWorkerPool(const QString &program, const QStringList &arguments, int max_workers, int timeout_ms)
    : program_(program), arguments_(arguments), max_workers_(std::max(1, max_workers)), timeout_ms_(timeout_ms)
{ }

PdfWorkerPool::~PdfWorkerPool()
{
    std::vector<Sender> senders;
    {
        std::unique_lock locker(lock_);
        // Set under the lock, so a background thread either sees it or has already listed its pid
        // for the loop below.
        stopping_ = true;
        // A background request reading a file that hangs the library ends now, not at its limit.
        for (const pid_t pid : sending_to_)
            ::kill(pid, SIGKILL);
        senders.swap(senders_);
    }
    // Joined without the lock, which the threads need in order to finish.
    for (Sender &sender : senders)
        sender.thread.join();
}

std::unique_ptr<PdfWorkerPool::Worker> PdfWorkerPool::spawn()
{
    int pair[2];
    // Close-on-exec keeps both ends out of other child processes; a stray copy would hide the end
    // of the connection from whoever reads it.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return nullptr;
    // A page is megabytes: large buffers (as far as the system allows) save many round trips.
    const int buffer = 4 << 20;
    ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const QByteArray program = QFile::encodeName(program_);
    QList<QByteArray> args{program};
    for (const QString &a : arguments_)
        args.append(a.toLocal8Bit());
    // The pointers lead into the arrays in args, which must stay unchanged until the spawn
    // returns.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The worker's end becomes its standard input and output (dup2 clears close-on-exec).
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
    pid_t pid = -1;
    // The error number is the return value; errno is not used.
    const int err = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pair[1]);
    if (err != 0) {
        ::close(pair[0]);
        return nullptr;
    }
    auto worker = std::make_unique<Worker>();
    worker->pid = pid;
    worker->fd = pair[0];
    return worker;
}

// Prefers an idle worker, then starts a new one below the limit, and otherwise blocks until
// release or a failed start wakes it.
std::unique_ptr<PdfWorkerPool::Worker> PdfWorkerPool::acquire(const QString &path)
{
    std::unique_lock locker(lock_);
    for (;;) {
        if (!idle_.empty()) {
            // A worker that has this file open already is the cheapest.
            auto it = std::find_if(idle_.begin(), idle_.end(), [&](const std::unique_ptr<Worker> &w) {
                return w->path == path && w->generation == generation_;
            });
            if (it == idle_.end())
                it = idle_.end() - 1;
            std::unique_ptr<Worker> worker = std::move(*it);
            idle_.erase(it);
            return worker;
        }
        if (running_ < max_workers_)
            break;
        freed_.wait(locker);
    }
    // The place is counted before the lock is dropped. With a limit of 4 and 3 running, a second
    // caller then sees 4 and waits instead of starting a fifth.
    ++running_;
    ++started_;
    locker.unlock();
    std::unique_ptr<Worker> worker = spawn();
    if (!worker) {
        locker.lock();
        // A failed start gives its place back and wakes a waiter that may try in turn.
        --running_;
        --started_;
        freed_.notify_one();
        return nullptr;
    }
    return worker;
}

void PdfWorkerPool::release(std::unique_ptr<Worker> worker)
{
    std::unique_lock locker(lock_);
    if (worker->alive) {
        idle_.push_back(std::move(worker));
    } else {
        --running_;
        locker.unlock();
        worker.reset();  // killed and reaped outside the lock
        locker.lock();
    }
    // Either way one waiter can go on: with the idle worker, or with the place a dead one left.
    freed_.notify_one();
}

PdfWorkerPool::Reply PdfWorkerPool::request(const pdf_worker::Request &request)
{
    std::unique_ptr<Worker> worker = acquire(request.path);
    if (!worker) {
        Reply reply;
        reply.started = false;
        reply.error = QStringLiteral("the PDF worker %1 could not be started").arg(program_);
        return reply;
    }
    Reply reply = exchange(*worker, request);
    release(std::move(worker));
    return reply;
}

PdfWorkerPool::Reply PdfWorkerPool::request_everywhere(const pdf_worker::Request &request)
{
    // Waiting for every worker to open the book, all of them reading the same large file at once,
    // would hold the first page back; it is asked for as soon as this reply is in. A file that
    // does not open (or hangs the library) is not handed to the others.
    Reply reply = this->request(request);
    if (!reply.ok || max_workers_ < 2)
        return reply;
    std::unique_lock locker(lock_);
    if (stopping_)
        return reply;
    // Threads of earlier books that are done now.
    for (auto it = senders_.begin(); it != senders_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = senders_.erase(it);
        } else {
            ++it;
        }
    }
    // Taken off the idle list under the lock, so that acquire cannot hand them out meanwhile.
    // Workers busy with other requests are left alone.
    std::vector<std::unique_ptr<Worker>> others;
    for (auto it = idle_.begin(); it != idle_.end();) {
        if ((*it)->path == request.path && (*it)->generation == generation_) {
            ++it;  // holds the document already
        } else {
            others.push_back(std::move(*it));
            it = idle_.erase(it);
        }
    }
    // With a limit of 4 and 1 running, 3 are started, and their places are reserved at once.
    const int to_start = max_workers_ - running_;
    running_ += to_start;
    started_ += to_start;
    for (std::unique_ptr<Worker> &worker : others)
        send_in_background(std::move(worker), request);
    for (int i = 0; i < to_start; ++i)
        send_in_background(nullptr, request);
    return reply;
}

void PdfWorkerPool::start_idle(int count)
{
    std::unique_lock locker(lock_);
    if (stopping_)
        return;
    // A count of 3 with a limit of 2 and 1 running starts 1; a count below the number running
    // starts none.
    const int to_start = std::max(0, std::min(count, max_workers_) - running_);
    running_ += to_start;
    started_ += to_start;
    for (int i = 0; i < to_start; ++i)
        send_in_background(nullptr, std::nullopt);
}

int PdfWorkerPool::idle_count()
{
    std::unique_lock locker(lock_);
    // Workers still being warmed up are not in the list yet, so the count waits for them.
    settled_.wait(locker, [this] { return sending_ == 0; });
    return int(idle_.size());
}

// Call with the lock held and, for a null worker, its place already counted in running_. The
// thread copies the request, as it may outlive the caller's.
void PdfWorkerPool::send_in_background(std::unique_ptr<Worker> worker,
                                       const std::optional<pdf_worker::Request> &request)
{
    ++sending_;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, worker = std::move(worker), request, done]() mutable {
        if (!worker)
            worker = spawn();
        std::unique_lock locker(lock_);
        if (!worker) {
            --running_;
            --started_;
            freed_.notify_one();
        } else if (stopping_) {
            worker->alive = false;
        } else if (request) {
            // Listed under the same lock that checked stopping_, so the destructor can kill this
            // worker and end the exchange early.
            sending_to_.push_back(worker->pid);
            locker.unlock();
            const Reply reply = exchange(*worker, *request);
            if (reply.opened)
                opened_in_background_.fetch_add(1);
            locker.lock();
            // Must come before release, which may reap the process; its pid could then belong to
            // another one.
            sending_to_.erase(std::find(sending_to_.begin(), sending_to_.end(), worker->pid));
        }
        locker.unlock();
        if (worker)
            release(std::move(worker));
        locker.lock();
        // Counted down only after release, so whoever waits for zero finds the worker in the idle
        // list.
        --sending_;
        settled_.notify_all();
        // Set last and under the lock: a thread that holds the lock and reads true can join
        // without a deadlock.
        done->store(true);
    });
    senders_.push_back(Sender{std::move(thread), std::move(done)});
}

PdfWorkerPool::Reply PdfWorkerPool::exchange(Worker &worker, pdf_worker::Request request)
{
    Reply reply;
    quint64 generation;
    {
        // Read once at the start: if drop_documents runs during the exchange, the worker keeps the
        // older number and its document counts as stale.
        std::unique_lock locker(lock_);
        generation = generation_;
    }
    request.fresh = worker.generation != generation;
    // One deadline covers the sending, the head and the body together.
    const QDeadlineTimer deadline(timeout_ms_);
    const QByteArray message = pdf_worker::encode(request);
    char head_bytes[pdf_worker::kReplyHeadBytes];
    bool answered = pdf_worker::write_all(worker.fd, message.constData(), message.size(), deadline)
                    && pdf_worker::read_all(worker.fd, head_bytes, sizeof head_bytes, deadline);
    pdf_worker::ReplyHead head;
    if (answered) {
        head = pdf_worker::decode_head(head_bytes);
        // The announced size is checked before memory is set aside for it.
        answered = head.body_bytes <= pdf_worker::max_body_bytes(request);
    }
    if (answered) {
        reply.body = QByteArray(qsizetype(head.body_bytes), Qt::Uninitialized);
        answered = pdf_worker::read_all(worker.fd, reply.body.data(), reply.body.size(), deadline);
    }
    if (!answered) {
        const bool late = deadline.hasExpired();
        // Part of a reply may still be in the socket and would be taken for the next one, so the
        // worker cannot be used again.
        worker.alive = false;  // killed when released
        reply.body.clear();
        reply.error = late ? QStringLiteral("%1: no answer within %2 ms; the PDF worker was stopped")
                                 .arg(request.path, QString::number(timeout_ms_))
                           : QStringLiteral("%1: the PDF worker ended unexpectedly").arg(request.path);
        return reply;
    }
    // An answer can still report a failure; ok tells the two apart, and the body is then the error
    // text.
    reply.answered = true;
    worker.generation = generation;
    // An empty path keeps acquire from picking this worker as one that has the file open.
    worker.path = head.holding ? request.path : QString();
    reply.ok = head.status == pdf_worker::Status::ok;
    reply.opened = head.opened;
    reply.value = head.value;
    if (!reply.ok) {
        reply.error = QString::fromUtf8(reply.body);
        reply.body.clear();
    }
    return reply;
}

// Sends nothing to the workers: each one's number no longer matches, so its next request is marked
// fresh and makes it reopen the file.
void PdfWorkerPool::drop_documents()
{
    std::unique_lock locker(lock_);
    ++generation_;
}

int PdfWorkerPool::started_count()
{
    std::unique_lock locker(lock_);
    return started_;
}

// Includes idle workers and places reserved for ones still being started.
int PdfWorkerPool::running_count()
{
    std::unique_lock locker(lock_);
    return running_;
}

int PdfWorkerPool::idle_with_documents()
{
    std::unique_lock locker(lock_);
    settled_.wait(locker, [this] { return sending_ == 0; });
    return int(std::count_if(idle_.begin(), idle_.end(), [this](const std::unique_ptr<Worker> &w) {
        return !w->path.isEmpty() && w->generation == generation_;
    }));
}
