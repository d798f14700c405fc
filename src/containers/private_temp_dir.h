#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryDir;

// The process's own temporary folder: made on first use under the system's temporary folder
// with an unguessable name, readable by the owner only, removed with everything in it when the
// process ends normally. Every temporary file and folder of the program lives inside it.
class PrivateTempDir {
public:
    // Path of the folder, or empty when it cannot be made.
    static QString path();
    // A fresh folder inside it with a unique name; removed with its contents when the returned
    // object goes. Null when it cannot be made.
    static std::unique_ptr<QTemporaryDir> make_folder();
    // Writes `bytes` to a new file with a unique name ending in `suffix`; the path, or empty on
    // failure (nothing is left behind then). The caller deletes it.
    static QString write_file(const QByteArray &bytes, const QString &suffix);
};
