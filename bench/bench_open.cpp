/*
 * Times a window's load_target from the call until the book stops loading, running the event loop
 * meanwhile, then prints the milliseconds and the page count.
 */
#include "bench_commands.h"

#include "bench_book.h"

#include "app/manga_viewer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

int bench_open(const QStringList &args)
{
    MangaViewer window;
    QTimer closer;
    // Started before the load, so that a box opened during that call is closed too.
    close_warning_boxes(closer);

    QElapsedTimer timer;
    timer.start();
    window.load_target(args.first());
    while (window.book().is_loading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 ms = timer.elapsed();
    QTextStream out(stdout);
    out << ms << " ms\n" << window.book().pages().size() << " pages\n";
    return 0;
}
