#include "display/page_decoder.h"

#include "containers/pdf_page_renderer.h"
#include "display/page_resample.h"
#include "support/page_pictures.h"

#include <QTest>

#include <avif/avif.h>

#include <cmath>

using namespace page_pictures;

namespace {

// Red rises from left to right and green from top to bottom, while blue stays at 128, so a flipped
// picture or swapped channels show up in a pixel check. Integer division keeps the last column
// just under 255: at width 32, x = 31 gives 31 * 255 / 32 = 247.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGBA8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / w, y * 255 / h, 128));
    return image;
}

// An AVIF file made with libavif's encoder (empty when this build has none).
QByteArray avif_bytes(const QImage &source, avifPixelFormat yuv = AVIF_PIXEL_FORMAT_YUV444)
{
    if (!avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE))
        return {};
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    avifImage *image = avifImageCreate(uint32_t(rgba.width()), uint32_t(rgba.height()), 8, yuv);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.pixels = const_cast<uint8_t *>(rgba.constBits());
    rgb.rowBytes = uint32_t(rgba.bytesPerLine());
    QByteArray out;
    if (avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK) {
        avifEncoder *encoder = avifEncoderCreate();
        encoder->speed = 10;
        avifRWData data = AVIF_DATA_EMPTY;
        if (avifEncoderWrite(encoder, image, &data) == AVIF_RESULT_OK)
            out = QByteArray(reinterpret_cast<const char *>(data.data), qsizetype(data.size));
        avifRWDataFree(&data);
        avifEncoderDestroy(encoder);
    }
    avifImageDestroy(image);
    return out;
}

// A page drawn reduced as the PDF renderer sends it: PPM, naming its whole size.
QByteArray drawn_ppm(const QImage &whole, const QSize &drawn)
{
    return PdfPageRenderer::encode_ppm(whole.scaled(drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                       whole.size());
}

}  // namespace

class TstPageDecoder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodes_by_name_and_content_data();
    void decodes_by_name_and_content();
    void avif_colours_survive();
    void size_limit_data();
    void size_limit();
    void bad_limit_leaves_page_alone();
    void fit_to_canvas_data();
    void fit_to_canvas();
    void decodes_straight_to_the_fitted_size_data();
    void decodes_straight_to_the_fitted_size();
    void pages_drawn_for_a_fit_are_kept_data();
    void pages_drawn_for_a_fit_are_kept();
    void jpeg_too_large_to_decode_whole_is_shown_reduced();
    void large_pages_are_shown_at_their_fit_data();
    void large_pages_are_shown_at_their_fit();
    void avif_over_the_budget_is_refused_from_its_header();
    void reduced_avif_keeps_its_colours_in_every_strip_data();
    void reduced_avif_keeps_its_colours_in_every_strip();
    void stripes_reduce_to_an_even_grey_data();
    void stripes_reduce_to_an_even_grey();
    void resampling_keeps_rows_and_alpha_data();
    void resampling_keeps_rows_and_alpha();
    void video_and_avif_names_data();
    void video_and_avif_names();
};

void TstPageDecoder::decodes_by_name_and_content_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("named_avif");
    QTest::addColumn<bool>("avif_decoding");
    // An invalid QSize() marks rows where no image may come out.
    QTest::addColumn<QSize>("size");

    const QImage source = gradient(24, 16);
    const QByteArray png = encoded(source, "PNG");
    QTest::newRow("png") << png << false << true << QSize(24, 16);
    QTest::newRow("jpeg") << encoded(source, "JPEG") << false << true << QSize(24, 16);
    // libavif rejects it; the page still reaches the toolkit's loaders.
    QTest::newRow("png named avif") << png << true << true << QSize(24, 16);
    // With AVIF decoding switched off, a misleading name must still not keep a readable page from
    // loading.
    QTest::newRow("png named avif, no avif decoder") << png << true << false << QSize(24, 16);
    QTest::newRow("garbage named avif") << QByteArray("not an image at all") << true << true << QSize();
    QTest::newRow("garbage") << QByteArray(64, '\x7f') << false << true << QSize();
    QTest::newRow("empty") << QByteArray() << true << true << QSize();
    // Twenty bytes hold the PNG signature, the first chunk's length and type, and the width, but
    // stop before the height.
    QTest::newRow("truncated png") << png.left(20) << false << true << QSize();
    const QByteArray avif = avif_bytes(source);
    // Without an encoder there are no AVIF rows, and the remaining rows still run.
    if (!avif.isEmpty()) {
        QTest::newRow("avif") << avif << true << true << QSize(24, 16);
        QTest::newRow("truncated avif") << avif.left(avif.size() / 2) << true << true << QSize();
    }
}

