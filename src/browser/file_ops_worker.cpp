/*
 * Runs a batch of planned operations one after another and reports each problem without stopping
 * the rest. Completed moves collect under a lock, so another thread can read them during the run;
 * `finished` follows the last operation.
 */
#include "browser/file_ops_worker.h"

#include <exception>
#include <utility>

FileOpsWorker::FileOpsWorker(QList<FileOp> ops, QObject *parent) : QObject(parent), ops(std::move(ops)) { }

FileOpsWorker::~FileOpsWorker()
{
    const std::lock_guard<std::mutex> lock(state_lock_);
}

QList<FileOp> FileOpsWorker::completed_moves() const
{
    const std::lock_guard<std::mutex> lock(state_lock_);
    // Returns a copy made under the lock, so the caller's list stays steady while run() appends.
    return completed_moves_;
}

void FileOpsWorker::run()
{
    bool did_anything = false;
    for (const FileOp &op : ops) {
        try {
            const FileOpOutcome outcome = executor.run(op);
            if (!outcome.error.isEmpty())
                print_drop_failure(op.src, outcome.error);
            // An outcome can be done and still carry an error.
            if (!outcome.done)
                continue;
            did_anything = true;
            if (op.action == QLatin1String("move")) {
                const std::lock_guard<std::mutex> lock(state_lock_);
                completed_moves_.append(op);
            }
        } catch (const std::exception &e) {
            print_drop_failure(op.src, QString::fromLocal8Bit(e.what()));
        }
    }
    Q_EMIT finished(did_anything);
    const std::lock_guard<std::mutex> lock(state_lock_);
}
