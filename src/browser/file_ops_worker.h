#pragma once

#include "browser/file_ops_executor.h"
#include "browser/file_ops_plan.h"

#include <QList>
#include <QObject>

#include <mutex>

// Runs one batch of planned copies and moves on the file-operation thread. It touches only the
// file system and its own records, and answers through `finished`.
class FileOpsWorker : public QObject {
    Q_OBJECT
public:
    explicit FileOpsWorker(QList<FileOp> ops, QObject *parent = nullptr);
    ~FileOpsWorker() override;

    const QList<FileOp> ops;
    // Hooks for tests; set before the batch starts.
    FileOpsExecutor executor;

    // The moves that completed so far, in order; complete once `finished` was emitted.
    QList<FileOp> completed_moves() const;

public Q_SLOTS:
    void run();

Q_SIGNALS:
    // Emitted once, at the end of `run`: true when at least one operation completed.
    void finished(bool did_anything);

private:
    // std::mutex rather than QMutex: the thread checker sees it. `run` releases it last, so that
    // whoever takes it afterwards (a reader, the destructor) is ordered after the whole batch.
    mutable std::mutex state_lock_;
    QList<FileOp> completed_moves_;
};