void TstPageDecoder::decodes_by_name_and_content()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, named_avif);
    QFETCH(bool, avif_decoding);
    QFETCH(QSize, size);
    const QImage image = page_decoder::decode_page(bytes, named_avif, avif_decoding);
    // A null QImage reports 0x0, which differs from the invalid QSize() in the table, so it is
    // mapped first.
    QCOMPARE(image.isNull() ? QSize() : image.size(), size);
}

void TstPageDecoder::avif_colours_survive()
{
    const QByteArray avif = avif_bytes(gradient(32, 32));
    if (avif.isEmpty())
        QSKIP("no AVIF encoder in this build");
    QVERIFY(page_decoder::avif_available());
    const QImage image = page_decoder::decode_avif(avif);
    QCOMPARE(image.size(), QSize(32, 32));
    // The source corner is about 247 in red and green; the threshold of 200 leaves room for lossy
    // compression.
    const QColor corner = image.pixelColor(31, 31);
    QVERIFY2(corner.red() > 200 && corner.green() > 200, qPrintable(corner.name()));
    // Called directly, the AVIF decoder has no fallback: PNG bytes give a null image, whereas
    // decode_page accepts them under an AVIF name.
    QVERIFY(page_decoder::decode_avif(encoded(gradient(8, 8), "PNG")).isNull());
}

void TstPageDecoder::size_limit_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("limited");
    // The limit applies to the longer side and the other follows in proportion: 1500 * 2048 / 3000
    // = 1024.
    QTest::newRow("wide") << "2048" << QSize(3000, 1500) << QSize(2048, 1024);
    QTest::newRow("exactly the limit") << "2048" << QSize(2048, 2048) << QSize(2048, 2048);
    QTest::newRow("tall within") << "2048" << QSize(1000, 2048) << QSize(1000, 2048);
    QTest::newRow("tall beyond") << "2048" << QSize(1000, 4000) << QSize(512, 2048);
    // A setting that is not a number leaves the page at its full size.
    QTest::newRow("unlimited") << QStringLiteral("無制限 / Unlimited") << QSize(5000, 300) << QSize(5000, 300);
}

void TstPageDecoder::size_limit()
{
    QFETCH(QString, setting);
    QFETCH(QSize, size);
    QFETCH(QSize, limited);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const auto limit = page_decoder::max_dimension_from_setting(setting);
    QCOMPARE(page_decoder::limit_size(image, limit).size(), limited);
}

void TstPageDecoder::bad_limit_leaves_page_alone()
{
    QVERIFY(!page_decoder::max_dimension_from_setting(QStringLiteral("abc")).has_value());
    QVERIFY(!page_decoder::max_dimension_from_setting(QStringLiteral("0")).has_value());
    // An invalid QVariant, like text or zero, yields no limit rather than a limit of zero.
    QVERIFY(!page_decoder::max_dimension_from_setting(QVariant()).has_value());
    QCOMPARE(page_decoder::max_dimension_from_setting(QStringLiteral("4096")), std::optional(4096));
}

void TstPageDecoder::fit_to_canvas_data()
{
    using canvas_geometry::FitMode;
    QTest::addColumn<QSize>("page");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("kept");
    // Height gives the smaller factor, 800 / 2560 = 0.3125, and 1800 * 0.3125 = 562.5 is expected
    // as 562. The height fit below expects 563 for the same page, so the two modes round
    // differently.
    QTest::newRow("whole: height decides")
        << QSize(1800, 2560) << QSize(1000, 800) << int(FitMode::whole) << QSize(562, 800);
    QTest::newRow("whole: width decides")
        << QSize(3000, 1000) << QSize(1000, 800) << int(FitMode::whole) << QSize(1000, 333);
    QTest::newRow("whole: small page never enlarged")
        << QSize(100, 60) << QSize(1000, 800) << int(FitMode::whole) << QSize(100, 60);
    QTest::newRow("width fit") << QSize(1800, 2560) << QSize(1000, 800) << int(FitMode::width) << QSize(1000, 1422);
    QTest::newRow("height fit") << QSize(1800, 2560) << QSize(1000, 800) << int(FitMode::height) << QSize(563, 800);
    // Only height counts in this mode: 500 is already below 800, so the page stays whole although
    // it is wider than the box.
    QTest::newRow("height fit, low page")
        << QSize(1800, 500) << QSize(1000, 800) << int(FitMode::height) << QSize(1800, 500);
    // An invalid box means no fitting at all.
    QTest::newRow("no canvas size yet") << QSize(1800, 2560) << QSize() << int(FitMode::whole) << QSize(1800, 2560);
}

