#pragma once

// Pictures the tests make pages of, and what they measure in what is drawn.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace page_pictures {

// The same in grey, a quarter of the memory for large pages.
inline QImage grey_stripes(QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = x % 2 ? 255 : 0;
    }
    return image;
}

// One-pixel black and white columns, the hardest screentone there is.
inline QImage stripes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return image;
}

// `image` written in `format` ("PNG", "JPEG", ...).
inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

struct PatchGrey {
    double mean;
    double sd;
};

// Mean and standard deviation of the grey in a 120 x 120 patch of `image` centred at `centre`.
inline PatchGrey patch_grey(const QImage &image, QPoint centre)
{
    double sum = 0, squares = 0;
    for (int y = centre.y() - 60; y < centre.y() + 60; ++y) {
        for (int x = centre.x() - 60; x < centre.x() + 60; ++x) {
            const double grey = qGray(image.pixel(x, y));
            sum += grey;
            squares += grey * grey;
        }
    }
    const double n = 120.0 * 120.0;
    const double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

// The sum of the differences in red, green and blue.
inline int colour_distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

// How many pixels of `area` are close to `colour` (a distance under 30).
inline int pixels_near(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += colour_distance(image.pixelColor(x, y), colour) < 30 ? 1 : 0;
    return count;
}

}  // namespace page_pictures
