/*
 * Walks the folders where volumes are mounted for the side effect of reading them, and reports
 * which could be read to the end.
 */
#include "app/mount_roots.h"

#include <QFile>

#include <filesystem>
#include <system_error>

QStringList default_mount_roots()
{
    return {QStringLiteral("/media"), QStringLiteral("/run/media"), QStringLiteral("/mnt")};
}

QStringList list_mount_roots(const QStringList &roots)
{
    QStringList listed;
    for (const QString &root : roots) {
        // The error_code overloads report a missing root here instead of throwing. A failure
        // midway ends the loop and leaves the root out too.
        std::error_code error;
        std::filesystem::directory_iterator it(QFile::encodeName(root).toStdString(), error);
        while (!error && it != std::filesystem::directory_iterator())
            it.increment(error);
        if (!error)
            listed << root;
    }
    return listed;
}
