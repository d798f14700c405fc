#pragma once

#include "archive_reader.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

// The external `7z` program, the last resort for 7z and ZIP archives, and the guard that keeps
// extracted members inside their folder. Free functions; no state between calls; each run of
// the tool blocks the calling thread.

// The tool: the first "7z" on the search path (absolute folders only, never the current folder)
// that the process may execute and that is not a folder, else "7z" in the program folder.
QString find_7z_exe();

// Member paths of the archive whose extension is in `valid_extensions` (as parse_7z_listing
// keeps them, in the tool's order); empty when the tool is missing, fails or runs past `timeout_ms`.
QStringList list_files_with_7z_exe(const QString &archive_path, const QSet<QString> &valid_extensions,
                                   int timeout_ms = 10000);

// The member's bytes written by the tool to its standard output; empty when the tool is missing,
// ends with a fatal status, runs past `timeout_ms` or writes more than `size_cap` bytes, and when
// the bytes cannot be told to be this one member's (no member has exactly this name, or what
// came out is not as long as the tool's listing says).
inline constexpr int kToolExtractTimeoutMs = 15000;
QByteArray extract_file_with_7z_exe(const QString &archive_path, const QString &internal_path,
                                    int timeout_ms = kToolExtractTimeoutMs, qint64 size_cap = kDefaultMemberSizeCap);

// Where `internal_path` belongs inside `base_dir` (both resolved: absolute, links followed,
// "." and ".." folded). Fails with `damaged` and "Unsafe archive entry path detected: ..."
// when the result would lie outside `base_dir`.
Result<QString> safe_join_extract_path(const QString &base_dir, const QString &internal_path);

// One member as the tool's "-slt" listing shows it; size -1 when not shown.
struct ToolListedEntry {
    QString path;
    bool is_folder = false;
    qint64 size = -1;
};
QList<ToolListedEntry> parse_7z_entries(const QByteArray &output);

// The tool's listing parsed: what list_files_with_7z_exe returns for this standard output. Names
// are kept as the tool shows them (a "\" in a name is part of it, and the tool finds the member
// by it); names that are not UTF-8 and repeats of a name are left out, since the tool could not
// extract them as one member of their own.
QStringList parse_7z_listing(const QByteArray &output, const QSet<QString> &valid_extensions);

// Extension of a member name as the tool listing tests it: from the last "." of the last
// component, lower-cased, when some character other than "." stands before it; else empty.
QString tool_member_extension(const QString &name);
