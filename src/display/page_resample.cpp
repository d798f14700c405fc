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

// `in` resampled to exactly `target` with the Lanczos-3 kernel.
Image lanczos(VipsImage *in, const QSize &target)
{
    VipsImage *out = nullptr;
    const double h = double(target.width()) / vips_image_get_width(in);
    const double v = double(target.height()) / vips_image_get_height(in);
    if (vips_resize(in, &out, h, "vscale", v, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0)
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
    const int pixels = out.width() * out.height();
    auto *p = reinterpret_cast<QRgb *>(out.bits());
    if (source.format() == QImage::Format_RGB32) {
        // The padding byte is opaque in every pixel, as the format wants it.
        for (int i = 0; i < pixels; ++i)
            p[i] |= 0xff000000u;
    } else if (source.format() == QImage::Format_ARGB32_Premultiplied) {
        // The kernel's negative lobes can leave a colour above its alpha next to a hard edge,
        // which is no premultiplied colour at all.
        for (int i = 0; i < pixels; ++i) {
            const int a = qAlpha(p[i]);
            p[i] = qRgba(std::min(qRed(p[i]), a), std::min(qGreen(p[i]), a), std::min(qBlue(p[i]), a), a);
        }
    }
    out.setColorSpace(image.colorSpace());
    return out;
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
