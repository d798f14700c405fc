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
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace page_decoder {

namespace {

// The most one decoded page may take, at 4 bytes a pixel: a larger page is kept at the largest size
// within it, and an AVIF picture larger than this is not decoded at all.
constexpr qint64 kPictureBudget = 256LL * 1024 * 1024;

// A picture that would take more than this decoded whole is never decoded whole by the toolkit,
// whose own ceiling (128 MB in Qt 6.4) refuses larger pictures: it is read a few rows at a time
// (page_resample::load_reduced), also when it is shown at its own size.
constexpr qint64 kWholeDecodeBytes = 64LL * 1024 * 1024;

// Memory that AVIF decodes hold at once, on every thread together: the codec's frame and the
// picture made from it are whole, and several preload jobs decode at a time.
constexpr qint64 kAvifDecodingBytes = 768LL * 1024 * 1024;

// Reserves decoding memory from kAvifDecodingBytes, waiting while other decodes hold too much of
// it; the reservation ends with the object.
class DecodingMemory {
public:
    explicit DecodingMemory(qint64 bytes) : bytes_(bytes)
    {
        if (bytes > kAvifDecodingBytes) {
            bytes_ = 0;
            return;
        }
        std::unique_lock lock(mutex());
        freed().wait(lock, [bytes] { return held() + bytes <= kAvifDecodingBytes; });
        held() += bytes;
    }
    ~DecodingMemory()
    {
        if (bytes_ == 0)
            return;
        {
            std::lock_guard lock(mutex());
            held() -= bytes_;
        }
        freed().notify_all();
    }
    DecodingMemory(const DecodingMemory &) = delete;
    DecodingMemory &operator=(const DecodingMemory &) = delete;
    explicit operator bool() const { return bytes_ > 0; }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::condition_variable &freed()
    {
        static std::condition_variable c;
        return c;
    }
    static qint64 &held()
    {
        static qint64 bytes = 0;
        return bytes;
    }
    qint64 bytes_;
};

// What decoding an AVIF frame of this header holds: the codec's planes (twice: the codec keeps
// more than one frame's worth), and the RGBA picture made from them when it is made whole.
qint64 avif_decoding_bytes(const avifImage &header, bool alpha, bool whole)
{
    const qint64 pixels = qint64(header.width) * header.height;
    const qint64 sample = header.depth > 8 ? 2 : 1;
    qint64 chroma = 0;
    switch (header.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV444:
        chroma = 2 * pixels;
        break;
    case AVIF_PIXEL_FORMAT_YUV422:
        chroma = pixels;
        break;
    case AVIF_PIXEL_FORMAT_YUV420:
        chroma = pixels / 2;
        break;
    default:
        break;
    }
    const qint64 planes = (pixels + chroma + (alpha ? pixels : 0)) * sample;
    return 2 * planes + (whole ? pixels * 4 : 0);
}

struct DecoderFree {
    void operator()(avifDecoder *d) const noexcept { avifDecoderDestroy(d); }
};

}  // namespace

bool avif_available()
{
    // The codec lookup runs on the first call only; initialising a function-local static is
    // thread-safe, so decoding threads may race here.
    static const bool available = avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_DECODE) != nullptr;
    return available;
}

namespace {

// The frame converted a strip of rows at a time straight into its reduction to `target`, so that
// the whole RGBA picture is never made.
QImage avif_reduced(const avifImage &frame, const QSize &target)
{
    avifPixelFormatInfo info;
    avifGetPixelFormatInfo(frame.yuvFormat, &info);
    const bool alpha = frame.alphaPlane != nullptr;
    const QSize source(int(frame.width), int(frame.height));
    return page_resample::resample_strips(source, target, alpha, [&](int top, int rows, uchar *pixels) {
        // A view of rows top .. top + rows - 1 of the frame's planes; it owns none of them.
        avifImage strip = frame;
        strip.height = uint32_t(rows);
        strip.imageOwnsYUVPlanes = AVIF_FALSE;
        strip.imageOwnsAlphaPlane = AVIF_FALSE;
        for (int p = 0; p < AVIF_PLANE_COUNT_YUV; ++p) {
            if (frame.yuvPlanes[p]) {
                const int row = p == AVIF_CHAN_Y ? top : top >> info.chromaShiftY;
                strip.yuvPlanes[p] = frame.yuvPlanes[p] + size_t(row) * frame.yuvRowBytes[p];
            }
        }
        if (alpha)
            strip.alphaPlane = frame.alphaPlane + size_t(top) * frame.alphaRowBytes;
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, &strip);
        rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
        rgb.depth = 8;
        // A strip has no chroma rows beyond its own to blend with; the nearest keeps strips seamless.
        rgb.chromaUpsampling = AVIF_CHROMA_UPSAMPLING_NEAREST;
        rgb.pixels = pixels;
        rgb.rowBytes = frame.width * (alpha ? 4u : 3u);
        return avifImageYUVToRGB(&strip, &rgb) == AVIF_RESULT_OK;
    });
}

