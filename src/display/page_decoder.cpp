#include "display/page_decoder.h"

#include "containers/pdf_page_renderer.h"
#include "core/app_settings.h"
#include "display/page_resample.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QStringList>
#include <QTextStream>

#include <avif/avif.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace page_decoder {

namespace {

// The same ceiling the toolkit's image reader applies by default, so a hostile header cannot
// make one page allocate gigabytes.
constexpr qint64 kMaxDecodedBytes = 256LL * 1024 * 1024;

struct DecoderFree {
    void operator()(avifDecoder *d) const noexcept { avifDecoderDestroy(d); }
};

}  // namespace

bool avif_available()
{
    static const bool available = avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_DECODE) != nullptr;
    return available;
}

QImage decode_avif(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    std::unique_ptr<avifDecoder, DecoderFree> decoder(avifDecoderCreate());
    if (!decoder)
        return {};
    decoder->maxThreads = 2;
    if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const uint8_t *>(bytes.constData()),
                               size_t(bytes.size()))
        != AVIF_RESULT_OK)
        return {};
    if (avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return {};
    if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return {};
    const avifImage *frame = decoder->image;
    if (!frame || frame->width == 0 || frame->height == 0
        || qint64(frame->width) * frame->height * 4 > kMaxDecodedBytes)
        return {};
    QImage out(int(frame->width), int(frame->height), QImage::Format_RGBA8888);
    if (out.isNull())
        return {};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, frame);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = out.bits();
    rgb.rowBytes = uint32_t(out.bytesPerLine());
    if (avifImageYUVToRGB(frame, &rgb) != AVIF_RESULT_OK)
        return {};
    return out;
}

void warm_up()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The toolkit loads an image format's plugin on its first use; a tiny round trip
        // pays that before the first page is decoded instead of on top of it.
        QImage tiny(8, 8, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "JPEG");
        QImage().loadFromData(bytes);
    });
}

QImage decode_page(const QByteArray &bytes, bool named_avif, bool avif_decoding)
{
    if (bytes.isEmpty())
        return {};
    if (named_avif && avif_decoding) {
        QImage image = decode_avif(bytes);
        if (!image.isNull())
            return image;
    }
    QImage image;
    image.loadFromData(bytes);
    return image;
}

namespace {

struct ParsedLimit {
    std::optional<int> limit;
    QString error;
};

ParsedLimit parse_max_dimension(const QVariant &value)
{
    const QString text = value.isValid() ? value.toString() : UNLIMITED_IMAGE_DIMENSION;
    if (text == UNLIMITED_IMAGE_DIMENSION)
        return {};
    bool ok = false;
    const int limit = text.trimmed().toInt(&ok);
    if (!ok || limit <= 0)
        return {std::nullopt, QStringLiteral("invalid literal for a whole number: '%1'").arg(text)};
    return {limit, {}};
}

}  // namespace

std::optional<int> max_dimension_from_setting(const QVariant &value)
{
    return parse_max_dimension(value).limit;
}

QString max_dimension_error(const QVariant &value)
{
    return parse_max_dimension(value).error;
}

void report_max_dimension_error(const QString &error)
{
    if (!error.isEmpty())
        QTextStream(stdout) << "Resize limitation error: " << error << '\n';
}