void TstPageDecoder::fit_to_canvas()
{
    QFETCH(QSize, page);
    QFETCH(QSize, box);
    QFETCH(int, mode);
    QFETCH(QSize, kept);
    const page_decoder::PageFit fit{box, canvas_geometry::FitMode(mode)};
    QCOMPARE(page_decoder::fit_size(page, fit), kept);
    QImage image(page, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const QImage fitted = page_decoder::fit_image(image, fit);
    QCOMPARE(fitted.size(), kept);
    // Laid out as the whole page would be, within one pixel of the reduced picture.
    const double pixel = 1.0 / fitted.devicePixelRatio();
    QCOMPARE(qRound(fitted.deviceIndependentSize().width()), page.width());
    // One pixel ratio serves both sides, so rounding shows up in the height. For 1800x2560 kept at
    // 562x800 the ratio is 562 / 1800, which lays the height out at about 2562, and one reduced
    // pixel is worth about 3.2.
    QVERIFY(std::abs(fitted.deviceIndependentSize().height() - page.height()) <= pixel);
}

void TstPageDecoder::decodes_straight_to_the_fitted_size_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("limit");  // 0: none
    QTest::addColumn<QSize>("kept");
    QTest::addColumn<int>("layout_width");
    QTest::addColumn<QSize>("drawn_at");  // a page drawn reduced to this size; empty: stored
    QTest::newRow("jpeg") << QByteArray("JPEG") << 0 << QSize(225, 320) << 900 << QSize();
    QTest::newRow("png") << QByteArray("PNG") << 0 << QSize(225, 320) << 900 << QSize();
    // The limit comes first and sets the layout: 900x1280 becomes 450x640, and the fit then halves
    // the pixels to 225x320 while the layout width stays 450.
    QTest::newRow("jpeg within the size limit") << QByteArray("JPEG") << 640 << QSize(225, 320) << 450 << QSize();
    // 200 / 1280 brings the page to 140x200, which already fits the 400x320 box, so pixels and
    // layout agree.
    QTest::newRow("limit alone") << QByteArray("JPEG") << 200 << QSize(140, 200) << 140 << QSize();
    // A page drawn for this canvas is kept as drawn, laid out at its whole size.
    QTest::newRow("drawn for the canvas") << QByteArray() << 0 << QSize(225, 320) << 900 << QSize(225, 320);
    QTest::newRow("drawn, within the size limit") << QByteArray() << 640 << QSize(225, 320) << 450 << QSize(225, 320);
    // A drawing larger than the fit is reduced again, yet is still laid out at the whole page's
    // width of 900.
    QTest::newRow("drawn for a larger canvas") << QByteArray() << 0 << QSize(225, 320) << 900 << QSize(450, 640);
}

void TstPageDecoder::pages_drawn_for_a_fit_are_kept_data()
{
    QTest::addColumn<QSize>("whole");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("box");
    using M = canvas_geometry::FitMode;
    QTest::newRow("whole page, height binds") << QSize(1800, 2560) << int(M::whole) << QSize(864, 778);
    QTest::newRow("whole page, width binds") << QSize(2560, 1800) << int(M::whole) << QSize(864, 778);
    // The kept size is about 864x1229, taller than the box, so the box given to the renderer must
    // not hold the height to 778.
    QTest::newRow("width fit") << QSize(1800, 2560) << int(M::width) << QSize(864, 778);
    QTest::newRow("height fit") << QSize(1800, 2560) << int(M::height) << QSize(864, 778);
    QTest::newRow("odd sizes") << QSize(1237, 1751) << int(M::whole) << QSize(997, 613);
    // The page already fits, so neither side may enlarge it.
    QTest::newRow("smaller than the canvas") << QSize(595, 842) << int(M::whole) << QSize(1200, 1000);
}

