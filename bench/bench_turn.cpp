// varnock-bench turn BOOK [--pages N] [--every MS] [--spread]
#include "bench_commands.h"

#include "bench_book.h"

#include "app/manga_viewer.h"
#include "containers/archive_reader.h"
#include "core/app_settings.h"
#include "core/natural_sort.h"
#include "display/manga_canvas_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QPdfDocument>
#include <QPushButton>
#include <QSettings>
#include <QTextStream>
#include <QThread>

#include <algorithm>

namespace {

const QStringList kImageExts = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp"),
                                QStringLiteral("tiff"), QStringLiteral("avif")};

bool is_image_name(const QString &name)
{
    return kImageExts.contains(QFileInfo(name).suffix().toLower());
}

// Peak resident set of this process so far, in MiB.
double peak_rss_mib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Listing the book and decoding its first page with the toolkit and the archive library
// alone: the least any reader has to do before the first page can be shown.
double floor_ms(const QString &book)
{
    QElapsedTimer clock;
    clock.start();
    const QFileInfo info(book);
    QImage first;
    if (info.isDir()) {
        QStringList names = QDir(book).entryList(QDir::Files);
        names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return !is_image_name(n); }),
                    names.end());
        natural_stable_sort(names);
        if (!names.isEmpty())
            first.load(QDir(book).filePath(names.first()));
    } else if (info.suffix().toLower() == QLatin1String("pdf")) {
        QPdfDocument doc;
        doc.load(book);
        if (doc.pageCount() > 0) {
            const QSizeF points = doc.pagePointSize(0);
            const double scale = points.height() > 0 ? 900.0 / points.height() : 1.0;
            first = doc.render(0, (points * scale).toSize());
        }
    } else {
        auto opened = open_archive_reader(book);
        if (opened.ok()) {
            QList<MemberInfo> members = opened.value->list();
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [](const MemberInfo &m) { return m.is_dir || !is_image_name(m.name); }),
                          members.end());
            natural_stable_sort(members, [](const MemberInfo &m) -> const QString & { return m.name; });
            if (!members.isEmpty()) {
                const auto bytes = opened.value->read_member(members.first().index);
                first.loadFromData(bytes.value);
            }
        }
    }
    return first.isNull() ? -1.0 : double(clock.nsecsElapsed()) / 1e6;
}

// What the canvas shows: changes whenever another pixmap is put on it.
QPair<qint64, qint64> canvas_state(const MangaViewer &w)
{
    return {w.parts().manga_display->left_item->pixmap().cacheKey(),
            w.parts().manga_display->right_item->pixmap().cacheKey()};
}

bool canvas_has_page(const MangaViewer &w)
{
    return !w.parts().manga_display->left_item->pixmap().isNull()
           || !w.parts().manga_display->right_item->pixmap().isNull();
}

// Runs the event loop until `done` holds or `limit_ms` pass; false on time-out.
template <class Done> bool spin_until(Done done, int limit_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!done())
            QThread::usleep(200);
    }
    return true;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = qsizetype(std::ceil(p * double(values.size()))) - 1;
    return values.at(std::clamp<qsizetype>(at, 0, values.size() - 1));
}

}  // namespace

