#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Small file helpers shared by the container tests.

inline QString fixture(const QString &name) { return QStringLiteral(VARNOCK_FIXTURES_DIR "/") + name; }

inline QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