// A page the PDF renderer draws for a fit's box must be within a pixel of the size the page
// show keeps for that fit, or every page drawn would be dropped as made for another canvas.
void TstPageDecoder::pages_drawn_for_a_fit_are_kept()
{
    QFETCH(QSize, whole);
    QFETCH(int, mode);
    QFETCH(QSize, box);
    const page_decoder::PageFit fit{box, canvas_geometry::FitMode(mode)};
    const QSize drawn = PdfPageRenderer::reduced_size(whole, page_decoder::draw_box(fit));
    const QSize kept = page_decoder::fit_size(whole, fit);
    QVERIFY2(std::abs(drawn.width() - kept.width()) <= 1 && std::abs(drawn.height() - kept.height()) <= 1,
             qPrintable(QStringLiteral("drawn %1x%2, kept %3x%4")
                            .arg(drawn.width())
                            .arg(drawn.height())
                            .arg(kept.width())
                            .arg(kept.height())));
}

void TstPageDecoder::decodes_straight_to_the_fitted_size()
{
    QFETCH(QByteArray, format);
    QFETCH(int, limit);
    QFETCH(QSize, kept);
    QFETCH(int, layout_width);
    QFETCH(QSize, drawn_at);
    // An empty drawn_at selects a stored page in the row's format; otherwise the format is unused
    // and the bytes are a PPM.
    const QByteArray bytes = drawn_at.isEmpty() ? encoded(gradient(900, 1280), format.constData())
                                                : drawn_ppm(gradient(900, 1280), drawn_at);
    // A reduced drawing has to be recognised from its bytes alone, and ordinary PNG or JPEG pages
    // must not be taken for one.
    QCOMPARE(page_decoder::is_reduced_drawing(bytes), !drawn_at.isEmpty());
    const page_decoder::PageFit fit{QSize(400, 320), canvas_geometry::FitMode::whole};
    const QImage image =
        page_decoder::decode_page_fitted(bytes, false, limit ? std::optional(limit) : std::nullopt, fit);
    QCOMPARE(image.size(), kept);
    QCOMPARE(qRound(image.deviceIndependentSize().width()), layout_width);
    // The colours are those of the page (a gradient from left to right).
    QVERIFY(qRed(image.pixel(kept.width() - 2, kept.height() / 2)) > 200);
    // Samples sit one pixel in from the edges. At width 225, pixel 1 covers source columns 4 to 7
    // with red near 1, and pixel 223 covers columns 892 to 895 with red near 252.
    QVERIFY(qRed(image.pixel(1, kept.height() / 2)) < 40);
    QVERIFY(page_decoder::decode_page_fitted(QByteArray("garbage"), false, std::nullopt, fit).isNull());
}

void TstPageDecoder::jpeg_too_large_to_decode_whole_is_shown_reduced()
{
    // 8200 x 8200 colour pixels take more than the toolkit's 128 MB ceiling when whole.
    QByteArray bytes;
    {
        QImage page(8200, 8200, QImage::Format_RGB32);
        page.fill(qRgb(200, 30, 40));
        bytes = encoded(page, "JPEG");
    }
    QVERIFY(QImage::fromData(bytes).isNull());
    const page_decoder::PageFit fit{QSize(1400, 900), canvas_geometry::FitMode::whole};
    const QImage image = page_decoder::decode_page_fitted(bytes, false, std::nullopt, fit);
    QCOMPARE(image.size(), QSize(900, 900));
    QVERIFY(qRed(image.pixel(450, 450)) > 180);
    // Whole, for the magnifier, it is more than the 256 MiB a page may take: it comes at the
    // largest size within that, laid out as the whole page.
    const QImage whole = page_decoder::decode_page_whole(bytes, false, std::nullopt);
    QVERIFY(qint64(whole.width()) * whole.height() * 4 <= 256LL * 1024 * 1024);
    QVERIFY(whole.width() > 8000 && whole.width() == whole.height());
    QCOMPARE(page_decoder::layout_size(whole), QSize(8200, 8200));
    QVERIFY(qRed(whole.pixel(4000, 4000)) > 180);
}

