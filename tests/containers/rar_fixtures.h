#pragma once

#include "containers/blake2sp.h"

#include <QByteArray>
#include <QList>

#include <zlib.h>

// Small RAR archives with stored (uncompressed) members, written the way RAR lays them out, for
// the faults that need a layout no fixture has (a hash record, two members of one name).
namespace rar_fixtures {

inline quint32 crc32_of(const QByteArray &b)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(b.constData()), uInt(b.size())));
}

inline QByteArray le32(quint32 v)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char(v >> (8 * i));
    return out;
}

inline QByteArray vint(quint64 v)
{
    QByteArray out;
    do {
        out.append(char((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
        v >>= 7;
    } while (v);
    return out;
}

struct Member {
    QByteArray name;
    QByteArray data;
    bool crc32 = true;  // record the data's CRC32
    bool blake2sp = false;  // record a BLAKE2sp hash of the data
    bool directory = false;  // a directory record (give it no data and no CRC32)
};

// `data_area`: record a data area even when `data` is empty (readers expect one in every file
// header, a directory's too).
inline QByteArray rar5_block(quint64 type, quint64 flags, const QByteArray &fields, const QByteArray &extra = {},
                             const QByteArray &data = {}, bool data_area = false)
{
    data_area = data_area || !data.isEmpty();
    QByteArray body = vint(type) + vint(flags | (extra.isEmpty() ? 0 : 0x1) | (data_area ? 0x2 : 0));
    if (!extra.isEmpty())
        body += vint(quint64(extra.size()));
    if (data_area)
        body += vint(quint64(data.size()));
    body += fields + extra;
    const QByteArray sized = vint(quint64(body.size())) + body;
    return le32(crc32_of(sized)) + sized + data;
}

// The signature and main header of a RAR5 archive (no archive flags).
inline QByteArray rar5_start()
{
    return QByteArray("Rar!\x1a\x07\x01\x00", 8) + rar5_block(1, 0, vint(0));
}

// One stored member (or directory): its file header and its data.
inline QByteArray rar5_stored_member(const Member &m)
{
    const quint64 flags = (m.crc32 ? 0x4 : 0) | (m.directory ? 0x1 : 0);
    QByteArray fields = vint(flags) + vint(quint64(m.data.size())) + vint(m.directory ? 0x10 : 0x20);
    if (m.crc32)
        fields += le32(crc32_of(m.data));
    fields += vint(0) + vint(0) + vint(quint64(m.name.size())) + m.name;  // stored, Windows host
    QByteArray extra;
    if (m.blake2sp) {
        const auto digest = Blake2sp::digest(m.data);
        const QByteArray record = vint(0x02) + vint(0) + QByteArray(reinterpret_cast<const char *>(digest.data()), 32);
        extra = vint(quint64(record.size())) + record;
    }
    return rar5_block(2, 0, fields, extra, m.data, m.directory);
}

inline QByteArray rar5_end()
{
    return rar5_block(5, 0, vint(0));
}

// A RAR5 archive of stored members.
inline QByteArray stored_rar5(const QList<Member> &members)
{
    QByteArray out = rar5_start();
    for (const Member &m : members)
        out += rar5_stored_member(m);
    return out + rar5_end();
}

// The offset of `data`'s first byte in `archive` (the data of a stored member).
inline qsizetype data_offset(const QByteArray &archive, const QByteArray &data, qsizetype from = 0)
{
    return archive.indexOf(data, from);
}

}  // namespace rar_fixtures
