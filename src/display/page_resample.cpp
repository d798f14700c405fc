#include "display/page_resample.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QtGlobal>

#include <vips/vips.h>

// Needs vips.h first.
#include <vips/vector.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace page_resample {

namespace {

// The library is set up once per process, from whichever thread needs it first.
bool ready()
{
    static const bool ok = [] {
        // The set-up loads the library's optional format modules (ImageMagick, Poppler, HEIF and
        // more), which takes longer than reducing a page and brings in libraries this program
        // never calls: only the built-in JPEG loader and resampler serve here. It looks for them
        // under VIPSHOME, which it writes into the environment itself, from this thread; pointed
        // at the program's own folder, which holds none, it loads none. A VIPSHOME set by the
        // user is kept.
        if (!qEnvironmentVariableIsSet("VIPSHOME") && QCoreApplication::instance())
            qputenv("VIPSHOME", QFile::encodeName(QCoreApplication::applicationDirPath()));
        if (vips_init("varnock") != 0) {
            vips_error_clear();
            return false;
        }
        // The library has liborc compile vector code for its resamplers, and liborc frees that
        // code unsafely when several threads resample at once (a crash seen with four preload
        // jobs): the plain C paths serve instead.
        vips_vector_set_enabled(FALSE);
        // The pictures handed in wrap memory of images that go away after the call: a cached
        // operation must never hand back a result made from one of them.
        vips_cache_set_max(0);
        // Several preload jobs resample at once, each with threads of its own.
        if (!qEnvironmentVariableIsSet("VIPS_CONCURRENCY"))
            vips_concurrency_set(std::clamp(QThread::idealThreadCount(), 1, 4));
        // A damaged JPEG still decodes as far as it goes; the library's warnings about it are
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

Image failed()
{
    vips_error_clear();
    return {};
}

// `in` resampled to exactly `target` with the Lanczos-3 kernel. A large reduction is begun by an
// average over whole blocks of pixels: the kernel's cost grows with the reduction it makes, the
// block average's does not. The blocks leave the kernel a reduction of 2 or more, which removes
// what the average lets through, so fine stripes still come out an even tone.
Image lanczos(VipsImage *in, const QSize &target)
{
    const int block_x = std::max(1, vips_image_get_width(in) / (2 * target.width()));
    const int block_y = std::max(1, vips_image_get_height(in) / (2 * target.height()));
    Image shrunk;
    if (block_x > 1 || block_y > 1) {
        VipsImage *averaged = nullptr;
        if (vips_shrink(in, &averaged, double(block_x), double(block_y), nullptr) != 0)
            return failed();
        shrunk.reset(averaged);
        in = averaged;
    }
    VipsImage *out = nullptr;
    const double h = double(target.width()) / vips_image_get_width(in);
    const double v = double(target.height()) / vips_image_get_height(in);
    if (vips_resize(in, &out, h, "vscale", v, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr) != 0)
        return failed();
    Image resized(out);
    if (vips_image_get_width(out) != target.width() || vips_image_get_height(out) != target.height())
        return {};
    return resized;
}

// Runs the pipeline that ends in `image` (uchar bands) into a new picture of `format`.
QImage picture_from_vips(VipsImage *image, QImage::Format format)
{
    const int w = vips_image_get_width(image), h = vips_image_get_height(image);
    const int bands = vips_image_get_bands(image);
    size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(vips_image_write_to_memory(image, &size), g_free);
    if (!pixels) {
        vips_error_clear();
        return {};
    }
    const size_t row = size_t(w) * size_t(bands);
    if (size != row * size_t(h))
        return {};
    QImage out(w, h, format);
    if (out.isNull())
        return {};
    const auto *from = static_cast<const uchar *>(pixels.get());
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), from + row * size_t(y), row);
    return out;
}

// Pictures taller and wider than this are not read at all: reading one front to back costs time in
// proportion to the size its header claims, however few bytes stand behind it.
constexpr qint64 kMaxStreamedPixels = 1LL << 28;

// The loader's picture as 8-bit sRGB, with its alpha (if any) premultiplied so that transparent
// pixels lend no colour to their neighbours while the picture is reduced.
Image display_colours(Image in, bool &has_alpha)
{
    VipsImage *out = nullptr;
    if (vips_colourspace(in.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr) != 0)
        return failed();
    in.reset(out);
    if (vips_image_get_format(in.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast(in.get(), &out, VIPS_FORMAT_UCHAR, nullptr) != 0)
            return failed();
        in.reset(out);
    }
    has_alpha = vips_image_get_bands(in.get()) == 4;
    if (has_alpha) {
        if (vips_premultiply(in.get(), &out, nullptr) != 0)
            return failed();
        in.reset(out);
    }
    return in;
}

// The kernel's negative lobes can leave a colour above its alpha next to a hard edge, which is no
// premultiplied colour at all; and the padding byte of an opaque picture is opaque in every pixel.
void settle_pixels(QImage &image)
{
    const qsizetype pixels = qsizetype(image.width()) * image.height();
    auto *p = reinterpret_cast<QRgb *>(image.bits());
    if (image.format() == QImage::Format_RGB32) {
        for (qsizetype i = 0; i < pixels; ++i)
            p[i] |= 0xff000000u;
    } else if (image.format() == QImage::Format_ARGB32_Premultiplied) {
        for (qsizetype i = 0; i < pixels; ++i) {
            const int a = qAlpha(p[i]);
            p[i] = qRgba(std::min(qRed(p[i]), a), std::min(qGreen(p[i]), a), std::min(qBlue(p[i]), a), a);
        }
    }
}

}  // namespace

