#pragma once

#include <QByteArray>

#include <cstdint>

// The program's own RAR member library, built on libarchive: open an archive (a path or a
// buffer in memory), read one header after another, and test (decompress, handing the data to a
// callback) or skip the member whose header was read last, then close. A tested member's data is
// checked against the CRC32 or BLAKE2sp hash its header records, also where libarchive does not.
// Result codes and record fields carry the values the RAR member cache relies on.
namespace unrar_layer {

using LPARAM = std::intptr_t;
using UNRARCALLBACK = int (*)(unsigned int msg, LPARAM user_data, LPARAM p1, LPARAM p2);
using ArchiveHandle = void *;

// Results.
constexpr int ERAR_SUCCESS = 0;
constexpr int ERAR_END_ARCHIVE = 10;
constexpr int ERAR_NO_MEMORY = 11;
constexpr int ERAR_BAD_DATA = 12;
constexpr int ERAR_BAD_ARCHIVE = 13;
constexpr int ERAR_EOPEN = 15;
constexpr int ERAR_MISSING_PASSWORD = 22;
constexpr int ERAR_BAD_PASSWORD = 24;  // encrypted data: no password is ever supplied
constexpr int ERAR_ABORTED = 25;  // the callback refused the data

constexpr unsigned int RAR_OM_EXTRACT = 1;
constexpr int RAR_SKIP = 0;
constexpr int RAR_TEST = 1;
constexpr unsigned int UCM_PROCESSDATA = 1;

// Header flag: the member is a directory.
constexpr unsigned int RHDF_DIRECTORY = 0x20;
constexpr unsigned int RHDF_ENCRYPTED = 0x04;

struct RAROpenArchiveDataEx {
    const wchar_t *ArcNameW = nullptr;  // the archive's path; or
    const QByteArray *ArcData = nullptr;  // the whole archive in memory (kept alive by the caller)
    unsigned int OpenMode = 0;
    unsigned int OpenResult = 0;  // set by the open: 0 when opened
};

struct RARHeaderDataEx {
    wchar_t FileNameW[1024] = {};  // the member's name, zero-terminated
    unsigned int Flags = 0;
    unsigned int UnpSize = 0;  // recorded uncompressed size, low and high 32 bits
    unsigned int UnpSizeHigh = 0;
};

ArchiveHandle RAROpenArchiveEx(RAROpenArchiveDataEx *data);
void RARSetCallback(ArchiveHandle handle, UNRARCALLBACK callback, LPARAM user_data);
int RARReadHeaderEx(ArchiveHandle handle, RARHeaderDataEx *header);
int RARProcessFile(ArchiveHandle handle, int operation, char *dest_path, char *dest_name);
int RARCloseArchive(ArchiveHandle handle);

// Archives opened and not yet closed, in the whole process (tests, diagnostics).
int open_archive_count();

}  // namespace unrar_layer
