// The built-in RAR member library over a buffer, and the member cache over the same bytes as an
// inner archive written to a temporary file.
#include "fuzz_support.h"

#include "containers/rar_member_cache.h"
#include "containers/unrar_layer.h"

#include <memory>

using namespace unrar_layer;

namespace {

struct Sink {
    qint64 bytes = 0;
};

int count_data(unsigned int msg, LPARAM user_data, LPARAM, LPARAM p2)
{
    if (msg != UCM_PROCESSDATA)
        return 1;
    auto *sink = reinterpret_cast<Sink *>(user_data);
    sink->bytes += p2;
    return sink->bytes > fuzz::kMemberCap ? -1 : 1;
}

// Every header, testing and skipping members in turn; the names of the first few members.
QStringList walk(const QByteArray &bytes)
{
    RAROpenArchiveDataEx open_data;
    open_data.ArcData = &bytes;
    open_data.OpenMode = RAR_OM_EXTRACT;
    ArchiveHandle handle = RAROpenArchiveEx(&open_data);
    QStringList names;
    if (!handle)
        return names;
    Sink sink;
    RARSetCallback(handle, count_data, reinterpret_cast<LPARAM>(&sink));
    auto header = std::make_unique<RARHeaderDataEx>();
    int n = 0;
    while (open_data.OpenResult == ERAR_SUCCESS && RARReadHeaderEx(handle, header.get()) == ERAR_SUCCESS) {
        if (names.size() < 4)
            names.append(QString::fromWCharArray(header->FileNameW));
        RARProcessFile(handle, (n++ % 3 == 2) ? RAR_SKIP : RAR_TEST, nullptr, nullptr);
    }
    // Past the end, and a second close-free read, must stay harmless.
    RARReadHeaderEx(handle, header.get());
    RARProcessFile(handle, RAR_TEST, nullptr, nullptr);
    RARCloseArchive(handle);
    return names;
}

}  // namespace

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    auto bytes = std::make_shared<const QByteArray>(fuzz::bytes_of(data, size));
    const QStringList names = walk(*bytes);
    RarMemberCache cache;
    cache.set_member_size_cap(fuzz::kMemberCap);
    for (const QString &name : names)
        (void)cache._extract_nested_rar_bytes_via_dll(bytes, name);
    (void)cache._extract_nested_rar_bytes_via_dll(bytes, QStringLiteral("no such member"));
    cache.clear();
    return 0;
}