bool available()
{
    return ready();
}

QImage resampled(const QImage &image, const QSize &target)
{
    if (image.isNull() || target.isEmpty() || !ready())
        return {};
    QImage source;
    int bands = 4;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        bands = 1;
        source = image;
        break;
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
    // The library reads rows back to back; rows padded to whole words (a grey picture of odd
    // width) are read as a wider picture and cut to the page's width.
    const int row_pixels = int(source.bytesPerLine() / bands);
    Image in(vips_image_new_from_memory(source.constBits(), size_t(source.sizeInBytes()), row_pixels, source.height(),
                                        bands, VIPS_FORMAT_UCHAR));
    if (!in) {
        vips_error_clear();
        return {};
    }
    if (row_pixels != source.width()) {
        VipsImage *cut = nullptr;
        if (vips_extract_area(in.get(), &cut, 0, 0, source.width(), source.height(), nullptr) != 0) {
            vips_error_clear();
            return {};
        }
        in.reset(cut);
    }
    const Image resized = lanczos(in.get(), target);
    if (!resized)
        return {};
    QImage out = picture_from_vips(resized.get(), source.format());
    if (out.isNull())
        return out;
    settle_pixels(out);
    out.setColorSpace(image.colorSpace());
    return out;
}

QImage load_reduced(const QByteArray &bytes, const QSize &target)
{
    if (bytes.isEmpty() || target.isEmpty() || !ready())
        return {};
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
    // Read front to back, so that only a few rows of the whole picture are held at a time; a
    // truncated picture ends the pass rather than being reduced from rows that are not there.
    // JPEG and WebP shrink while they decode, leaving the kernel a reduction of its own.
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
    if (status != 0)
        return failed(), QImage();
    bool alpha = false;
    Image in = display_colours(Image(loaded), alpha);
    if (!in)
        return {};
    Image reduced = QSize(vips_image_get_width(in.get()), vips_image_get_height(in.get())) == target
                        ? std::move(in)
                        : lanczos(in.get(), target);
    if (reduced && alpha && vips_image_get_format(reduced.get()) != VIPS_FORMAT_UCHAR) {
        VipsImage *cast = nullptr;
        if (vips_cast(reduced.get(), &cast, VIPS_FORMAT_UCHAR, nullptr) != 0)
            return failed(), QImage();
        reduced.reset(cast);
    }
    if (!reduced)
        return {};
    QImage picture =
        picture_from_vips(reduced.get(), alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGB888);
    if (picture.isNull())
        return picture;
    picture = picture.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    settle_pixels(picture);
    return picture;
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
