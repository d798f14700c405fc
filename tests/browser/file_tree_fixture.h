#pragma once

// Small helpers for tests that build real folders and check them afterwards.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace fixture {

inline bool write_file(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool lexists(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Every entry below `root`, relative and sorted, folders marked with a trailing "/" and links
// with "@"; links are not followed.
inline QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink())
            entry += QLatin1Char('@');
        else if (info.isDir())
            entry += QLatin1Char('/');
        entries.append(entry);
    }
    entries.sort();
    return entries;
}

// Names left behind by an unfinished operation (temporaries beside a destination).
inline QStringList leftovers(const QString &root)
{
    QStringList found;
    for (const QString &entry : tree(root))
        if (QFileInfo(entry).fileName().startsWith(QLatin1String(".varnock-")))
            found.append(entry);
    return found;
}

}  // namespace fixture
