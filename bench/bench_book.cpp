#include "bench_book.h"

#include "containers/folder_listing.h"
#include "core/file_kinds.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

bool BenchBook::load(const QString &path, QString *error)
{
    // The window's own checks decide, so that the tool never opens what the window would not
    // (a FIFO named like a book would block the scan for ever).
    const QFileInfo info(path);
    switch (book_route(path, is_single_page_file(path))) {
    case BookRoute::ignored:
        *error = info.exists() ? QStringLiteral("not opened as a book: ") + path
                               : QStringLiteral("no such file or folder: ") + path;
        return false;
    case BookRoute::single_file:
    case BookRoute::folder: {
        if (!book_.open_folder(info.isDir() ? path : info.absolutePath())) {
            *error = QStringLiteral("cannot list ") + path;
            return false;
        }
        return true;
    }
    case BookRoute::container:
        break;
    }
    return book_.scan_now(path, 1000, error);
}

void close_warning_boxes(QTimer &closer, QStringList *texts)
{
    QObject::connect(&closer, &QTimer::timeout, [texts] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (const auto *box = qobject_cast<QMessageBox *>(modal); box && texts)
            texts->append(box->text());
        modal->close();
    });
    closer.start(50);
}

QString bench_field(const QString &text)
{
    QString out = text;
    out.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return out;
}
