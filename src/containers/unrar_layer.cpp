#include "unrar_layer.h"

#include "archive_reader.h"
#include "rar_member_checks.h"

#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

namespace unrar_layer {

namespace {

struct Handle {
    Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (a)
            archive_read_free(a);
    }

    archive *a = nullptr;
    QByteArray data;  // shares the caller's buffer, so it stays alive while open
    UNRARCALLBACK callback = nullptr;
    LPARAM user_data = 0;
    bool header_read = false;  // a header was read and its member not yet processed
    bool encrypted = false;  // of that member
    qint64 recorded_size = -1;  // of that member; -1 when the archive does not say
    bool failed = false;  // the stream cannot be read any further
    bool at_end = false;
    // What the headers record for checking each member's data (libarchive checks none of a
    // stored member's), and the record of the member whose header was read last.
    QList<RarMemberCheck> checks;
    int headers_read = 0;
    std::optional<RarMemberCheck> check;
};

std::atomic<int> open_handles{0};

bool mentions_encryption(const char *msg)
{
    return msg && ::mentions_encryption(QString::fromUtf8(msg));
}

int error_code(archive *a)
{
    if (archive_errno(a) == ENOMEM)
        return ERAR_NO_MEMORY;
    if (mentions_encryption(archive_error_string(a)))
        return ERAR_MISSING_PASSWORD;
    return ERAR_BAD_DATA;
}

}  // namespace

ArchiveHandle RAROpenArchiveEx(RAROpenArchiveDataEx *data)
{
    if (!data)
        return nullptr;
    data->OpenResult = ERAR_EOPEN;
    if (data->OpenMode != RAR_OM_EXTRACT || (!data->ArcNameW && !data->ArcData))
        return nullptr;
    auto h = std::make_unique<Handle>();  // freed, archive and all, if anything below throws
    h->a = archive_read_new();
    archive_read_support_format_rar(h->a);
    archive_read_support_format_rar5(h->a);
    int rc;
    if (data->ArcData) {
        h->data = *data->ArcData;
        rc = archive_read_open_memory(h->a, h->data.constData(), size_t(h->data.size()));
        h->checks = RarMemberChecks::read_memory(h->data);
    } else {
        const QString name = QString::fromWCharArray(data->ArcNameW);
        const QByteArray path = QFile::encodeName(name);
        rc = archive_read_open_filename(h->a, path.constData(), 64 * 1024);
        if (rc == ARCHIVE_OK)
            h->checks = RarMemberChecks::read_file(name);
    }
    if (rc != ARCHIVE_OK) {
        data->OpenResult = mentions_encryption(archive_error_string(h->a)) ? ERAR_MISSING_PASSWORD : ERAR_BAD_ARCHIVE;
        return nullptr;
    }
    data->OpenResult = ERAR_SUCCESS;
    open_handles.fetch_add(1);
    return h.release();
}

void RARSetCallback(ArchiveHandle handle, UNRARCALLBACK callback, LPARAM user_data)
{
    if (auto *h = static_cast<Handle *>(handle)) {
        h->callback = callback;
        h->user_data = user_data;
    }
}

int RARReadHeaderEx(ArchiveHandle handle, RARHeaderDataEx *header)
{
    auto *h = static_cast<Handle *>(handle);
    if (!h || !header)
        return ERAR_BAD_DATA;
    if (h->failed)
        return ERAR_BAD_ARCHIVE;
    *header = RARHeaderDataEx{};
    if (h->at_end)
        return ERAR_END_ARCHIVE;
    archive_entry *e = nullptr;
    // libarchive ends the process when a name cannot be converted while errno says ENOMEM, and a
    // failed allocation earlier (a dictionary size from a hostile header) leaves it so.
    errno = 0;
    const int rc = archive_read_next_header(h->a, &e);  // passes over unread data of the last member
    h->header_read = false;
    h->check.reset();
    if (rc == ARCHIVE_EOF) {
        h->at_end = true;
        return ERAR_END_ARCHIVE;
    }
    if (rc < ARCHIVE_WARN) {
        h->failed = true;
        return mentions_encryption(archive_error_string(h->a)) ? ERAR_MISSING_PASSWORD : ERAR_BAD_ARCHIVE;
    }
    QString name;
    errno = 0;
    if (const char *u = archive_entry_pathname_utf8(e))
        name = QString::fromUtf8(u);
    else if (const char *raw = archive_entry_pathname(e))
        name = QString::fromLocal8Bit(raw);
    const qsizetype n = qMin<qsizetype>(name.size(), 1023);
    name.truncate(n);
    const qsizetype written = name.toWCharArray(header->FileNameW);
    header->FileNameW[qMin<qsizetype>(written, 1023)] = 0;
    const quint64 size = archive_entry_size_is_set(e) ? quint64(archive_entry_size(e)) : 0;
    header->UnpSize = unsigned(size & 0xFFFFFFFFu);
    header->UnpSizeHigh = unsigned(size >> 32);
    h->encrypted = archive_entry_is_data_encrypted(e) != 0;
    h->recorded_size = archive_entry_size_is_set(e) ? qint64(size) : -1;
    if (archive_entry_filetype(e) == AE_IFDIR)
        header->Flags |= RHDF_DIRECTORY;
    if (h->encrypted)
        header->Flags |= RHDF_ENCRYPTED;
    const int index = h->headers_read++;
    if (const RarMemberCheck *c = RarMemberChecks::usable(h->checks, index, archive_entry_filetype(e) == AE_IFREG,
                                                          qint64(size), archive_entry_size_is_set(e)))
        h->check = *c;
    h->header_read = true;
    return ERAR_SUCCESS;
}

int RARProcessFile(ArchiveHandle handle, int operation, char *, char *)
{
    auto *h = static_cast<Handle *>(handle);
    if (!h || !h->header_read)
        return ERAR_BAD_DATA;
    h->header_read = false;
    if (operation == RAR_SKIP)
        return ERAR_SUCCESS;  // the next header read passes over the data
    if (operation != RAR_TEST)
        return ERAR_BAD_DATA;  // this library writes no files
    if (h->encrypted)
        return ERAR_BAD_PASSWORD;
    qint64 delivered = 0;
    std::optional<RarDataCheck> check;
    if (h->check)
        check.emplace(*h->check);
    for (;;) {
        const void *block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int rc = archive_read_data_block(h->a, &block, &size, &offset);
        if (rc == ARCHIVE_EOF) {
            // A cut-off archive can end a member early without an error of its own.
            if (h->recorded_size >= 0 && delivered != h->recorded_size) {
                h->failed = true;
                return ERAR_BAD_DATA;
            }
            // The data does not match its recorded checksum: damaged bytes are no member.
            if (check && !check->matches())
                return ERAR_BAD_DATA;
            return ERAR_SUCCESS;
        }
        if (rc < ARCHIVE_WARN) {
            if (rc == ARCHIVE_FATAL)
                h->failed = true;
            return error_code(h->a);
        }
        delivered += qint64(size);
        if (check)
            check->update(static_cast<const char *>(block), qsizetype(size));
        if (size > 0 && h->callback && h->callback(UCM_PROCESSDATA, h->user_data, LPARAM(block), LPARAM(size)) == -1)
            return ERAR_ABORTED;
    }
}

int RARCloseArchive(ArchiveHandle handle)
{
    auto *h = static_cast<Handle *>(handle);
    if (!h)
        return ERAR_BAD_ARCHIVE;
    delete h;
    open_handles.fetch_sub(1);
    return ERAR_SUCCESS;
}

int open_archive_count()
{
    return open_handles.load();
}

}  // namespace unrar_layer