int bench_turn(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    QString book;
    int pages = 300;
    int every_ms = 150;
    bool spread = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pages") && i + 1 < args.size())
            pages = args[++i].toInt();
        else if (args[i] == QLatin1String("--every") && i + 1 < args.size())
            every_ms = args[++i].toInt();
        else if (args[i] == QLatin1String("--spread"))
            spread = true;
        else if (book.isEmpty())
            book = args[i];
    }
    if (book.isEmpty() || !QFileInfo::exists(book) || pages < 0 || every_ms < 0) {
        err << "usage: varnock-bench turn BOOK [--pages N] [--every MS] [--spread]\n";
        return 2;
    }
    book = QFileInfo(book).absoluteFilePath();

    MangaViewer w;
    // What the window says, it says in English here; set before the window is laid out, since
    // other texts give the canvas another size, and a change of size while the book opens makes
    // its pages anew.
    w.set_language(QStringLiteral("English"));
    w.resize(1400, 900);
    w.show();
    QCoreApplication::processEvents();
    // A bench run starts at the first page with the default settings, whatever an earlier run
    // or the user stored.
    for (QLatin1StringView key : {AppSettings::Key::book_page_history_json, AppSettings::Key::preload_page_count,
                                  AppSettings::Key::keep_page_until_loaded, AppSettings::Key::max_image_dimension})
        w.settings_store()->remove(key);
    w.reread_settings();  // the window keeps the values it read at start
    if (spread) {
        w.parts().btn_spread->setChecked(true);
        w.toggle_spread_mode();
    }

    QStringList warnings;
    QTimer closer;
    close_warning_boxes(closer, &warnings);
    QElapsedTimer clock;
    clock.start();
    w.load_target(book);
    if (!spin_until([&w] { return !w.book().is_loading(); }, 60000)) {
        err << "the book was not catalogued within 60 s\n";
        return 1;
    }
    if (w.book().pages().isEmpty()) {
        // A warning says why (a file that is no book, a RAR book without unrar beside the tool);
        // the book that stays open then is none.
        if (!warnings.isEmpty())
            err << warnings.join(u'\n') << "\n";
        else if (w.book().target_path() != book)
            err << "the book did not open: " << book << "\n";
        else
            err << "the book has no page: " << book << "\n";
        return 1;
    }
    // Composed and still blank: its bytes were refused or do not decode, and waiting longer
    // would not change that.
    const auto shown_blank = [&w] {
        const VisiblePages shown = w.page_show().shown_pages();
        return !w.book().is_loading() && (shown.left >= 0 || shown.right >= 0) && !canvas_has_page(w);
    };
    if (!spin_until([&] { return canvas_has_page(w) || shown_blank(); }, 60000)) {
        err << "the first page did not appear\n";
        return 1;
    }
    if (!canvas_has_page(w)) {
        err << "the first page cannot be shown (" << w.book().pages().value(w.current_page()).display_name << ")\n";
        return 1;
    }
    const double first_page_ms = double(clock.nsecsElapsed()) / 1e6;

    QList<double> turns;
    int hits = 0;
    for (int n = 0; n < pages && !w.book().pages().isEmpty(); ++n) {
        const auto before = canvas_state(w);
        const SpreadLayout layout = w.page_show().layout();
        const auto target = layout.next_index(w.current_page(), true);
        // A book of one page (or one spread) has no other to turn to.
        if (!target || layout.display_key(*target) == layout.display_key(w.current_page()))
            break;
        const bool cached = w.page_show().usable_entry(layout.display_key(*target));
        clock.restart();
        w.next_page();
        const bool shown = spin_until([&] { return canvas_state(w) != before; }, 10000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        turns.append(shown ? ms : 10000.0);
        if (cached)
            ++hits;
        // The reader looks at the page until the next turn is due; the preload thread works.
        spin_until([&] { return clock.elapsed() >= every_ms; }, every_ms + 1000);
    }

    out << "first_page_ms " << QString::number(first_page_ms, 'f', 2) << "\n";
    out << "turns " << turns.size() << "\n";
    out << "turn_p50_ms " << QString::number(percentile(turns, 0.50), 'f', 2) << "\n";
    out << "turn_p95_ms " << QString::number(percentile(turns, 0.95), 'f', 2) << "\n";
    out << "turn_max_ms "
        << QString::number(turns.isEmpty() ? 0 : *std::max_element(turns.begin(), turns.end()), 'f', 2) << "\n";
    out << "cache_hit_share " << QString::number(turns.isEmpty() ? 0 : double(hits) / double(turns.size()), 'f', 3)
        << "\n";
    out << "peak_rss_mib " << QString::number(peak_rss_mib(), 'f', 1) << "\n";
    // Where the pages were decoded: the main thread (and its helper for the second page of a
    // spread), and each of the preload jobs.
    for (const auto &[thread, count] : w.page_show().decode_counts())
        out << "decoded_on_" << thread << " " << count << "\n";
    out.flush();
    w.close();
    out << "floor_ms " << QString::number(floor_ms(book), 'f', 2) << "\n";
    return 0;
}
