#pragma once

#include "display/canvas_geometry.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariant>

#include <optional>

// Page bytes to pictures, on any thread (images only: pixmaps belong to the main thread).
namespace page_decoder {

// Loads the common image decoders once per process (any thread), so the first page does not
// wait for them; later calls return at once.
void warm_up();

// Whether this build can decode AVIF (libavif with a decoding codec).
bool avif_available();

// Decodes AVIF bytes; a null image on any failure, and for a picture whose header names more
// than the decoding budget, which is then not decoded at all. Decodes running at once on all
// threads together hold a bounded amount of memory: a decode waits while others hold too much.
QImage decode_avif(const QByteArray &bytes);

// One page's bytes: AVIF through libavif when the page is named ".avif" and AVIF decoding is
// available; the toolkit's loaders (format recognised from the data) otherwise, and also when
// libavif rejects a page so named (a PNG or JPEG that only carries the wrong name).
QImage decode_page(const QByteArray &bytes, bool named_avif, bool avif_decoding = avif_available());

// The largest width and height a page may have, from the `max_image_dimension` setting:
// nothing for "無制限 / Unlimited" (the default) and for a value that is not a whole number.
// Prints nothing: the setting is read far more often than pages are decoded.
std::optional<int> max_dimension_from_setting(const QVariant &value);

// Why the setting gives no limit when it is not a whole number ("invalid literal ..."); empty
// for a limit and for "無制限 / Unlimited".
QString max_dimension_error(const QVariant &value);

// Prints "Resize limitation error: " + `error` on standard output, for one decoded page the
// limit could not be applied to; nothing for an empty error.
void report_max_dimension_error(const QString &error);

// The picture reduced, keeping its proportions, so that neither side exceeds `limit`; unchanged
// when it already fits.
QImage limit_size(const QImage &image, std::optional<int> limit);

// The size a page is shown at on the canvas: the box it takes there in device pixels (the whole
// canvas, or its part that one page of a spread takes, canvas_geometry::page_box) and the fit mode
// the canvas uses. A page is fitted to the whole box (whole-page fit), its width (width fit) or
// its height (height fit). An empty box: no fit.
struct PageFit {
    QSize box;
    canvas_geometry::FitMode mode = canvas_geometry::FitMode::whole;
    bool operator==(const PageFit &) const = default;
};

// The size a picture of `size` is kept at for `fit`: reduced, keeping its proportions, never
// enlarged.
QSize fit_size(const QSize &size, const PageFit &fit);

// The picture reduced to fit_size. The reduced picture keeps its size in layout units (its device
// pixel ratio grows), so a canvas lays it out as it would the picture itself.
QImage fit_image(const QImage &image, const PageFit &fit);

// The size a picture made by these functions takes on a canvas: the whole page's size within the
// size limit, also for a reduced picture (whose device pixel ratio gives it only to within a pixel).
QSize layout_size(const QImage &image);

// limit_size followed by fit_image, resampling the picture once.
QImage limit_and_fit(const QImage &image, std::optional<int> limit, const PageFit &fit);

// The box a page drawn for `fit` need not exceed (PdfPageRenderer::render_page): the canvas for the
// whole-page fit, its width or its height alone for the others; empty for no fit.
QSize draw_box(const PageFit &fit);

// Whether `bytes` are a page drawn reduced (a PDF page drawn for a canvas), laid out at the size it
// has drawn whole.
bool is_reduced_drawing(const QByteArray &bytes);

// decode_page followed by limit_size and fit_image, decoding straight to the smaller size where the
// format allows it (JPEG decodes a reduced picture much faster than a whole one). A PNG, JPEG or
// WebP picture that is reduced, or too large to decode whole, streams through its reduction
// (page_resample::load_reduced) instead of being decoded whole first, so that every page the
// decoders can read is shown, in memory little beyond the picture made. A page drawn reduced keeps
// the layout size it has drawn whole.
QImage decode_page_fitted(const QByteArray &bytes, bool named_avif, std::optional<int> limit, const PageFit &fit,
                          bool avif_decoding = avif_available());

// The page at its whole size within the size limit, decode_page_fitted without a fit: a page
// larger than the decoding budget (256 MiB at 4 bytes a pixel) comes at the largest size within it,
// keeping the layout size of the whole page.
QImage decode_page_whole(const QByteArray &bytes, bool named_avif, std::optional<int> limit,
                         bool avif_decoding = avif_available());

// Lower-cased name tests of page nodes.
bool is_video_name(const QString &display_name);
bool is_avif_name(const QString &display_name);

}  // namespace page_decoder
