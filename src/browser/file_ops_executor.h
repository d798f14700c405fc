#pragma once

#include "browser/file_ops_plan.h"

#include <QString>

#include <functional>

struct FileOpOutcome {
    bool done = false;  // the item is now at its destination
    QString error;  // why it is not, or what went wrong after it got there (source left over)
};

// Carries out planned copies and moves on the file system, on any thread, without widgets.
//
// Nothing at a destination is ever replaced unless the record asks for an overwrite: a new item is
// first made complete under a temporary name beside the destination and then renamed into place
// by a rename that fails rather than replace. An overwrite swaps the complete new item with the old
// one in one step and only then removes the old one; on any failure the old item stays as it was
// and the temporary is removed. Links are copied as links and never followed.
class FileOpsExecutor {
public:
    FileOpOutcome run(const FileOp &op) const;

    // Called with each source entry once it has been copied; tests use it to change the file
    // system in the middle of an operation.
    std::function<void(const QString &src_entry)> after_entry_copied;
    // False makes it take the steps it falls back on where a file system knows neither the
    // no-replace nor the exchange flag of rename (for tests of those steps).
    bool use_rename_flags = true;
};
