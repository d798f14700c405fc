#pragma once

// Small books made in the tests of the page display: folder books of PNG pages (ZIP books come
// from the containers' fixtures).
#include "app/manga_viewer.h"
#include "display/manga_canvas_view.h"

#include <QDir>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "containers/book_fixtures.h"
#include "support/stdout_capture.h"

namespace display_fixture {

// Page i is (100 + i) pixels wide, so the width on the canvas tells which page it shows.
inline QByteArray page_png(int i)
{
    return book_fixtures::png(100 + i, 60, QColor::fromHsv((i * 37) % 360, 200, 200));
}

inline void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder book: "NN.png" pages, with some names given other contents.
inline QString make_folder_book(const QTemporaryDir &dir, int pages, const QHash<QString, QByteArray> &others = {})
{
    const QString folder = dir.filePath(QStringLiteral("book"));
    QDir().mkpath(folder);
    for (int i = 0; i < pages; ++i)
        write_file(folder + QStringLiteral("/%1.png").arg(i, 2, 10, QLatin1Char('0')), page_png(i));
    for (auto it = others.begin(); it != others.end(); ++it)
        write_file(folder + QLatin1Char('/') + it.key(), it.value());
    return folder;
}

inline int shown_width(const MangaViewer &w, bool right = false)
{
    const QGraphicsPixmapItem *item = right ? w.parts().manga_display->right_item : w.parts().manga_display->left_item;
    return item->pixmap().isNull() ? -1 : item->pixmap().width();
}

}  // namespace display_fixture
