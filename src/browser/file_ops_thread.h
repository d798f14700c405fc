#pragma once

#include <QThread>

#include <memory>

class FileOpsWorker;

// The thread of one copy or move batch. It owns the batch's worker, and destroying it lets a
// running batch finish first, so that no file operation is ever cut off half way by the window
// going away.
class FileOpsThread : public QThread {
    Q_OBJECT
public:
    FileOpsThread(std::unique_ptr<FileOpsWorker> worker, QObject *parent = nullptr);
    ~FileOpsThread() override;

    FileOpsWorker *worker() const { return worker_.get(); }

private:
    std::unique_ptr<FileOpsWorker> worker_;
};
