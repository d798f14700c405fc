#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// Page pictures resampled by libvips with its Lanczos-3 kernel, on any thread. The toolkit's
// smooth scaling blends too few source pixels for the large reductions a page on screen takes:
// fine stripes and screentones beat into moiré. A Lanczos kernel as wide as the reduction
// averages them to an even tone.
namespace page_resample {

// Sets the library up (once per process, any thread; a few milliseconds the first time); false
// when it cannot be.
bool available();

// `image` resampled to exactly `target` pixels (a reduction as large as it takes; an
// enlargement works too). Grey pictures stay grey; colour ones come back in RGB32, or in
// premultiplied ARGB32 when they have an alpha channel (resampled premultiplied, so that
// transparent pixels lend no colour to their neighbours). The result has a device pixel ratio
// of 1 and the picture's colour space. Null for a null picture, an empty target or a failure.
QImage resampled(const QImage &image, const QSize &target);

// JPEG `bytes` of a picture `source` pixels large decoded to exactly `target`: reduced while
// decoding (the JPEG's own scaling, by 2, 4 or 8) only as far as leaves the resampler a
// reduction of its own for the last step, then resampled. Null when these bytes cannot be
// decoded so (not a JPEG, a CMYK one, a failure); the caller then decodes them whole.
QImage decoded_jpeg(const QByteArray &bytes, const QSize &source, const QSize &target);

}  // namespace page_resample
