#include "app/manga_viewer.h"

#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "browser/file_ops_plan.h"
#include "containers/book_fixtures.h"
#include "display/manga_canvas_view.h"
#include "input/window_handles.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QMimeData> urls_of(const QList<QUrl> &urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> paths_of(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls_of(urls);
}

// A drag that enters `target`, moves over it and is dropped there, delivered as the toolkit
// delivers it to the widget under the pointer (which passes what it declines to its parents).
// True when the drop was accepted by someone.
bool drop_on(QWidget *target, const QMimeData *data)
{
    const QPoint pos(5, 5);
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The path of the file behind the page shown.
QString shown_file(const MangaViewer &w)
{
    if (w.current_page() < 0 || w.current_page() >= w.book().pages().size())
        return {};
    return w.book().pages()[w.current_page()].file_path;
}

}  // namespace

class TestWindowDrops : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString base;  // four pages (two images, a video, a text), a book and an empty folder

    QString at(const QString &name) const { return base + u'/' + name; }

    std::unique_ptr<MangaViewer> shown_window()
    {
        auto w = std::make_unique<MangaViewer>();
        w->set_file_ops_ask([](const QString &, bool) { return CollisionAnswer::skip; });
        w->set_file_ops_warn([](const QString &, const QString &) {});
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        base = QDir(tmp.path()).canonicalPath();
        for (const QString &name : {u"a.png"_s, u"b.png"_s}) {
            QFile f(at(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(book_fixtures::png());
        }
        for (const auto &[name, text] : {std::pair{u"clip.mp4"_s, QByteArray("not really a film")},
                                         std::pair{u"notes.txt"_s, QByteArray("Chapter one.\n")}}) {
            QFile f(at(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        QVERIFY(book_fixtures::write_zip(at(u"book.cbz"_s),
                                         {{u"p1.png"_s, book_fixtures::png()}, {u"p2.png"_s, book_fixtures::png()}}));
        QVERIFY(QDir(base).mkpath(u"empty/sub"_s));
    }

    void init() { QSettings(u"Orvandel"_s, u"Plomwick"_s).clear(); }

    void drop_opens_the_first_path_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("shown");  // the file of the page shown afterwards
        QTest::addColumn<int>("pages");
        QTest::newRow("folder") << u""_s << u"a.png"_s << 4;
        QTest::newRow("archive") << u"book.cbz"_s << u"book.cbz"_s << 2;
        // A single page file opens its folder at that file, whatever its kind.
        QTest::newRow("image") << u"b.png"_s << u"b.png"_s << 4;
        QTest::newRow("video") << u"clip.mp4"_s << u"clip.mp4"_s << 4;
        QTest::newRow("text") << u"notes.txt"_s << u"notes.txt"_s << 4;
    }
    void drop_opens_the_first_path()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, shown);
        QFETCH(int, pages);
        const QString path = dropped.isEmpty() ? base : at(dropped);
        auto w = shown_window();
        // Only the first of several paths counts.
        const auto data = paths_of({path, at(u"a.png"_s), at(u"book.cbz"_s)});
        QVERIFY(drop_on(w->parts().manga_display->viewport(), data.get()));
        QCOMPARE(w->book().target_path(), path);
        QCOMPARE(w->middle_folder(), base);
        QTRY_VERIFY(!w->book().is_loading());
        QCOMPARE(w->book().pages().size(), pages);
        QCOMPARE(shown_file(*w), at(shown));
        QTRY_COMPARE(w->parts().dir_model->filePath(w->parts().tree_view->currentIndex()), base);
    }

    void drop_lands_anywhere_on_the_window_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("file_mode");
        QTest::addColumn<bool>("opens");
        for (const bool file_mode : {false, true}) {
            const char *mode = file_mode ? "file mode" : "reading";
            // In file mode the views copy or move what is dropped on them instead.
            for (const char *target : {"canvas", "tree", "middle list"})
                QTest::newRow(qPrintable(u"%1, %2"_s.arg(mode, target)))
                    << QString::fromLatin1(target) << file_mode << !file_mode;
            for (const char *target : {"toolbar", "quick access", "bottom bar"})
                QTest::newRow(qPrintable(u"%1, %2"_s.arg(mode, target)))
                    << QString::fromLatin1(target) << file_mode << true;
        }
    }
    void drop_lands_anywhere_on_the_window()
    {
        QFETCH(QString, target);
        QFETCH(bool, file_mode);
        QFETCH(bool, opens);
        auto w = shown_window();
        // Copies made by file mode land in a folder of their own.
        const QString dest = at(u"empty/sub"_s);
        w->update_middle_file_list(dest);
        if (file_mode)
            w->toggle_file_mode();
        const QHash<QString, QWidget *> targets = {
            {u"canvas"_s, w->parts().manga_display->viewport()},
            {u"tree"_s, w->parts().tree_view->viewport()},
            {u"middle list"_s, w->parts().file_list_widget->viewport()},
            {u"toolbar"_s, static_cast<QWidget *>(w->parts().btn_settings)},
            {u"quick access"_s, w->parts().quick_access_list->viewport()},
            {u"bottom bar"_s, static_cast<QWidget *>(w->parts().lbl_page_counter)}};
        const auto data = paths_of({at(u"book.cbz"_s)});
        drop_on(targets.value(target), data.get());
        QCOMPARE(w->book().target_path() == at(u"book.cbz"_s), opens);
        QTRY_VERIFY(!w->book().is_loading() && !w->file_ops_running());
        QFile::remove(dest + u"/book.cbz"_s);
    }

    void drop_of_nothing_openable_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("listed");  // where the middle list is afterwards
        QTest::newRow("web link") << QList<QUrl>{QUrl(u"https://example.org/book.cbz"_s)} << u""_s;
        QTest::newRow("vanished file") << QList<QUrl>{QUrl::fromLocalFile(u"/no/such/book.cbz"_s)} << u""_s;
        QTest::newRow("no urls") << QList<QUrl>{} << u""_s;
        // The panes still move to a folder without pages.
        QTest::newRow("folder without pages") << QList<QUrl>{QUrl::fromLocalFile(u"empty"_s)} << u"empty"_s;
    }
    void drop_of_nothing_openable()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, listed);
        for (QUrl &url : urls)
            if (url.isLocalFile() && url.toLocalFile() == u"empty"_s)
                url = QUrl::fromLocalFile(at(u"empty"_s));
        auto w = shown_window();
        w->load_target(base);
        QCOMPARE(w->book().target_path(), base);
        const QString listed_before = w->middle_folder();
        const auto data = urls_of(urls);
        if (urls.isEmpty())
            data->setText(u"plain text"_s);
        drop_on(w->parts().btn_settings, data.get());
        QCOMPARE(w->book().target_path(), base);
        QCOMPARE(w->book().pages().size(), 4);
        QCOMPARE(w->middle_folder(), listed.isEmpty() ? listed_before : at(listed));
    }

    void centred_medium_size_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("centred");
        QTest::newRow("1920") << QRect(0, 25, 1920, 1050) << QRect(384, 235, 1152, 630);
        QTest::newRow("2560: at most 1200 x 800") << QRect(0, 25, 2560, 1415) << QRect(680, 332, 1200, 800);
        QTest::newRow("1440") << QRect(0, 38, 1440, 862) << QRect(288, 210, 864, 517);
    }
    void centred_medium_size()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, centred);
        QCOMPARE(centred_medium_geometry(available), centred);
    }
};

QTEST_MAIN(TestWindowDrops)
#include "tst_window_drops.moc"
