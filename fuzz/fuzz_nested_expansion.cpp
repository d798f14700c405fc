// An inner archive (the bytes) inside an outer one: the placeholder expanded both ways, then
// the pages it gave read from the shared buffer as the page reader does while reading on.
#include "fuzz_support.h"

#include "containers/archive_handle_pool.h"
#include "containers/nested_expansion.h"
#include "containers/page_bytes_reader.h"
#include "containers/rar_member_cache.h"

namespace {

constexpr int kPagesRead = 8;

void read_pages(const PageList &pages)
{
    ArchivePoolRegistry pools;
    RarMemberCache rar_cache;
    rar_cache.set_member_size_cap(fuzz::kMemberCap);
    PageBytesReader reader(pools);
    reader.nested_rar_layer = [&rar_cache](const std::shared_ptr<const QByteArray> &buffer, const QString &member,
                                           int member_index, qint64 size_cap) {
        return rar_cache._extract_nested_rar_bytes_via_dll(buffer, member, member_index, size_cap);
    };
    for (int i = 0; i < pages.size() && i < kPagesRead; ++i)
        (void)reader.read(pages[i]);
    // Backwards, as a right-to-left spread or a preload behind the page asks.
    for (int i = int(std::min<qsizetype>(pages.size(), kPagesRead)) - 1; i >= 0; --i)
        (void)reader.read(pages[i]);
    pools.clear_all();
    rar_cache.clear();
}

}  // namespace

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray inner = fuzz::bytes_of(data, size);
    PageNode placeholder;
    placeholder.type = page_kind::root_rar_nested;
    placeholder.is_unextracted = true;
    placeholder.display_name = QStringLiteral("outer.cbz / inner.cb7 [Nested Archive]");
    placeholder.file_path = QStringLiteral("/nonexistent-varnock-fuzz/outer.cbz");
    placeholder.internal_path = QStringLiteral("inner.cb7");
    placeholder.hierarchy = {QStringLiteral("outer.cbz")};
    placeholder.sub_ext = QStringLiteral(".cb7");
    const NodeBytesReader give_inner = [&inner](const PageNode &) { return inner; };
    for (ExpansionKind kind : {ExpansionKind::general, ExpansionKind::seven_zip}) {
        const ExpansionResult r = expand_placeholder(placeholder, kind, give_inner, true);
        read_pages(r.pages);
    }
    return 0;
}
