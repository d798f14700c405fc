#pragma once

#include <QByteArray>
#include <QImage>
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

// Decodes AVIF bytes; a null image on any failure.
QImage decode_avif(const QByteArray &bytes);

// One page's bytes: AVIF through libavif when the page is named ".avif" and AVIF decoding is
// available; the toolkit's loaders (format recognised from the data) otherwise, and also when
// libavif rejects a page so named (a PNG or JPEG that only carries the wrong name).
QImage decode_page(const QByteArray &bytes, bool named_avif, bool avif_decoding = avif_available());

// The largest width and height a page may have, from the `max_image_dimension` setting:
// nothing for "無制限 / Unlimited" (the default) and for a value that is not a whole number
// (which prints "Resize limitation error: ..." once per call).
std::optional<int> max_dimension_from_setting(const QVariant &value);

// The picture reduced, keeping its proportions, so that neither side exceeds `limit`; unchanged
// when it already fits.
QImage limit_size(const QImage &image, std::optional<int> limit);

// Lower-cased name tests of page nodes.
bool is_video_name(const QString &display_name);
bool is_avif_name(const QString &display_name);

}  // namespace page_decoder