void TstPageDecoder::large_pages_are_shown_at_their_fit_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("mode");
    using M = canvas_geometry::FitMode;
    // Every page here takes more than the toolkit's 128 MB when decoded whole.
    QTest::newRow("png 5000x7000, 1400x900")
        << QByteArray("PNG") << QSize(5000, 7000) << QSize(1400, 778) << int(M::whole);
    QTest::newRow("png 6000x8500, spread half")
        << QByteArray("PNG") << QSize(6000, 8500) << QSize(700, 778) << int(M::whole);
    QTest::newRow("png 6000x8500, width fit")
        << QByteArray("PNG") << QSize(6000, 8500) << QSize(1400, 778) << int(M::width);
    // Reduced by less than 2: nothing shrinks while decoding, and still nothing is decoded whole.
    QTest::newRow("png 5000x7000, 4K width fit")
        << QByteArray("PNG") << QSize(5000, 7000) << QSize(3840, 2100) << int(M::width);
    QTest::newRow("jpeg 6000x6000, 4K width fit")
        << QByteArray("JPEG") << QSize(6000, 6000) << QSize(3840, 2100) << int(M::width);
    QTest::newRow("jpeg 6000x8500, spread half")
        << QByteArray("JPEG") << QSize(6000, 8500) << QSize(960, 958) << int(M::whole);
    QTest::newRow("webp 5000x7000, 1400x900")
        << QByteArray("WEBP") << QSize(5000, 7000) << QSize(1400, 778) << int(M::whole);
    QTest::newRow("webp 6000x8500, height fit")
        << QByteArray("WEBP") << QSize(6000, 8500) << QSize(1400, 778) << int(M::height);
    QTest::newRow("avif 6000x6000, 1400x900")
        << QByteArray("AVIF") << QSize(6000, 6000) << QSize(1400, 778) << int(M::whole);
}

// A page too large to decode whole is read through its reduction: shown at its fit, an even grey
// where it is made of one-pixel stripes, and kept whole for the magnifier within the budget.
void TstPageDecoder::large_pages_are_shown_at_their_fit()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(QSize, box);
    QFETCH(int, mode);
    const page_decoder::PageFit fit{box, canvas_geometry::FitMode(mode)};
    const bool avif = format == "AVIF";
    // Lossy formats blur stripes on their own; those pages are one colour.
    QByteArray bytes;
    if (avif) {
        QImage page(size, QImage::Format_RGB32);
        page.fill(qRgb(200, 30, 40));
        bytes = avif_bytes(page);
        if (bytes.isEmpty())
            QSKIP("no AVIF encoder in this build");
    } else if (format == "PNG") {
        bytes = encoded(grey_stripes(size), "PNG");
    } else {
        QImage page(size, QImage::Format_RGB32);
        page.fill(qRgb(200, 30, 40));
        bytes = encoded(page, format.constData());
    }
    QVERIFY(!bytes.isEmpty());
    const QImage shown = page_decoder::decode_page_fitted(bytes, avif, std::nullopt, fit);
    QCOMPARE(shown.size(), page_decoder::fit_size(size, fit));
    QCOMPARE(page_decoder::layout_size(shown), size);
    const QPoint centre(shown.width() / 2, shown.height() / 2);
    if (format == "PNG") {
        // Reduced by less than 2, no kernel of a few lobes takes the finest stripes away entirely:
        // there only their average is looked at.
        const auto [mean, sd] = patch_grey(shown, centre);
        const double sd_bound = size.width() >= 2 * shown.width() ? 4 : 40;
        QVERIFY2(sd < sd_bound && std::abs(mean - 127.5) < 12,
                 qPrintable(QStringLiteral("grey %1, sd %2").arg(mean).arg(sd)));
    } else {
        QVERIFY2(colour_distance(shown.pixelColor(centre), QColor(200, 30, 40)) < 20,
                 qPrintable(shown.pixelColor(centre).name()));
    }
    // Whole, for the magnifier: at the largest size within the budget of 256 MiB.
    if (format != "JPEG" || size != QSize(6000, 6000))
        return;
    const QImage whole = page_decoder::decode_page_whole(bytes, false, std::nullopt);
    QCOMPARE(whole.size(), size);
    QCOMPARE(page_decoder::layout_size(whole), size);
}

