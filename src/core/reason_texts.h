#pragma once

#include "core/language.h"

#include <QString>

// The program's own words for why a file could not be opened, read or written (the warnings
// that name a book that cannot be opened, a screenshot that cannot be saved). They follow the
// interface language like the texts around them; the interface text table does not hold them.
enum class Reason {
    // Errors of the system, in words of our own.
    permission_denied,
    no_such_file,
    no_such_folder,
    path_not_folder,  // a part of the path is a file
    no_space,
    read_only_disk,
    too_many_links,
    name_too_long,
    io_error,
    // What stands at the path when it is no regular file.
    folder_not_file,
    fifo_not_file,
    device_not_file,
    socket_not_file,
    not_regular_file,
    // What a file that opens turned out to hold. `kind` names the archive format ("ZIP").
    empty_file,
    not_archive,  // of `kind`
    archive_unreadable,  // of `kind`
    not_pdf,
    // Why an archive could not be read, added to archive_unreadable in brackets.
    damaged,
    encrypted,
    unsupported,
    read_error,
    too_large,
    member_not_found,
    // An image the program made could not be written into its format.
    image_not_encoded,
};

// The words for `reason` in `language`; `kind` fills in the archive format where the reason
// names one.
QString reason_text(Reason reason, Language language, const QString &kind = {});

// The words for a system error number in `language`: ours where we have them, the system's own
// description otherwise.
QString error_text(int error_number, Language language);
