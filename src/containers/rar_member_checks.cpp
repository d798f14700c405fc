/*
 * Walks the headers of a RAR4 or RAR5 archive, collects the checksums recorded for each member,
 * and later holds unpacked data against them. RarMemberChecks::read picks a parser by signature;
 * the parser checks a header's own CRC before using its fields, appends a record for a file
 * header, then seeks over the packed data to the next one. A failure ends the walk but keeps the
 * records already found. A caller picks the record for an entry by index through usable() and
 * gives it to a RarDataCheck, which must be fed all the data through update() before matches() is
 * asked.
 */
#include "rar_member_checks.h"

#include "blake2sp.h"

#include <QBuffer>
#include <QFile>

#include <zlib.h>

namespace {

constexpr qint64 kMaxHeader = 2 * 1024 * 1024;  // RAR5 caps a header at 2 MB; RAR4's fit in 64 KiB
// The lengths are spelled out because both signatures end in a zero byte, which a length measured
// from the string would drop.
const QByteArray kRar4Signature("Rar!\x1a\x07\x00", 7);
const QByteArray kRar5Signature("Rar!\x1a\x07\x01\x00", 8);

// Continues a running CRC, so pieces fed in order give the CRC of the whole. zlib takes the length
// as a uInt, hence steps of at most 1 GiB: a 2.5 GiB buffer takes three calls.
uLong crc32_update(uLong crc, const char *data, qsizetype size)
{
    while (size > 0) {
        const uInt step = uInt(qMin<qsizetype>(size, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data), step);
        data += step;
        size -= step;
    }
    return crc;
}

std::uint32_t crc32_of(const char *data, qsizetype size)
{
    return std::uint32_t(crc32_update(crc32(0L, Z_NULL, 0), data, size));
}

// Bounded little-endian reads over one header.
class Cursor {
public:
    Cursor(const QByteArray &bytes, qsizetype pos = 0) : b_(bytes), pos_(pos) { }
    bool ok() const { return ok_; }
    qsizetype pos() const { return pos_; }
    void seek(qsizetype pos)
    {
        if (pos < 0 || pos > b_.size())
            ok_ = false;
        else
            pos_ = pos;
    }
    quint64 le(int bytes)
    {
        if (!ok_ || b_.size() - pos_ < bytes) {
            ok_ = false;
            return 0;
        }
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= quint64(quint8(b_[pos_ + i])) << (8 * i);
        pos_ += bytes;
        return v;
    }
    // RAR5 variable-length integer: 7 bits a byte, low first, at most 10 bytes.
    quint64 vint()
    {
        quint64 v = 0;
        // Each byte adds seven bits and a clear top bit ends the number: AC 02 gives 0x2C + (2 <<
        // 7) = 300. Running out of bytes, or ten bytes without an end, makes the cursor fail.
        for (int shift = 0; ok_ && shift < 70; shift += 7) {
            if (pos_ >= b_.size())
                break;
            const quint8 c = quint8(b_[pos_++]);
            v |= quint64(c & 0x7F) << shift;
            if (!(c & 0x80))
                return v;
        }
        ok_ = false;
        return 0;
    }
    void skip(quint64 n)
    {
        if (!ok_ || quint64(b_.size() - pos_) < n)
            ok_ = false;
        else
            pos_ += qsizetype(n);
    }

private:
    // Held by reference: the array must outlive the cursor.
    const QByteArray &b_;
    qsizetype pos_;
    // Once false it stays false and further reads return 0, so callers can read a run of fields
    // and test ok() once at the end.
    bool ok_ = true;
};

// Reads exactly `n` bytes at the device's position.
bool read_exact(QIODevice &d, qint64 n, QByteArray *out)
{
    // Bounds the allocation, as `n` comes from a size field in the archive.
    if (n < 0 || n > kMaxHeader)
        return false;
    *out = d.read(n);
    return out->size() == n;
}

bool skip_data(QIODevice &d, quint64 n)
{
    // Both tests come before the signed addition, so that neither the conversion nor the sum can
    // overflow.
    if (n > quint64(INT64_MAX) || d.pos() > INT64_MAX - qint64(n))
        return false;
    const qint64 target = d.pos() + qint64(n);
    // A seek beyond the end can succeed on a file, so the target is compared with the size. A
    // member whose data is cut short therefore ends the walk, though its record is already in the
    // list.
    if (d.isSequential() || target > d.size())
        return false;
    return d.seek(target);
}

// Each block starts with seven common bytes: CRC (2), type (1), flags (2) and header size (2). The
// size counts those seven, so a value of 32 means 25 more bytes to read.
void read_rar4(QIODevice &d, QList<RarMemberCheck> &out)
{
    for (;;) {
        QByteArray base;
        if (!read_exact(d, 7, &base))
            return;
        Cursor c(base);
        const quint16 head_crc = quint16(c.le(2));
        const quint8 type = quint8(c.le(1));
        const quint16 flags = quint16(c.le(2));
        const quint16 head_size = quint16(c.le(2));
        if (head_size < 7)
            return;
        QByteArray rest;
        if (!read_exact(d, head_size - 7, &rest))
            return;
        const QByteArray header = base + rest;
        // The stored value is the low half of a CRC32 over everything after the CRC field itself.
        if (quint16(crc32_of(header.constData() + 2, header.size() - 2) & 0xFFFF) != head_crc)
            return;
        Cursor h(header, 7);
        quint64 data_size = 0;
        if (type == 0x73) {  // main header
            if (flags & 0x0080)  // the headers that follow are encrypted
                return;
        } else if (type == 0x7B) {  // end of archive
            return;
        }
        if (type == 0x74 || type == 0x7A) {  // file and service headers carry their data size
            const quint32 pack = quint32(h.le(4));
            const quint32 unpacked = quint32(h.le(4));
            const quint8 host_os = quint8(h.le(1));
            const quint32 crc = quint32(h.le(4));
            h.le(4);  // time
            h.le(1);  // version
            h.le(1);  // method
            h.le(2);  // name size
            const quint32 attributes = quint32(h.le(4));
            quint64 high_pack = 0, high_unpacked = 0;
            // Large members keep the upper 32 bits of both sizes in two extra fields: a low part
            // of 0x10 with a high part of 1 gives 0x100000010.
            if (flags & 0x0100) {
                high_pack = h.le(4);
                high_unpacked = h.le(4);
            }
            if (!h.ok())
                return;
            data_size = quint64(pack) | high_pack << 32;
            if (type == 0x74) {
                // A record is added even when it can check nothing; leaving one out would shift
                // the index of every later member.
                RarMemberCheck m;
                m.size = qint64(quint64(unpacked) | high_unpacked << 32);
                m.is_dir = (flags & 0x00E0) == 0x00E0;
                const bool split = flags & 0x0003;
                const bool encrypted = flags & 0x0004;
                // Host 3 is Unix, where the attributes hold the file mode, and 0xA000 in its type
                // bits marks a symbolic link.
                const bool unix_link = host_os == 3 && (attributes & 0xF000) == 0xA000;
                if (!m.is_dir && !split && !encrypted && !unix_link) {
                    m.has_crc32 = true;
                    m.crc32 = crc;
                }
                out.append(m);
            }
        } else if (flags & 0x8000) {
            data_size = h.le(4);
            if (!h.ok())
                return;
        }
        if (!skip_data(d, data_size))
            return;
    }
}

void read_rar5(QIODevice &d, QList<RarMemberCheck> &out)
{
    for (;;) {
        // CRC32 (4 bytes) and the header size (a vint of at most 3 bytes for 2 MB).
        const qint64 start = d.pos();
        // Peeking leaves the position at the CRC, so the whole header can be read in one piece
        // below once its length is known. Fourteen bytes cover the CRC and the longest vint.
        QByteArray lead = d.peek(4 + 10);
        Cursor c(lead);
        const std::uint32_t head_crc = std::uint32_t(c.le(4));
        const quint64 head_size = c.vint();
        if (!c.ok() || head_size == 0 || head_size > quint64(kMaxHeader))
            return;
        // The header size counts from after its own field. With size bytes 9A 01 (154) the field
        // takes 2 bytes and the full header 4 + 2 + 154 = 160.
        const qsizetype size_field = c.pos() - 4;
        QByteArray header;
        if (!read_exact(d, 4 + size_field + qint64(head_size), &header))
            return;
        if (crc32_of(header.constData() + 4, header.size() - 4) != head_crc)
            return;
        Cursor h(header, c.pos());
        const quint64 type = h.vint();
        const quint64 flags = h.vint();
        const quint64 extra_size = (flags & 0x1) ? h.vint() : 0;
        const quint64 data_size = (flags & 0x2) ? h.vint() : 0;
        if (!h.ok() || extra_size > head_size)
            return;
        // The extra area is the tail of the header: 36 extra bytes in a header of 160 start at
        // 124. The test above keeps this from going negative.
        const qsizetype extra_start = header.size() - qsizetype(extra_size);
        if (type == 4 || type == 5)  // encrypted headers follow, or the end of the archive
            return;
        if (type == 2) {
            const quint64 file_flags = h.vint();
            const quint64 unpacked = h.vint();
            h.vint();  // attributes
            if (file_flags & 0x2)
                h.le(4);  // modification time
            bool has_crc = false;
            std::uint32_t crc = 0;
            if (file_flags & 0x4) {
                has_crc = true;
                crc = std::uint32_t(h.le(4));
            }
            // The fixed fields may not run into the extra area, whose bytes would otherwise be
            // read twice with different meanings.
            if (!h.ok() || h.pos() > extra_start)
                return;
            RarMemberCheck m;
            m.is_dir = file_flags & 0x1;
            // A huge size is clamped because a plain cast would make it negative, and -1 stands
            // for "not recorded".
            m.size = (file_flags & 0x8) ? -1 : qint64(qMin<quint64>(unpacked, quint64(INT64_MAX)));
            bool usable = !m.is_dir && !(flags & 0x18);  // 0x08, 0x10: split over volumes
            bool has_hash = false;
            std::array<std::uint8_t, 32> hash{};
            Cursor x(header, extra_start);
            while (x.ok() && x.pos() < header.size()) {
                const quint64 record_size = x.vint();
                const qsizetype record_start = x.pos();
                // A record's size counts from its type field onwards and has to fit in what is
                // left of the header.
                if (!x.ok() || record_size == 0 || record_size > quint64(header.size() - record_start))
                    return;
                const quint64 record_type = x.vint();
                if (record_type == 0x01 || record_type == 0x05) {  // encryption, link
                    // The hash kind is read only for a type 2 record, and kind 0 needs 32 bytes
                    // left inside that record. A record size of 34 just fits: one byte of type,
                    // one of kind, 32 of hash.
                    usable = false;
                } else if (record_type == 0x02 && x.vint() == 0 && x.ok()
                           && record_start + qsizetype(record_size) - x.pos() >= 32) {  // BLAKE2sp
                    for (auto &byte : hash)
                        byte = std::uint8_t(x.le(1));
                    has_hash = true;
                }
                // Moves to the record's end however much of it was read, which also passes over
                // unknown types.
                x.seek(record_start + qsizetype(record_size));
            }
            if (!x.ok())
                return;
            if (usable) {
                m.has_crc32 = has_crc;
                m.crc32 = crc;
                m.has_blake2sp = has_hash;
                m.blake2sp = hash;
            }
            out.append(m);
        }
        if (!skip_data(d, data_size))
            return;
        if (d.pos() <= start)
            return;
    }
}

}  // namespace

