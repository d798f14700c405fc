#include "browser/file_ops_thread.h"

#include "browser/file_ops_worker.h"

FileOpsThread::FileOpsThread(std::unique_ptr<FileOpsWorker> worker, QObject *parent)
    : QThread(parent), worker_(std::move(worker))
{
    worker_->moveToThread(this);
    connect(this, &QThread::started, worker_.get(), &FileOpsWorker::run);
    // Quit from the worker's own thread: a main thread blocked waiting for the batch could not
    // deliver a queued quit.
    connect(worker_.get(), &FileOpsWorker::finished, this, &QThread::quit, Qt::DirectConnection);
}

FileOpsThread::~FileOpsThread()
{
    wait();
    worker_.reset();
}
