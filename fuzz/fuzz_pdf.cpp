// A PDF: its page count as the scan takes it, and page 0 drawn under a small pixel cap.
#include "fuzz_support.h"

#include "containers/pdf_page_renderer.h"

namespace {

// A few hundred thousand pixels are enough to reach every drawing path.
constexpr qint64 kPixelCap = 300'000;
constexpr int kDisplayWidth = 400;

}  // namespace

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes_of(data, size);
    const fuzz::TempFile file(bytes, QStringLiteral(".pdf"));
    if (!file.ok())
        return 0;
    PdfPageRenderer renderer(kPixelCap);
    renderer.use_workers(QString());  // the library itself, in this process
    if (renderer.page_count(file.path()) > 0) {
        (void)renderer.render_page(file.path(), 0, kDisplayWidth);
        (void)renderer.render_page(file.path(), 0, 0);
    }
    renderer.clear_pdf_cache();
    return 0;
}
