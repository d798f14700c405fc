#pragma once

#include <memory>

class ArchiveLoadWorker;
class QThread;

// Owns the latest scan's thread and worker. A stopped or finished scan stays until the next one
// replaces it; whatever is left is stopped, waited for and freed with the keeper, so neither the
// thread nor the worker outlives the window.
class ScanThreadKeeper {
public:
    ScanThreadKeeper();
    ~ScanThreadKeeper();
    ScanThreadKeeper(const ScanThreadKeeper &) = delete;
    ScanThreadKeeper &operator=(const ScanThreadKeeper &) = delete;

    // Stops a running scan (stop flag, quit, a wait without time-out).
    void stop_and_wait();
    // Frees the previous scan (stopping it first) and takes over `worker` on a new thread, not
    // started yet; returns that thread.
    QThread *adopt(std::unique_ptr<ArchiveLoadWorker> worker);

    QThread *thread() const { return thread_.get(); }
    ArchiveLoadWorker *worker() const { return worker_.get(); }

private:
    void release_worker();

    // The worker goes first: it lives on the thread.
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<ArchiveLoadWorker> worker_;
};
