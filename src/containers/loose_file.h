#pragma once

#include "containers/archive_reader.h"
#include "core/language.h"

#include <QByteArray>
#include <QString>

// Files on disk read as pages or books. Only regular files are ever opened: a FIFO, a socket or
// a device (also behind a link, /dev/zero for one) would block the reading thread or never end.

// True when `path` names a regular file once links are followed.
bool is_regular_file(const QString &path);

// The whole of the regular file at `path`. not_found when it is missing or not a regular file
// (nothing is opened then); too_large when it holds more than `cap` bytes, found by its size or
// while reading, so a file that grows under the read is stopped at the cap; io on a read error.
// Never blocks on a FIFO, also one put in the file's place between the test and the opening.
Result<QByteArray> read_loose_file(const QString &path, qint64 cap = kDefaultMemberSizeCap);

// Why the file at `path` cannot be opened as a book, in a few words of `language` ("permission
// denied", "a named pipe (FIFO), not a file"); empty when it is a regular file that opens for
// reading. Only a regular file is opened to learn that, and without blocking.
QString file_open_problem(const QString &path, Language language = Language::english);

// The first `count` bytes (fewer for a shorter file) of the regular file at `path`; empty when it
// cannot be opened or is no regular file. Never blocks, and opens no other kind of file, as above.
QByteArray read_file_head(const QString &path, qint64 count);
