#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Small file helpers shared by the container tests.

inline QString fixture(const QString &name)
{
    return QStringLiteral(VARNOCK_FIXTURES_DIR "/") + name;
}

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

// Repeatable pseudo-random numbers (xorshift32) for damaging copies of real files.
class SeededNoise {
public:
    explicit SeededNoise(quint32 seed) : state_(seed ? seed : 1) { }
    quint32 next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // `bytes` with `changes` bytes overwritten at chosen places.
    QByteArray damaged(QByteArray bytes, int changes)
    {
        for (int c = 0; c < changes && !bytes.isEmpty(); ++c)
            bytes[qsizetype(next() % quint32(bytes.size()))] = char(next());
        return bytes;
    }

private:
    quint32 state_;
};
