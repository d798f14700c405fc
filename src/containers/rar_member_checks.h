#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class Blake2sp;
class QIODevice;

// What a RAR archive records for checking one member's unpacked data: its CRC32 (RAR4 and most
// RAR5 members) and/or a BLAKE2sp hash (RAR5 members archived with it). A member whose record
// cannot be used (encrypted, split over volumes, a link, a directory) carries neither.
struct RarMemberCheck {
    qint64 size = -1;  // recorded unpacked size; -1 when the archive does not record it
    bool is_dir = false;
    bool has_crc32 = false;
    std::uint32_t crc32 = 0;
    bool has_blake2sp = false;
    std::array<std::uint8_t, 32> blake2sp{};

    bool checkable() const { return has_crc32 || has_blake2sp; }
};

// The check records of a RAR4 or RAR5 archive, one per file header in stored order, which is the
// order in which libarchive hands out the entries. Reads only the headers (the data of each
// member is passed over); stops quietly at the first header it cannot follow (damage, encrypted
// headers, an unknown layout), so the list may be shorter than the archive. Empty for anything
// that is not a RAR archive.
class RarMemberChecks {
public:
    static QList<RarMemberCheck> read_file(const QString &path);
    static QList<RarMemberCheck> read_memory(const QByteArray &data);
    static QList<RarMemberCheck> read(QIODevice &device);

    // The record to check an entry against, when it may be used: the entry is a regular file
    // and its recorded size agrees with the header's. Null otherwise.
    static const RarMemberCheck *usable(const QList<RarMemberCheck> &checks, int index, bool regular_file,
                                        qint64 entry_size, bool entry_size_known);
};

// Checks data fed in pieces against a record.
class RarDataCheck {
public:
    explicit RarDataCheck(const RarMemberCheck &expected);
    ~RarDataCheck();
    RarDataCheck(const RarDataCheck &) = delete;
    RarDataCheck &operator=(const RarDataCheck &) = delete;

    void update(const char *data, qsizetype size);
    // Whether everything fed matches every value the record holds. The BLAKE2sp digest is taken
    // at the first call: feed everything before asking.
    bool matches();

    static bool matches(const RarMemberCheck &expected, const QByteArray &data);

private:
    RarMemberCheck expected_;
    unsigned long crc_;
    std::unique_ptr<Blake2sp> blake_;
    bool blake_matches_ = true;
};
