#pragma once

#include "containers/archive_reader.h"
#include "containers/page_node.h"
#include "core/language.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Lets page lists travel through queued signals.
Q_DECLARE_METATYPE(PageNode)

// Catalogues one archive or PDF on a scan thread of its own and hands back the whole page list.
// It never touches the window: it gets everything when made and answers through its signals.
class ArchiveLoadWorker : public QObject {
    Q_OBJECT
public:
    ArchiveLoadWorker(const QString &archive_path, const QSet<QString> &valid_extensions,
                      int solid_mem_limit_mb = 1000);

    // Any thread: a running scan ends at its next look at the flag (entering an archive level,
    // between members, between read-ahead reads, before emitting) and emits nothing.
    void stop();
    bool is_running() const { return _is_running.load(); }
    // Receiver's thread, first thing in a queued slot of `finished` or `error_occurred` (never a
    // direct one: the signal is emitted under the same lock): makes what the
    // scan thread wrote before emitting visible here. Qt's queued delivery orders it too, but
    // inside a library the thread checker cannot see into; this lock it can see.
    void take_over() const;

    const QString archive_path;
    const QSet<QString> valid_extensions;
    const qint64 solid_mem_limit_bytes;
    qint64 current_mem_used = 0;
    int extracted_pages_count = 0;
    int pre_extract_page_limit = 30;

    // The language the scan tells why a file cannot be opened in.
    Language language = Language::english;
    // Readers this scan may use; taken from the start-up probe when made, tests switch them.
    bool seven_zip_reader = true;
    bool pdf_reader = true;
    // The external 7z tool's listing (member paths with a viewable extension, "/" separated);
    // none: the tool is missing.
    std::function<QStringList(const QString &, const QSet<QString> &)> tool_lister;
    // A PDF's page count (-1 or 0: no pages), under the lock every PDF library call of the
    // program takes; the window hands in its renderer's. Unset: a document opened here, under
    // a lock of this class.
    std::function<int(const QString &)> pdf_page_counter;
    // Scan thread, after each member read ahead (lets tests act in the middle of a scan).
    std::function<void(const PageNode &)> read_ahead_observer;
    // Scan thread, after each member read ahead: where the bytes go once the list has been
    // handed over with `listed` (the Book's read-ahead store).
    std::function<void(const PageNode &)> read_ahead_sink;
    // Scan thread: reads a member for the read-ahead through a reader the book shares (the one
    // pass over a solid 7z that its pages are read from too); nullopt: read it here. Arguments:
    // the archive's path, the member's index and name, the size cap.
    std::function<std::optional<Result<QByteArray>>(const QString &, int, const QString &, qint64)>
        shared_member_reader;

    // How many page members the read-ahead counts for a RAR file and for any other.
    static constexpr int kRarReadAheadPages = 2;
    static constexpr int kReadAheadPages = 30;
    // Most threads (the scan's own included) that read a random-access archive ahead at once.
    static constexpr int kReadAheadThreads = 4;

public Q_SLOTS:
    // Scan thread: catalogues `archive_path` and emits `finished` or `error_occurred`.
    void run();

Q_SIGNALS:
    // The book's page list in reading order, before any member is read ahead: the book can open
    // at once while the read-ahead goes on. Emitted once, before `finished`, when the catalogue
    // holds any page; a stopped scan emits neither.
    void listed(const PageList &pages);
    // The same list, with the bytes read ahead in its nodes.
    void finished(const PageList &file_entries_map);
    void error_occurred(const QString &message);

private:
    void scan_archive_structure_recursive(const QString &entry_source, const QString &display_name,
                                          PageList &file_entries_map, const QStringList &parent_hierarchy);
    // Lists one archive's members into nodes of `page_kind`; false when it could not be opened.
    bool catalogue_members(const QString &path, PageKind kind, const QStringList &hierarchy,
                           PageList &file_entries_map);
    // Reads the first page members into their nodes' cached bytes, in stored order, within
    // the budget; `path` is the file `reader` has open.
    void read_ahead(ArchiveReader &reader, const QString &path, const QList<std::pair<int, qsizetype>> &candidates,
                    PageList &file_entries_map);
    // An archive listed, its reader kept open for the read-ahead that follows the listing.
    struct PendingReadAhead {
        ArchiveReaderPtr reader;
        QString path;
        QList<std::pair<int, qsizetype>> candidates;  // (member index, node position)
    };
    std::vector<PendingReadAhead> _pending_read_ahead;
    // One member the read-ahead expects to keep, read under the size cap it expects to use.
    struct PlannedRead {
        int member_index = -1;
        qint64 cap = 0;
        std::optional<Result<QByteArray>> bytes;  // unset: not read (stopped, or no reader)
        qsizetype node_pos = -1;
        qint64 recorded_size = 0;  // as the archive records it: what the plan counted on
    };
    // Reads `planned` on this thread through `reader` and on helper threads, each with a
    // reader of its own on `path`; each member read goes to the sink at once, so the pages
    // come to hand as they are read rather than when the last one is.
    void read_members_in_parallel(ArchiveReader &reader, const QString &path, std::vector<PlannedRead> &planned,
                                  const PageList &file_entries_map);
    void append_tool_listing(const QString &path, const QStringList &hierarchy, PageList &file_entries_map);
    void append_pdf_pages(const QString &path, const QStringList &hierarchy, PageList &file_entries_map);

    // What the scan learnt of a file it could not open as a book: whether any reader opened
    // it, the last reader's refusal, and the reason told when no page came of it.
    bool _opened_as_book = false;
    ReadError _open_error = ReadError::none;
    QString _unreadable_reason;

    std::atomic<bool> _is_running{true};
    // Held by the scan's last step (emitting, queued, so nothing runs under it, or not) and by
    // take_over().
    mutable QMutex _emit_lock;
};

// Registers the page list for queued connections; called before the first scan connects.
void register_page_list_metatype();

// Whether `path` is taken for a RAR archive: by its extension, else by its first bytes.
bool looks_like_rar_file(const QString &path);
// The order of a scanned book: the enclosing names and the member joined by "/", natural order.
void sort_scanned_pages(PageList &pages);
