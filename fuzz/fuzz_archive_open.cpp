// Format detection and opening by content, over a buffer and over a file, then every member.
#include "fuzz_support.h"

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes_of(data, size);
    (void)detect_archive_format(bytes.left(16));
    if (Result<ArchiveReaderPtr> r = open_archive_reader(bytes); r.ok() && r.value)
        fuzz::exercise_reader(*r.value);
    const fuzz::TempFile file(bytes, QStringLiteral(".cbz"));
    if (file.ok()) {
        (void)detect_archive_format_of_file(file.path());
        if (Result<ArchiveReaderPtr> r = open_archive_reader(file.path()); r.ok() && r.value)
            fuzz::exercise_reader(*r.value);
    }
    return 0;
}
