#include "containers/scan_thread_keeper.h"

#include "containers/archive_load_worker.h"

#include <QThread>

ScanThreadKeeper::ScanThreadKeeper() = default;

ScanThreadKeeper::~ScanThreadKeeper()
{
    stop_and_wait();
    worker_.reset();
    thread_.reset();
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
    worker_.reset();
    thread_ = std::make_unique<QThread>();
    worker_ = std::move(worker);
    worker_->moveToThread(thread_.get());
    return thread_.get();
}
