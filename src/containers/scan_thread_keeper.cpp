#include "containers/scan_thread_keeper.h"

#include "containers/archive_load_worker.h"

#include <QThread>

ScanThreadKeeper::ScanThreadKeeper() = default;

ScanThreadKeeper::~ScanThreadKeeper()
{
    stop_and_wait();
    release_worker();
    thread_.reset();
}

void ScanThreadKeeper::release_worker()
{
    // The scan's last step takes the worker's lock; taking it here orders that step before the
    // delete for the thread checker, which cannot see into QThread::wait.
    if (worker_)
        worker_->take_over();
    worker_.reset();
}

void ScanThreadKeeper::stop_and_wait()
{
    if (!thread_ || !thread_->isRunning())
        return;
    if (worker_)
        worker_->stop();
    thread_->quit();
    thread_->wait();
}

QThread *ScanThreadKeeper::adopt(std::unique_ptr<ArchiveLoadWorker> worker)
{
    stop_and_wait();
    release_worker();
    thread_ = std::make_unique<QThread>();
    worker_ = std::move(worker);
    worker_->moveToThread(thread_.get());
    return thread_.get();
}
