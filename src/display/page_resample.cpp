#include "display/page_resample.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QtGlobal>

#include <vips/vips.h>

// Needs vips.h first.
#include <vips/vector.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace page_resample {

namespace {

// libvips is set up once per process, from whichever thread needs it first.
bool ready()
{
    static const bool ok = [] {
        // The set-up loads the library's optional format modules (ImageMagick, Poppler, HEIF and
        // more), which takes longer than reducing a page and brings in libraries this program
        // never calls: only the built-in PNG, JPEG and WebP loaders serve here. It looks for them
        // under VIPSHOME, which it writes into the environment itself, from this thread; pointed
        // at the program's own folder, which holds none, it loads none. A VIPSHOME set by the
        // user is kept.
        if (!qEnvironmentVariableIsSet("VIPSHOME") && QCoreApplication::instance())
            qputenv("VIPSHOME", QFile::encodeName(QCoreApplication::applicationDirPath()));
        if (vips_init("varnock") != 0) {
            vips_error_clear();
            return false;
        }
        // liborc frees the vector code it compiles unsafely when several threads use it at once
        // (a crash seen with four preload jobs): the plain C paths serve instead.
        vips_vector_set_enabled(FALSE);
        // The buffers read wrap page bytes that go away after the call: a cached operation must
        // never hand back a result made from one of them.
        vips_cache_set_max(0);
        // A damaged picture still decodes as far as it goes; the library's warnings about it are
        // nothing a reader can act on.
        g_log_set_handler(
            "VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
            [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
        return true;
    }();
    return ok;
}

struct Unref {
    void operator()(VipsImage *image) const noexcept { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

struct RegionUnref {
    void operator()(VipsRegion *region) const noexcept { g_object_unref(region); }
};

struct ScalerFree {
    void operator()(SwsContext *context) const noexcept { sws_freeContext(context); }
};

// Pictures taller and wider than this are not read at all: reading one front to back costs time in
// proportion to the size its header claims, however few bytes stand behind it.
constexpr qint64 kMaxStreamedPixels = 1LL << 28;

// Rows handed to the scaler at a time.
constexpr int kStripRows = 32;

// Lanczos-3 resampling of a planar 8-bit picture by libswscale, on the calling thread, fed its rows
// top to bottom a strip at a time, so that only a strip of the source is held. Planes: 1 (grey),
// 3 (green, blue, red) or 4 (and alpha, which the colours come premultiplied by).
class PlanarResampler {
public:
    PlanarResampler(const QSize &source, const QSize &target, int planes)
        : source_(source),
          target_(target),
          planes_(planes),
          in_stride_(padded(source.width())),
          out_stride_(padded(target.width()))
    {
        const AVPixelFormat format = planes == 1 ? AV_PIX_FMT_GRAY8 : planes == 3 ? AV_PIX_FMT_GBRP : AV_PIX_FMT_GBRAP;
        // The kernel as wide as the reduction, with exact rounding (black stays black): fine
        // stripes and screentones come out an even tone.
        scaler_.reset(sws_getContext(source.width(), source.height(), format, target.width(), target.height(), format,
                                     SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        // The scaler's vector code reads and writes whole blocks past the end of a row: every row
        // is padded, and so is the end of every plane.
        for (int p = 0; p < planes; ++p) {
            strip_[p].resize(size_t(in_stride_) * kStripRows + kPadding);
            out_[p].resize(size_t(out_stride_) * size_t(target.height()) + kPadding);
        }
    }
    bool ok() const { return scaler_ != nullptr; }
    // Row `r` of plane `p` in the strip being filled.
    uchar *row(int p, int r) { return strip_[p].data() + size_t(r) * size_t(in_stride_); }
    // The first `rows` rows of the strip go to the scaler; false when it refuses them.
    bool push(int rows)
    {
        const uint8_t *planes[4] = {};
        int strides[4] = {};
        uint8_t *out[4] = {};
        int out_strides[4] = {};
        for (int p = 0; p < planes_; ++p) {
            planes[p] = strip_[p].data();
            strides[p] = in_stride_;
            out[p] = out_[p].data();
            out_strides[p] = out_stride_;
        }
        const int made = sws_scale(scaler_.get(), planes, strides, next_row_, rows, out, out_strides);
        next_row_ += rows;
        return made >= 0;
    }
    const uchar *out_row(int p, int y) const { return out_[p].data() + size_t(y) * size_t(out_stride_); }

private:
    static constexpr size_t kPadding = 256;
    static int padded(int width) { return (width + 63) / 64 * 64; }

    QSize source_, target_;
    int planes_;
    int in_stride_, out_stride_;
    std::unique_ptr<SwsContext, ScalerFree> scaler_;
    std::array<std::vector<uchar>, 4> strip_;
    std::array<std::vector<uchar>, 4> out_;
    int next_row_ = 0;
};

// The kernel's negative lobes can leave a colour above its alpha next to a hard edge, which is no
// premultiplied colour at all.
QRgb premultiplied(int r, int g, int b, int a)
{
    return qRgba(std::min(r, a), std::min(g, a), std::min(b, a), a);
}

// The resampled planes as a picture of `format` (Grayscale8, RGB32 or ARGB32_Premultiplied).
QImage picture_from(const PlanarResampler &scaled, const QSize &size, QImage::Format format)
{
    QImage out(size, format);
    if (out.isNull())
        return out;
    for (int y = 0; y < size.height(); ++y) {
        if (format == QImage::Format_Grayscale8) {
            std::memcpy(out.scanLine(y), scaled.out_row(0, y), size_t(size.width()));
            continue;
        }
        const uchar *g = scaled.out_row(0, y), *b = scaled.out_row(1, y), *r = scaled.out_row(2, y);
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        if (format == QImage::Format_RGB32) {
            for (int x = 0; x < size.width(); ++x)
                line[x] = qRgb(r[x], g[x], b[x]);
        } else {
            const uchar *a = scaled.out_row(3, y);
            for (int x = 0; x < size.width(); ++x)
                line[x] = premultiplied(r[x], g[x], b[x], a[x]);
        }
    }
    return out;
}

}  // namespace

bool available()
{
    return ready();
}

QImage resampled(const QImage &image, const QSize &target)
{
    if (image.isNull() || target.isEmpty())
        return {};
    QImage source;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        source = image;
        break;
    default:
        source =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        break;
    }
    if (source.isNull())
        return {};
    const int planes = source.format() == QImage::Format_Grayscale8 ? 1
                       : source.format() == QImage::Format_RGB32    ? 3
                                                                    : 4;
    PlanarResampler scaler(source.size(), target, planes);
    if (!scaler.ok())
        return {};
    const int w = source.width();
    for (int top = 0; top < source.height(); top += kStripRows) {
        const int rows = std::min(kStripRows, source.height() - top);
        for (int r = 0; r < rows; ++r) {
            const uchar *line = source.constScanLine(top + r);
            if (planes == 1) {
                std::memcpy(scaler.row(0, r), line, size_t(w));
                continue;
            }
            const auto *pixels = reinterpret_cast<const QRgb *>(line);
            uchar *g = scaler.row(0, r), *b = scaler.row(1, r), *red = scaler.row(2, r);
            uchar *a = planes == 4 ? scaler.row(3, r) : nullptr;
            for (int x = 0; x < w; ++x) {
                const QRgb p = pixels[x];
                g[x] = uchar(qGreen(p));
                b[x] = uchar(qBlue(p));
                red[x] = uchar(qRed(p));
                if (a)
                    a[x] = uchar(qAlpha(p));
            }
        }
        if (!scaler.push(rows))
            return {};
    }
    QImage out = picture_from(scaler, target, source.format());
    if (!out.isNull())
        out.setColorSpace(image.colorSpace());
    return out;
}

QImage load_reduced(const QByteArray &bytes, const QSize &target)
{
    if (bytes.isEmpty() || target.isEmpty() || !ready())
        return {};
    // The library keeps the buffers a thread read through for its next picture, a few rows of
    // every stage of every picture read, which add up over the pages a preload job reads: they
    // go when the picture is done.
    const auto release_buffers = qScopeGuard([] { vips_thread_shutdown(); });
    // The loaders read the buffer in place; it outlives the pipeline, which runs to its end here.
    void *data = const_cast<char *>(bytes.constData());
    const size_t length = size_t(bytes.size());
    const char *loader = vips_foreign_find_load_buffer(data, length);
    if (!loader) {
        vips_error_clear();
        return {};
    }
    const QByteArrayView name(loader);
    const bool png = name == "VipsForeignLoadPngBuffer";
    const bool jpeg = name == "VipsForeignLoadJpegBuffer";
    const bool webp = name == "VipsForeignLoadWebpBuffer";
    if (!png && !jpeg && !webp)
        return {};
    // The size, from the header alone.
    QSize source;
    if (VipsImage *header = vips_image_new_from_buffer(data, length, "", nullptr)) {
        source = QSize(vips_image_get_width(header), vips_image_get_height(header));
        g_object_unref(header);
    } else {
        vips_error_clear();
    }
    if (source.isEmpty() || qint64(source.width()) * source.height() > kMaxStreamedPixels)
        return {};
    // Read front to back on this thread, so that only a few rows of the whole picture are held at
    // a time; a truncated picture ends the pass rather than being reduced from rows that are not
    // there. JPEG and WebP shrink while they decode, leaving the kernel a reduction of its own.
    VipsImage *loaded = nullptr;
    int status = -1;
    if (png) {
        status = vips_pngload_buffer(data, length, &loaded, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                     VIPS_FAIL_ON_TRUNCATED, nullptr);
    } else if (jpeg) {
        status = vips_jpegload_buffer(data, length, &loaded, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, "shrink", jpeg_shrink(source, target), nullptr);
    } else {
        const double scale = std::min(
            1.0, 2.0 * std::max(double(target.width()) / source.width(), double(target.height()) / source.height()));
        status = vips_webpload_buffer(data, length, &loaded, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, "scale", scale, nullptr);
    }
    if (status != 0) {
        vips_error_clear();
        return {};
    }
    Image in(loaded);
    // 8-bit sRGB, with its alpha where it has one.
    VipsImage *converted = nullptr;
    if (vips_colourspace(in.get(), &converted, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        vips_error_clear();
        return {};
    }
    in.reset(converted);
    if (vips_image_get_format(in.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast(in.get(), &converted, VIPS_FORMAT_UCHAR, nullptr) != 0) {
            vips_error_clear();
            return {};
        }
        in.reset(converted);
    }
    const int bands = vips_image_get_bands(in.get());
    if (bands != 3 && bands != 4)
        return {};
    const QSize decoded(vips_image_get_width(in.get()), vips_image_get_height(in.get()));
    std::unique_ptr<VipsRegion, RegionUnref> region(vips_region_new(in.get()));
    if (!region)
        return {};
    const size_t row_bytes = size_t(decoded.width()) * size_t(bands);
    return resample_strips(decoded, target, bands == 4, [&](int top, int rows, uchar *pixels) {
        VipsRect strip = {0, top, decoded.width(), rows};
        if (vips_region_prepare(region.get(), &strip) != 0) {
            vips_error_clear();
            return false;
        }
        for (int r = 0; r < rows; ++r)
            std::memcpy(pixels + size_t(r) * row_bytes, VIPS_REGION_ADDR(region.get(), 0, top + r), row_bytes);
        return true;
    });
}

QImage resample_strips(const QSize &source, const QSize &target, bool alpha,
                       const std::function<bool(int, int, uchar *)> &fill)
{
    if (source.isEmpty() || target.isEmpty() || !fill)
        return {};
    const int channels = alpha ? 4 : 3;
    PlanarResampler scaler(source, target, channels);
    if (!scaler.ok())
        return {};
    const int w = source.width();
    std::vector<uchar> strip(size_t(w) * size_t(channels) * kStripRows);
    for (int top = 0; top < source.height(); top += kStripRows) {
        const int rows = std::min(kStripRows, source.height() - top);
        if (!fill(top, rows, strip.data()))
            return {};
        for (int r = 0; r < rows; ++r) {
            const uchar *pixel = strip.data() + size_t(r) * size_t(w) * size_t(channels);
            uchar *g = scaler.row(0, r), *b = scaler.row(1, r), *red = scaler.row(2, r);
            if (!alpha) {
                for (int x = 0; x < w; ++x, pixel += 3) {
                    red[x] = pixel[0];
                    g[x] = pixel[1];
                    b[x] = pixel[2];
                }
                continue;
            }
            // Premultiplied, so that transparent pixels lend no colour to their neighbours.
            uchar *a = scaler.row(3, r);
            for (int x = 0; x < w; ++x, pixel += 4) {
                const int opacity = pixel[3];
                red[x] = uchar((pixel[0] * opacity + 127) / 255);
                g[x] = uchar((pixel[1] * opacity + 127) / 255);
                b[x] = uchar((pixel[2] * opacity + 127) / 255);
                a[x] = uchar(opacity);
            }
        }
        if (!scaler.push(rows))
            return {};
    }
    return picture_from(scaler, target, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

int jpeg_shrink(const QSize &source, const QSize &target)
{
    for (const int k : {8, 4, 2}) {
        if (source.width() / k > target.width() && source.height() / k > target.height())
            return k;
    }
    return 1;
}

}  // namespace page_resample
