#pragma once

#include "containers/archive_reader.h"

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