void TstPageDecoder::avif_over_the_budget_is_refused_from_its_header()
{
    // A picture whose header names 16384 x 16384 pixels (1 GiB decoded) in one colour compresses
    // to a few kilobytes; it is refused before its frame is decoded, and a page within the
    // budget from the same encoder decodes.
    if (!page_decoder::avif_available())
        QSKIP("no AVIF decoder in this build");
    QImage small(64, 64, QImage::Format_RGB32);
    small.fill(qRgb(40, 90, 200));
    const QByteArray bytes = avif_bytes(small);
    if (bytes.isEmpty())
        QSKIP("no AVIF encoder in this build");
    QVERIFY(!page_decoder::decode_avif(bytes).isNull());
    // The sizes live in the "ispe" box: rewritten, the file claims 16384 x 16384.
    QByteArray claimed = bytes;
    const qsizetype ispe = claimed.indexOf("ispe");
    QVERIFY(ispe > 0);
    for (const qsizetype at : {ispe + 8, ispe + 12}) {
        claimed[at] = 0;
        claimed[at + 1] = 0;
        claimed[at + 2] = char(0x40);
        claimed[at + 3] = 0;
    }
    QVERIFY(page_decoder::decode_avif(claimed).isNull());
    QVERIFY(page_decoder::decode_page_fitted(claimed, true, std::nullopt, {QSize(1400, 778)}).isNull());
}

void TstPageDecoder::reduced_avif_keeps_its_colours_in_every_strip_data()
{
    QTest::addColumn<int>("yuv");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("4:4:4") << int(AVIF_PIXEL_FORMAT_YUV444) << false;
    QTest::newRow("4:2:0") << int(AVIF_PIXEL_FORMAT_YUV420) << false;
    QTest::newRow("4:2:2, alpha") << int(AVIF_PIXEL_FORMAT_YUV422) << true;
}

// A reduced AVIF frame is converted a strip of rows at a time: bands of colour across the page,
// none of them a whole number of strips high, land where they are in the page, in their colours.
void TstPageDecoder::reduced_avif_keeps_its_colours_in_every_strip()
{
    QFETCH(int, yuv);
    QFETCH(bool, alpha);
    const QColor bands[] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 220), QColor(230, 220, 40)};
    QImage page(600, 903, QImage::Format_ARGB32);
    for (int y = 0; y < page.height(); ++y) {
        QColor colour = bands[y * 4 / page.height()];
        if (alpha && y * 4 / page.height() == 3)
            colour.setAlpha(0);
        for (int x = 0; x < page.width(); ++x)
            page.setPixelColor(x, y, colour);
    }
    const QByteArray bytes = avif_bytes(page, avifPixelFormat(yuv));
    if (bytes.isEmpty() || !page_decoder::avif_available())
        QSKIP("no AVIF encoder or decoder in this build");
    const page_decoder::PageFit fit{QSize(200, 301), canvas_geometry::FitMode::whole};
    const QImage shown = page_decoder::decode_page_fitted(bytes, true, std::nullopt, fit);
    QCOMPARE(shown.size(), QSize(200, 301));
    QCOMPARE(page_decoder::layout_size(shown), page.size());
    for (int band = 0; band < 4; ++band) {
        const QColor got = shown.pixelColor(100, (2 * band + 1) * 301 / 8);
        if (alpha && band == 3) {
            QCOMPARE(got.alpha(), 0);
            continue;
        }
        QVERIFY2(colour_distance(got, bands[band]) < 30 && got.alpha() == 255,
                 qPrintable(QStringLiteral("band %1: %2").arg(band).arg(got.name(QColor::HexArgb))));
    }
}

void TstPageDecoder::stripes_reduce_to_an_even_grey_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("mode");
    using M = canvas_geometry::FitMode;
    // The canvases of a 1400 x 900 and a 1920 x 1080 window, for a page alone and for each page
    // of a spread (half the width).
    QTest::newRow("png, 1400x900") << QByteArray("PNG") << QSize(1400, 778) << int(M::whole);
    QTest::newRow("png, 1400x900 spread") << QByteArray("PNG") << QSize(700, 778) << int(M::whole);
    QTest::newRow("png, 1920x1080") << QByteArray("PNG") << QSize(1920, 958) << int(M::whole);
    QTest::newRow("png, 1920x1080 spread") << QByteArray("PNG") << QSize(960, 958) << int(M::whole);
    QTest::newRow("png, width fit") << QByteArray("PNG") << QSize(700, 778) << int(M::width);
    QTest::newRow("jpeg, 1400x900") << QByteArray("JPEG") << QSize(1400, 778) << int(M::whole);
    QTest::newRow("jpeg, 1920x1080 spread") << QByteArray("JPEG") << QSize(960, 958) << int(M::whole);
}