QList<RarMemberCheck> RarMemberChecks::read(QIODevice &device)
{
    QList<RarMemberCheck> out;
    // Peeked, so a device that holds no RAR archive keeps its position. The signatures differ in
    // their seventh byte, and each branch consumes exactly its own length.
    const QByteArray head = device.peek(8);
    if (head.startsWith(kRar5Signature)) {
        device.read(8);
        read_rar5(device, out);
    } else if (head.startsWith(kRar4Signature)) {
        device.read(7);
        read_rar4(device, out);
    }
    return out;
}

QList<RarMemberCheck> RarMemberChecks::read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return read(file);
}

QList<RarMemberCheck> RarMemberChecks::read_memory(const QByteArray &data)
{
    QByteArray copy = data;  // shares the bytes; QBuffer wants a non-const array
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return read(buffer);
}

// The result points into `checks` and is valid only while that list lives unchanged. Sizes must be
// known on both sides and equal, or unknown on both: an entry of 500 bytes against a record of -1
// gives null.
const RarMemberCheck *RarMemberChecks::usable(const QList<RarMemberCheck> &checks, int index, bool regular_file,
                                              qint64 entry_size, bool entry_size_known)
{
    if (index < 0 || index >= checks.size() || !regular_file)
        return nullptr;
    const RarMemberCheck &c = checks[index];
    if (!c.checkable() || c.is_dir)
        return nullptr;
    // A record that does not describe this entry (the lists fell out of step) checks nothing.
    if (entry_size_known != (c.size >= 0) || (entry_size_known && entry_size != c.size))
        return nullptr;
    return &c;
}