namespace {

// `image` at exactly `target` pixels; the toolkit's smooth scaling stands in only where the
// resampler fails (it has no memory left, or could not be set up), rather than no page at all.
QImage reduced_to(const QImage &image, const QSize &target)
{
    if (image.isNull() || target == image.size())
        return image;
    QImage out = page_resample::resampled(image, target);
    if (out.isNull())
        out = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

QSize limited_size(const QSize &size, std::optional<int> limit)
{
    if (!limit || (size.width() <= *limit && size.height() <= *limit))
        return size;
    return size.scaled(*limit, *limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

QImage limit_size(const QImage &image, std::optional<int> limit)
{
    if (image.isNull())
        return image;
    return reduced_to(image, limited_size(image.size(), limit));
}

QSize fit_size(const QSize &size, const PageFit &fit)
{
    const QSize box = fit.box;
    if (size.isEmpty() || box.isEmpty())
        return size;
    switch (fit.mode) {
    case canvas_geometry::FitMode::whole:
        if (size.width() <= box.width() && size.height() <= box.height())
            return size;
        return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    case canvas_geometry::FitMode::width:
        if (size.width() <= box.width())
            return size;
        return QSize(box.width(), std::max(1, int(qRound64(double(size.height()) * box.width() / size.width()))));
    case canvas_geometry::FitMode::height:
        if (size.height() <= box.height())
            return size;
        return QSize(std::max(1, int(qRound64(double(size.width()) * box.height() / size.height()))), box.height());
    }
    return size;
}

namespace {

// `image` (reduced from a picture `logical_width` layout units wide) keeps that width on a canvas.
QImage keep_layout_width(QImage image, int logical_width)
{
    if (!image.isNull() && image.width() != logical_width && logical_width > 0)
        image.setDevicePixelRatio(double(image.width()) / double(logical_width));
    return image;
}

}  // namespace

QImage fit_image(const QImage &image, const PageFit &fit)
{
    if (image.isNull())
        return image;
    const QSize target = fit_size(image.size(), fit);
    if (target == image.size())
        return image;
    const int logical_width = qRound(image.width() / image.devicePixelRatio());
    return keep_layout_width(reduced_to(image, target), logical_width);
}

QImage limit_and_fit(const QImage &image, std::optional<int> limit, const PageFit &fit)
{
    if (image.isNull() || image.devicePixelRatio() != 1.0)
        return fit_image(limit_size(image, limit), fit);
    const QSize limited = limited_size(image.size(), limit);
    const QSize target = fit_size(limited, fit);
    if (target == image.size())
        return image;
    return keep_layout_width(reduced_to(image, target), limited.width());
}

QSize draw_box(const PageFit &fit)
{
    if (fit.box.isEmpty())
        return {};
    switch (fit.mode) {
    case canvas_geometry::FitMode::width:
        return QSize(fit.box.width(), 0);
    case canvas_geometry::FitMode::height:
        return QSize(0, fit.box.height());
    case canvas_geometry::FitMode::whole:
        break;
    }
    return fit.box;
}

bool is_reduced_drawing(const QByteArray &bytes)
{
    return !PdfPageRenderer::whole_size_of(bytes).isEmpty();
}

QImage decode_page_fitted(const QByteArray &bytes, bool named_avif, std::optional<int> limit, const PageFit &fit,
                          bool avif_decoding)
{
    if (bytes.isEmpty())
        return {};
    if (const QSize drawn_whole = PdfPageRenderer::whole_size_of(bytes); !drawn_whole.isEmpty()) {
        QImage image = decode_page(bytes, false, false);
        if (image.isNull())
            return image;
        const QSize limited = limited_size(drawn_whole, limit);
        // Drawn for this canvas it fits already (give or take the rounding); drawn for a larger
        // one, or above the size limit, it is reduced further.
        const QSize target = fit_size(limited, fit);
        if (image.width() > target.width() + 1 || image.height() > target.height() + 1)
            image = reduced_to(image, target);
        return keep_layout_width(image, limited.width());
    }
    const auto whole_then_fit = [&] {
        return limit_and_fit(decode_page(bytes, named_avif, avif_decoding), limit, fit);
    };
    if (named_avif && avif_decoding)
        return whole_then_fit();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize source = reader.size();
    // Only a JPEG decodes faster reduced; every other picture is decoded whole and resampled. A
    // JPEG too large to decode whole is shown this way too, from the reduced picture.
    if (source.isEmpty() || reader.format() != "jpeg")
        return whole_then_fit();
    const QSize limited = limited_size(source, limit);
    const QSize target = fit_size(limited, fit);
    if (target == source)
        return whole_then_fit();
    if (const int shrink = page_resample::jpeg_shrink(source, target); shrink > 1) {
        // The JPEG's own scaling gives exactly 1/shrink of a picture whose sides are whole
        // multiples of it (a part of the toolkit's reader that scales nothing more); the last
        // columns and rows beyond, fewer than `shrink`, are left out: less than a pixel of the
        // page on screen.
        const QSize blocks(source.width() / shrink * shrink, source.height() / shrink * shrink);
        reader.setClipRect(QRect(QPoint(0, 0), blocks));
        reader.setScaledSize(blocks / shrink);
    }
    const QImage image = reader.read();
    if (image.isNull())
        return whole_then_fit();
    return keep_layout_width(reduced_to(image, target), limited.width());
}

bool is_video_name(const QString &display_name)
{
    static const QStringList exts = {QStringLiteral(".mp4"), QStringLiteral(".m4v"),  QStringLiteral(".mov"),
                                     QStringLiteral(".avi"), QStringLiteral(".webm"), QStringLiteral(".mkv")};
    const QString lower = display_name.toLower();
    for (const QString &ext : exts) {
        if (lower.endsWith(ext))
            return true;
    }
    return false;
}

bool is_avif_name(const QString &display_name)
{
    return display_name.toLower().endsWith(QStringLiteral(".avif"));
}

}  // namespace page_decoder
