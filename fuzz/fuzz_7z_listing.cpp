// The external 7z tool's listing, as the program parses what the tool writes.
#include "fuzz_support.h"

#include "containers/seven_zip_tool.h"
#include "core/file_kinds.h"

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray output = fuzz::bytes_of(data, size);
    const QStringList members = parse_7z_listing(output, viewable_extensions());
    for (const QString &m : members)
        (void)tool_member_extension(m);
    (void)safe_join_extract_path(QStringLiteral("/nonexistent-varnock-fuzz"), QString::fromUtf8(output.left(256)));
    return 0;
}
