// Opening the bytes as a book: the scan thread's cataloguing and read-ahead over a file, then
// the first pages read through the page reader.
#include "fuzz_support.h"

#include "containers/archive_handle_pool.h"
#include "containers/archive_load_worker.h"
#include "containers/page_bytes_reader.h"
#include "containers/rar_member_cache.h"
#include "core/file_kinds.h"

namespace {

constexpr int kPagesRead = 8;
constexpr int kBudgetMb = 64;

QString suffix_for(const QByteArray &bytes)
{
    switch (detect_archive_format(bytes.left(16))) {
    case ArchiveFormat::seven_zip:
        return QStringLiteral(".cb7");
    case ArchiveFormat::rar:
        return QStringLiteral(".cbr");
    default:
        return QStringLiteral(".cbz");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::init(fuzz::App::core);
    register_page_list_metatype();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const fuzz::TempFile file(bytes, suffix_for(bytes));
    if (!file.ok())
        return 0;
    ArchiveLoadWorker worker(file.path(), viewable_extensions(), kBudgetMb);
    worker.tool_lister = nullptr;  // the external tool is not what is tested here
    worker.pdf_reader = false;
    PageList pages;
    QObject::connect(&worker, &ArchiveLoadWorker::finished, [&pages](const PageList &list) { pages = list; });
    worker.run();

    ArchivePoolRegistry pools;
    RarMemberCache rar_cache;
    rar_cache.set_member_size_cap(fuzz::kMemberCap);
    PageBytesReader reader(pools);
    reader.rar_layer = [&rar_cache](const QString &path, const QString &member, int member_index, qint64 size_cap) {
        return rar_cache._extract_rar_bytes_via_dll(path, member, member_index, size_cap);
    };
    for (int i = 0; i < pages.size() && i < kPagesRead; ++i) {
        PageNode node = pages[i];
        node.cached_bytes.clear();  // read from the archive, not from what the scan read ahead
        (void)reader.read(node);
    }
    pools.clear_all();
    rar_cache.clear();
    return 0;
}