// Decodes AVIF bytes at the size `target_for` gives for the size the header names (that size
// itself: the whole picture); null on any failure and for a picture over the budget.
QImage decode_avif_at(const QByteArray &bytes, const std::function<QSize(const QSize &)> &target_for)
{
    if (bytes.isEmpty())
        return {};
    std::unique_ptr<avifDecoder, DecoderFree> decoder(avifDecoderCreate());
    if (!decoder)
        return {};
    decoder->maxThreads = 2;
    // The library and its codec refuse a picture beyond the budget before decoding any of it.
    decoder->imageSizeLimit = uint32_t(kPictureBudget / 4);
    decoder->imageDimensionLimit = AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT;
    if (avifDecoderSetIOMemory(decoder.get(), reinterpret_cast<const uint8_t *>(bytes.constData()),
                               size_t(bytes.size()))
        != AVIF_RESULT_OK)
        return {};
    if (avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return {};
    // The header names the size: a picture over the budget is refused before its frame is decoded.
    const avifImage *header = decoder->image;
    if (!header || header->width == 0 || header->height == 0
        || qint64(header->width) * header->height * 4 > kPictureBudget)
        return {};
    const QSize source(int(header->width), int(header->height));
    const QSize target = target_for(source);
    if (target.isEmpty())
        return {};
    const bool whole = target == source;
    const DecodingMemory reserved(avif_decoding_bytes(*header, decoder->alphaPresent, whole));
    if (!reserved)
        return {};
    if (avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return {};
    const avifImage *frame = decoder->image;
    if (!frame || frame->width != header->width || frame->height != header->height)
        return {};
    if (!whole)
        return avif_reduced(*frame, target);
    QImage out(source, QImage::Format_RGBA8888);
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

}  // namespace

QImage decode_avif(const QByteArray &bytes)
{
    return decode_avif_at(bytes, [](const QSize &source) { return source; });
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
        // The picture library finds its loaders on first use, which takes longer than reading
        // a page: a PNG through the reduction pays that too.
        QByteArray png;
        QBuffer png_buffer(&png);
        png_buffer.open(QIODevice::WriteOnly);
        tiny.save(&png_buffer, "PNG");
        page_resample::load_reduced(png, QSize(4, 4));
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
    // Reached for other formats and after a failed AVIF attempt; loadFromData leaves the image
    // null when no loader accepts the data.
    QImage image;
    image.loadFromData(bytes);
    return image;
}

namespace {

struct ParsedLimit {
    std::optional<int> limit;
    QString error;
};

// Gives a limit, an error, or neither (unset or unlimited), never both. " 1200 " yields 1200,
// while "0", "-5" and "12.5" yield an error quoting the text untrimmed.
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

// `size` reduced, keeping its proportions, to the most pixels kPictureBudget allows.
QSize within_budget(const QSize &size)
{
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (bytes <= kPictureBudget)
        return size;
    const double scale = std::sqrt(double(kPictureBudget) / double(bytes));
    return QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
}

}  // namespace

QImage limit_size(const QImage &image, std::optional<int> limit)
{
    if (image.isNull())
        return image;
    return reduced_to(image, limited_size(image.size(), limit));
}

// Whole fit bounds both sides: 3000x2000 in a 1200x1200 box becomes 1200x800. Width and height fit
// bound one side and let the other exceed the box: 2000x9000 fitted to width 1000 becomes
// 1000x4500.
QSize fit_size(const QSize &size, const PageFit &fit)
{
    const QSize box = fit.box;
    if (size.isEmpty() || box.isEmpty())
        return size;
    switch (fit.mode) {
    case canvas_geometry::FitMode::whole:
        if (size.width() <= box.width() && size.height() <= box.height())
            return size;
        // Very flat pictures would lose a side to integer truncation: 10000x2 in 100x100 scales to
        // 100x0, which is raised to 100x1.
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

const QString kLayoutSizeKey = QStringLiteral("varnock-layout-size");

// `image`, reduced from a picture of `layout` units, keeps that width on a canvas (through its
// device pixel ratio) and carries the whole layout size, which the ratio alone gives only to
// within a pixel of the reduced picture.
QImage keep_layout_width(QImage image, const QSize &layout)
{
    if (image.isNull() || layout.isEmpty() || image.size() == layout)
        return image;
    image.setDevicePixelRatio(double(image.width()) / double(layout.width()));
    image.setText(kLayoutSizeKey, QStringLiteral("%1x%2").arg(layout.width()).arg(layout.height()));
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
    return keep_layout_width(reduced_to(image, target), layout_size(image));
}

QImage limit_and_fit(const QImage &image, std::optional<int> limit, const PageFit &fit)
{
    if (image.isNull() || image.devicePixelRatio() != 1.0)
        return fit_image(limit_size(image, limit), fit);
    const QSize limited = limited_size(image.size(), limit);
    const QSize target = fit_size(limited, fit);
    if (target == image.size())
        return image;
    return keep_layout_width(reduced_to(image, target), limited);
}

QSize layout_size(const QImage &image)
{
    if (image.isNull())
        return {};
    const QStringList sides = image.text(kLayoutSizeKey).split(QLatin1Char('x'));
    if (sides.size() == 2) {
        const QSize size(sides[0].toInt(), sides[1].toInt());
        if (!size.isEmpty())
            return size;
    }
    return image.deviceIndependentSize().toSize();
}

QSize draw_box(const PageFit &fit)
{
    if (fit.box.isEmpty())
        return {};
    switch (fit.mode) {
    case canvas_geometry::FitMode::width:
        // A zero side means that direction is not bounded.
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
        return keep_layout_width(image, limited);
    }
    if (named_avif && avif_decoding) {
        // Reduced, the frame goes straight into its reduction. A picture that libavif refuses (a
        // PNG or JPEG that only carries the name) goes to the toolkit's loaders below.
        QSize limited;
        const QImage image = decode_avif_at(bytes, [&](const QSize &source) {
            limited = limited_size(source, limit);
            return within_budget(fit_size(limited, fit));
        });
        if (!image.isNull())
            return keep_layout_width(image, limited);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize source = reader.size();
    if (source.isEmpty()) {
        QImage image;
        image.loadFromData(bytes);
        return limit_and_fit(image, limit, fit);
    }
    const QSize limited = limited_size(source, limit);
    const QSize target = within_budget(fit_size(limited, fit));
    // A JPEG decodes straight to a power-of-two reduction, which leaves the resampler the last
    // step.
    const QByteArray format = reader.format();
    const int shrink = format == "jpeg" ? page_resample::jpeg_shrink(source, target) : 1;
    const qint64 decoded_bytes = qint64(source.width() / shrink) * (source.height() / shrink) * 4;
    // A reduced PNG or WebP streams through its reduction rather than being decoded whole; a JPEG
    // the toolkit decodes already reduced (and faster) unless even that is too large.
    const bool streams = format == "png" || format == "webp" || format == "jpeg";
    const bool stream_reduced = format == "png" || format == "webp";
    QImage image;
    if (streams && ((stream_reduced && target != source) || decoded_bytes > kWholeDecodeBytes))
        image = page_resample::load_reduced(bytes, target);
    if (image.isNull()) {
        if (shrink > 1) {
            // The JPEG's own scaling gives exactly 1/shrink of a picture whose sides are whole
            // multiples of it (a part of the toolkit's reader that scales nothing more); the last
            // columns and rows beyond, fewer than `shrink`, are left out: less than a pixel of the
            // page on screen.
            const QSize blocks(source.width() / shrink * shrink, source.height() / shrink * shrink);
            reader.setClipRect(QRect(QPoint(0, 0), blocks));
            reader.setScaledSize(blocks / shrink);
        }
        image = reduced_to(reader.read(), target);
    }
    return keep_layout_width(image, limited);
}

QImage decode_page_whole(const QByteArray &bytes, bool named_avif, std::optional<int> limit, bool avif_decoding)
{
    return decode_page_fitted(bytes, named_avif, limit, PageFit{}, avif_decoding);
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
