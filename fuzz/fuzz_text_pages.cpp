// A text file's bytes: decoding, the split into pages and the drawing of the first one, as
// plain text and as Markdown.
#include "fuzz_support.h"

#include "containers/text_pages.h"
#include "containers/text_pagination.h"

namespace {

// Drawing is the slow part; a page of text is far shorter than this anyway.
constexpr qsizetype kDrawnChars = 4000;

}  // namespace

VARNOCK_FUZZ_INIT(fuzz::App::gui)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = decode_text_lossy(fuzz::bytes_of(data, size));
    (void)paginate_text(text, 1);
    PageNode source;
    source.type = page_kind::root_zip;
    source.display_name = QStringLiteral("notes/read me.md");
    source.file_path = QStringLiteral("/nonexistent-varnock-fuzz/book.cbz");
    source.internal_path = source.display_name;
    const PageList pages = make_text_pages(source, text);
    if (pages.isEmpty())
        return 0;
    const QString first = pages.first().page_text.left(kDrawnChars);
    (void)render_text_page(first, true, 2, 13);
    (void)render_text_page(first, false, 0, 0);
    return 0;
}
