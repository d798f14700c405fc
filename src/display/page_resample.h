#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>

// Page pictures resampled with libswscale's Lanczos-3 kernel, on the calling thread alone, any
// thread. The toolkit's smooth scaling blends too few source pixels for the large reductions a
// page on screen takes: fine stripes and screentones beat into moiré. A Lanczos kernel as wide as
// the reduction averages them to an even tone. libvips reads the pictures that stream through
// their reduction.
namespace page_resample {

// Sets libvips up (once per process, any thread; a few milliseconds the first time); false when
// it cannot be. Only load_reduced needs it.
bool available();

// `image` resampled to exactly `target` pixels (a reduction as large as it takes; an
// enlargement works too). Grey pictures stay grey; colour ones come back in RGB32, or in
// premultiplied ARGB32 when they have an alpha channel (resampled premultiplied, so that
// transparent pixels lend no colour to their neighbours). The result has a device pixel ratio
// of 1 and the picture's colour space. Null for a null picture, an empty target or a failure.
QImage resampled(const QImage &image, const QSize &target);

// The picture in `bytes` (PNG, JPEG or WebP) decoded and reduced to exactly `target` in one pass
// on the calling thread that never holds the whole picture: its rows stream through the reduction
// a strip at a time, JPEG and WebP shrinking while they decode. Comes back as `resampled` gives it; null for
// another format, a picture whose header claims more than 2^28 pixels, damaged or truncated data,
// or a failure.
QImage load_reduced(const QByteArray &bytes, const QSize &target);

// A picture of `source` pixels, produced a strip of rows at a time, resampled to exactly `target`
// without ever holding it whole: `fill(top, rows, pixels)` writes rows top .. top + rows - 1, 8-bit
// RGB (RGBA with straight alpha when `alpha`) packed row after row, and returns false to stop (then
// the result is null). Comes back as `resampled` gives it.
QImage resample_strips(const QSize &source, const QSize &target, bool alpha,
                       const std::function<bool(int, int, uchar *)> &fill);

// How far a JPEG of `source` pixels is reduced while it decodes (by its own scaling, which
// averages whole blocks) on its way to `target`: 8, 4 or 2 only as long as the picture it gives is
// still larger than the target, so that the resampler makes the last step; 1 otherwise.
int jpeg_shrink(const QSize &source, const QSize &target);

}  // namespace page_resample
