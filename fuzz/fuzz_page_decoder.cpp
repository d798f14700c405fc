// A page's bytes decoded for the screen: whole, reduced for a canvas (streamed through the
// reduction where the format allows) and as an AVIF page, the way the display decodes them.
#include "fuzz_support.h"

#include "display/page_decoder.h"
#include "display/page_resample.h"

VARNOCK_FUZZ_INIT(fuzz::App::gui)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    page_resample::available();
    const QByteArray bytes = fuzz::bytes_of(data, size);
    using canvas_geometry::FitMode;
    (void)page_decoder::decode_page_fitted(bytes, false, std::nullopt, {QSize(64, 48), FitMode::whole});
    (void)page_decoder::decode_page_fitted(bytes, false, 40, {QSize(30, 30), FitMode::width});
    (void)page_decoder::decode_page_fitted(bytes, true, std::nullopt, {QSize(64, 48), FitMode::height});
    (void)page_decoder::decode_page_whole(bytes, false, 256);
    (void)page_resample::load_reduced(bytes, QSize(7, 5));
    return 0;
}
