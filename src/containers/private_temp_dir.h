#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;

// The process's own temporary folder: made on first use under the system's temporary folder
// with an unguessable name, readable by the owner only, removed with everything in it when the
// process ends normally. Every temporary file and folder of the program lives inside it.
//
// The name carries the owner's process id ("varnock-<pid>-XXXXXX"), and the owner holds a lock
// on the file kOwnerLockName inside it for as long as it runs, so that the folder of a process
// ended by a signal can be told apart and removed by the next start.
class PrivateTempDir {
public:
    static constexpr const char *kOwnerLockName = ".owner.lock";

    // Path of the folder, or empty when it cannot be made.
    static QString path();
    // A fresh folder inside it with a unique name; removed with its contents when the returned
    // object goes. Null when it cannot be made.
    static std::unique_ptr<QTemporaryDir> make_folder();
    // Writes `bytes` to a new file with a unique name ending in `suffix`; the path, or empty on
    // failure (nothing is left behind then). The caller deletes it.
    static QString write_file(const QByteArray &bytes, const QString &suffix);

    // At start: removes the folders of this program's naming in `base` (the system's temporary
    // folder when empty) whose owner no longer runs: its lock file is free, or, without one, no
    // process has its id. Only real folders of the current user are touched, never links or
    // anything else. Returns how many were removed.
    static int remove_abandoned(const QString &base = {});
};