RarDataCheck::RarDataCheck(const RarMemberCheck &expected) : expected_(expected), crc_(crc32(0L, Z_NULL, 0))
{
    if (expected_.has_blake2sp)
        blake_ = std::make_unique<Blake2sp>();
}

// Defined here because destroying the unique_ptr needs the complete Blake2sp type, which the
// header only declares.
RarDataCheck::~RarDataCheck() = default;

void RarDataCheck::update(const char *data, qsizetype size)
{
    if (size <= 0)
        return;
    if (expected_.has_crc32)
        crc_ = crc32_update(crc_, data, size);
    if (blake_)
        blake_->update(reinterpret_cast<const std::uint8_t *>(data), std::size_t(size));
}

// A record holding neither value matches any data, so checkable() has to be asked beforehand. The
// hash result is kept in blake_matches_, which lets later calls answer after the hasher is gone.
bool RarDataCheck::matches()
{
    if (expected_.has_crc32 && std::uint32_t(crc_) != expected_.crc32)
        return false;
    if (blake_) {
        blake_matches_ = blake_->final() == expected_.blake2sp;
        blake_.reset();  // the digest is final; what is fed afterwards is not hashed
    }
    return blake_matches_;
}

bool RarDataCheck::matches(const RarMemberCheck &expected, const QByteArray &data)
{
    RarDataCheck check(expected);
    check.update(data.constData(), data.size());
    return check.matches();
}