// The stores reduce a page of one-pixel stripes (1800 x 2560) to an even grey for every canvas,
// as the worker decodes it and as it is reduced when it arrives whole.
void TstPageDecoder::stripes_reduce_to_an_even_grey()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, box);
    QFETCH(int, mode);
    const page_decoder::PageFit fit{box, canvas_geometry::FitMode(mode)};
    const QImage page = stripes({1800, 2560});
    const QImage decoded =
        page_decoder::decode_page_fitted(encoded(page, format.constData()), false, std::nullopt, fit);
    const QImage arrived = page_decoder::fit_image(page, fit);
    for (const QImage &reduced : {decoded, arrived}) {
        QCOMPARE(reduced.size(), page_decoder::fit_size(page.size(), fit));
        const auto [mean, sd] = patch_grey(reduced, {reduced.width() / 2, reduced.height() / 2});
        QVERIFY2(sd < 4 && std::abs(mean - 127.5) < 12, qPrintable(QStringLiteral("grey %1, sd %2").arg(mean).arg(sd)));
    }
}

void TstPageDecoder::resampling_keeps_rows_and_alpha_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("kept_format");
    // Rows of a grey or RGB888 picture of odd width are padded to whole words.
    QTest::newRow("grey, odd width") << int(QImage::Format_Grayscale8) << int(QImage::Format_Grayscale8);
    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << int(QImage::Format_RGB32);
    QTest::newRow("RGB888, odd width") << int(QImage::Format_RGB888) << int(QImage::Format_RGB32);
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << int(QImage::Format_ARGB32_Premultiplied);
}

// A picture whose left half is clear (transparent where it has an alpha channel) and whose right
// half is black, reduced by three: each half stays in its place and keeps its tone, and no pixel
// of a premultiplied result has more colour than alpha (the kernel overshoots at the edge).
void TstPageDecoder::resampling_keeps_rows_and_alpha()
{
    QFETCH(int, format);
    QFETCH(int, kept_format);
    QImage source(303, 201, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, x < 151 ? qRgba(255, 255, 255, 0) : qRgba(0, 0, 0, 255));
    const bool alpha = format == QImage::Format_ARGB32;
    const QImage picture = source.convertToFormat(QImage::Format(format));
    const QImage reduced = page_resample::resampled(picture, QSize(101, 67));
    QCOMPARE(reduced.size(), QSize(101, 67));
    QCOMPARE(int(reduced.format()), kept_format);
    for (int y = 0; y < reduced.height(); ++y) {
        for (int x = 0; x < reduced.width(); ++x) {
            const QRgb p = reduced.pixel(x, y);
            if (alpha) {
                QVERIFY(qRed(p) <= qAlpha(p) && qGreen(p) <= qAlpha(p) && qBlue(p) <= qAlpha(p));
            } else {
                QCOMPARE(qAlpha(p), 255);
            }
        }
    }
    // Away from the edge: the clear half at the left, the black half at the right, on every row.
    for (const int y : {0, 33, 66}) {
        const QRgb left = reduced.pixel(10, y), right = reduced.pixel(90, y);
        QVERIFY(alpha ? qAlpha(left) == 0 : qGray(left) > 245);
        QCOMPARE(qGray(right), 0);
        QCOMPARE(qAlpha(right), 255);
    }
    QVERIFY(page_resample::resampled(QImage(), QSize(10, 10)).isNull());
    QVERIFY(page_resample::resampled(picture, QSize()).isNull());
}

void TstPageDecoder::video_and_avif_names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("avif");
    QTest::newRow("upper-case video") << "Clip.MP4" << true << false;
    // Only the ending of the whole string decides, so the archive's own suffix in the middle has
    // no effect.
    QTest::newRow("archive member video") << "book.zip / extras/a.webm" << true << false;
    QTest::newRow("mkv") << "x.mkv" << true << false;
    QTest::newRow("avif") << "p/01.AVIF" << false << true;
    QTest::newRow("image") << "01.jpg" << false << false;
    QTest::newRow("video word inside") << "mp4.jpg" << false << false;
}

void TstPageDecoder::video_and_avif_names()
{
    QFETCH(QString, name);
    QFETCH(bool, video);
    QFETCH(bool, avif);
    QCOMPARE(page_decoder::is_video_name(name), video);
    QCOMPARE(page_decoder::is_avif_name(name), avif);
}

// QImage works without a GUI application, so the tests need no display. The class is declared in
// this source file, which is why moc's output is included after it.
QTEST_GUILESS_MAIN(TstPageDecoder)
#include "tst_page_decoder.moc"
