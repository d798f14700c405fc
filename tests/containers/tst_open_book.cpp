#include "app/manga_viewer.h"

#include "browser/file_mode_list_widget.h"
#include "containers/archive_load_worker.h"
#include "display/manga_canvas_view.h"
#include "input/click_warp_slider.h"

#include "book_fixtures.h"
#include "containers/text_pages.h"
#include "pdf_fixtures.h"
#include "special_files.h"
#include "support/box_closer.h"

#include <QComboBox>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

using namespace book_fixtures;

namespace {

QStringList display_names(const PageList &pages)
{
    QStringList names;
    for (const PageNode &p : pages)
        names << p.display_name;
    return names;
}

void touch(const QString &path, const QByteArray &bytes = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TestOpenBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void folder_and_single_file();
    void rejected_openings_keep_the_book_data();
    void rejected_openings_keep_the_book();
    void archive_opens_with_inner_archives_expanded();
    void remembered_page_counts_expanded_positions();
    void empty_archive_leaves_no_current_page_data();
    void empty_archive_leaves_no_current_page();
    void second_book_while_the_first_scans();
    void text_pages_from_files_and_members();
    void special_files_and_oversized_text();
    void unopenable_book_warns_data();
    void unopenable_book_warns();
    void failed_opening_keeps_the_shown_book_data();
    void failed_opening_keeps_the_shown_book();
    void handles_closed_on_book_change();
    void book_shows_before_its_read_ahead_data();
    void book_shows_before_its_read_ahead();
    void stopped_scan_reports_nothing_data();
    void stopped_scan_reports_nothing();

private:
    void wait_for_scan(MangaViewer &w) { QTRY_VERIFY_WITH_TIMEOUT(!w.book().is_loading(), 20000); }

    QTemporaryDir dir;
    QString folder;
    QString book;
    QString big;
};

void TestOpenBook::initTestCase()
{
    folder = dir.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    for (const char *name : {"page10.png", "page2.png", "page9.png", "._page1.png", "notes.txt", "z.pdf"})
        touch(QDir(folder).filePath(QString::fromLatin1(name)), png());
    touch(QDir(folder).filePath(QStringLiteral("notes.txt")), "first line\nsecond line\n");

    const QString inner = dir.filePath(QStringLiteral("inner.zip"));
    QVERIFY(write_zip(inner, {{QStringLiteral("x2.png"), png()}, {QStringLiteral("x1.png"), png()}}));
    book = dir.filePath(QStringLiteral("book.cbz"));
    QVERIFY(write_zip(book, {{QStringLiteral("b.png"), png()},
                             {QStringLiteral("a_inner.cbz"), file_bytes(inner)},
                             {QStringLiteral("c.png"), png()},
                             {QStringLiteral("z_inner.zip"), file_bytes(inner)},
                             {QStringLiteral("readme.md"), "# Title\n\ntext"}}));
    big = dir.filePath(QStringLiteral("big.zip"));
    Entries entries;
    for (int i = 0; i < 3000; ++i)
        entries.append({QStringLiteral("%1.png").arg(i), QByteArray(2000, char('a' + i % 26))});
    QVERIFY(write_zip(big, entries));
}

void TestOpenBook::folder_and_single_file()
{
    MangaViewer w;
    // File mode shows no page, so the display neither paginates the text file nor reads pages.
    if (!w.in_file_mode())
        w.toggle_file_mode();
    w.load_target(folder);
    QCOMPARE(display_names(w.book().pages()), (QStringList{"notes.txt", "page2.png", "page9.png", "page10.png"}));
    QCOMPARE(w.current_page(), 0);
    QCOMPARE(w.book().target_path(), folder);
    QVERIFY(!w.book().is_loading());

    const QString file = QDir(folder).filePath(QStringLiteral("page10.png"));
    w.load_target(file, true);
    QCOMPARE(w.current_page(), 3);
    QCOMPARE(w.book().target_path(), file);
    QCOMPARE(w.book().pages()[3].file_path, file);
    QCOMPARE(w.book().page_count_copy(), 4);
    QCOMPARE(w.book().page_copy(3)->display_name, QStringLiteral("page10.png"));
    QVERIFY(!w.book().page_copy(4).has_value());
}

void TestOpenBook::rejected_openings_keep_the_book_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing path") << "missing.cbz";
    QTest::newRow("folder of sub-folders and ._ files") << "bare";
    QTest::newRow("._ container") << "._book.cbz";
}

void TestOpenBook::rejected_openings_keep_the_book()
{
    QFETCH(QString, name);
    const QString bare = dir.filePath(QStringLiteral("bare"));
    QVERIFY(QDir().mkpath(bare + QStringLiteral("/sub.png")));
    touch(bare + QStringLiteral("/._x.png"));
    QVERIFY(QFile::exists(book));
    QFile::copy(book, dir.filePath(QStringLiteral("._book.cbz")));

    MangaViewer w;
    w.load_target(folder);
    const PageList before = w.book().pages();
    w.load_target(dir.filePath(name));
    QVERIFY(!w.book().is_loading());
    QCOMPARE(display_names(w.book().pages()), display_names(before));
    QCOMPARE(w.book().target_path(), folder);
}

void TestOpenBook::archive_opens_with_inner_archives_expanded()
{
    MangaViewer w;
    w.load_target(book);
    QVERIFY(w.book().is_loading());
    QVERIFY(w.book().pages().isEmpty());
    QCOMPARE(w.book().target_path(), book);
    wait_for_scan(w);
    // The placeholder at or before the remembered page (0) is expanded in place before the first
    // page is shown; the later one stays a placeholder until it is reached.
    QCOMPARE(display_names(w.book().pages()), (QStringList{"x1.png", "x2.png", "b.png", "c.png", "readme.md",
                                                           "book.cbz / z_inner.zip [Nested Archive]"}));
    QCOMPARE(w.book().pages()[0].type, page_kind::zip_data);
    QCOMPARE(w.current_page(), 0);
    QVERIFY(!w.extract_bytes_from_node(w.book().pages()[0]).isEmpty());

    QVERIFY(w.expand_nested_archive_at(5));
    QCOMPARE(w.book().pages().size(), 7);
    QVERIFY(!w.expand_nested_archive_at(5));  // a page now
    QVERIFY(!w.expand_nested_archive_at(7));
    QVERIFY(!w.expand_nested_archive_at_7z(0));
}

void TestOpenBook::remembered_page_counts_expanded_positions()
{
    const QString five = dir.filePath(QStringLiteral("five.zip"));
    Entries inner;
    for (int i = 1; i <= 5; ++i)
        inner.append({QStringLiteral("in%1.png").arg(i), png()});
    QVERIFY(write_zip(five, inner));
    // Positions as scanned: 0 p00, 1 p01.cbz (not an archive), 2 p02, 3 p03.cbz (5 images),
    // 4..6 p04..p06, 7 p07.cbz, 8.. p08...
    Entries entries;
    for (int i = 0; i <= 12; ++i) {
        const QString name = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        if (i == 1)
            entries.append({name + QStringLiteral(".cbz"), "not an archive"});
        else if (i == 3 || i == 7)
            entries.append({name + QStringLiteral(".cbz"), file_bytes(five)});
        else
            entries.append({name + QStringLiteral(".png"), png()});
    }
    const QString path = dir.filePath(QStringLiteral("remembered.zip"));
    QVERIFY(write_zip(path, entries));

    MangaViewer w;
    w.save_book_page_history(path, 10);
    w.load_target(path);
    wait_for_scan(w);
    // The broken inner archive stays a placeholder and the walk moves past it; the one at 3
    // becomes 3..7; the one now at 11 lies beyond the remembered page and waits.
    const QStringList names = display_names(w.book().pages());
    QCOMPARE(names.mid(0, 9), (QStringList{"p00.png", "remembered.zip / p01.cbz [Nested Archive]", "p02.png", "in1.png",
                                           "in2.png", "in3.png", "in4.png", "in5.png", "p04.png"}));
    QCOMPARE(names[11], QStringLiteral("remembered.zip / p07.cbz [Nested Archive]"));
    QCOMPARE(w.current_page(), 10);
    QCOMPARE(names[10], QStringLiteral("p06.png"));
}

void TestOpenBook::empty_archive_leaves_no_current_page_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // An ".epub" scans to an empty list (and, unlike an empty ".cbz", asks no external tool).
    QTest::newRow("epub") << "empty.epub" << zip_bytes({{QStringLiteral("page.png"), png()}});
    QTest::newRow("PDF whose page tree holds no page") << "empty.pdf" << hand_made_pdf(0, 0, true);
}

// A book that opens and holds no page is no failure: nothing is said.
void TestOpenBook::empty_archive_leaves_no_current_page()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString empty = dir.filePath(name);
    touch(empty, bytes);
    MangaViewer w;
    w.load_target(folder);
    QVERIFY(!w.parts().manga_display->left_item->pixmap().isNull());
    QStringList boxes;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&boxes] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            boxes << box->windowTitle();
            box->close();
        }
    });
    closer.start(10);
    w.load_target(empty);
    wait_for_scan(w);
    QTest::qWait(100);
    QCOMPARE(boxes, QStringList());
    QVERIFY(w.book().pages().isEmpty());
    QCOMPARE(w.book().target_path(), empty);
    QCOMPARE(w.current_page(), -1);
    // The previous book's page is not left on show as if it belonged to the empty one.
    QCOMPARE(w.parts().lbl_page_counter->text(), QStringLiteral("[0 / 0]"));
    QCOMPARE(w.parts().page_slider->value(), 0);
    QVERIFY(w.parts().manga_display->left_item->pixmap().isNull());
    QVERIFY(w.parts().manga_display->right_item->pixmap().isNull());
}

void TestOpenBook::second_book_while_the_first_scans()
{
    MangaViewer w;
    // The first scan is stopped and waited for; a list it had already queued is dropped.
    w.load_target(big);
    w.load_target(book);
    wait_for_scan(w);
    QTest::qWait(50);
    QCOMPARE(w.book().pages().size(), 6);
    QCOMPARE(w.book().target_path(), book);

    // A folder opened while an archive scans is not replaced by the stopped scan's list.
    w.load_target(big);
    QThread::msleep(20);
    w.load_target(folder);
    QTest::qWait(200);
    QCOMPARE(w.book().pages().size(), 4);
    QCOMPARE(w.book().target_path(), folder);
    QVERIFY(!w.book().scan_thread()->isRunning());
}

void TestOpenBook::text_pages_from_files_and_members()
{
    MangaViewer w;
    // File mode shows no page, so the display neither paginates the text file nor reads pages.
    if (!w.in_file_mode())
        w.toggle_file_mode();
    w.load_target(folder);
    QVERIFY(w.expand_text_file_at(0));
    QCOMPARE(w.book().pages()[0].display_name, QStringLiteral("notes.txt [Page 1/1]"));
    QCOMPARE(w.book().pages()[0].page_text, QStringLiteral("first line\n\nsecond line"));
    QVERIFY(!w.expand_text_file_at(0));
    QVERIFY(!w.expand_text_file_at(1));  // an image
    QVERIFY(!w.expand_text_file_at(-1));
    QVERIFY(!w.expand_text_file_at(int(w.book().pages().size())));

    // A text member of an archive becomes text pages too, named after the member.
    w.load_target(book);
    wait_for_scan(w);
    QCOMPARE(w.book().pages()[4].display_name, QStringLiteral("readme.md"));
    QVERIFY(w.expand_text_file_at(4));
    QCOMPARE(w.book().pages()[4].display_name, QStringLiteral("readme.md [Page 1/1]"));
    QCOMPARE(w.book().pages()[4].page_text, QStringLiteral("# Title\n\ntext"));
    QCOMPARE(w.book().pages()[4].file_path, book);
    QVERIFY(w.book().pages()[4].is_markdown);
    QCOMPARE(w.render_text_to_image(w.book().pages()[4].page_text, true).size(), QSize(800, 1100));
}

void TestOpenBook::special_files_and_oversized_text()
{
    using namespace special_files;
    QTemporaryDir d;
    touch(d.filePath(QStringLiteral("a.png")), png());
    QVERIFY(make_fifo(d.filePath(QStringLiteral("b.png"))));
    QVERIFY(make_link(QStringLiteral("/dev/zero"), d.filePath(QStringLiteral("c.png"))));
    {
        // Sparse: one byte over the cap costs nothing on disk.
        QFile huge(d.filePath(QStringLiteral("huge.txt")));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(kTextSizeCap + 1));
    }
    touch(d.filePath(QStringLiteral("line.txt")), QByteArray(100000, 'x'));
    const QString member_book = d.filePath(QStringLiteral("text.zip"));
    QVERIFY(write_zip(member_book, {{QStringLiteral("big.txt"), QByteArray(kTextSizeCap + 1, 'y')}}));

    MangaViewer w;
    // The first page is shown and the preload thread reads on: neither meets a special file.
    w.load_target(d.path());
    QCOMPARE(display_names(w.book().pages()), (QStringList{"a.png", "huge.txt", "line.txt"}));
    QTRY_VERIFY_WITH_TIMEOUT(!w.page_show().cache().isEmpty(), 10000);

    // Too large to paginate: the page stays a file page and shows blank.
    QVERIFY(!w.expand_text_file_at(1));
    QCOMPARE(w.book().pages()[1].type, page_kind::local_file);
    // One line without a break is cut into pages that can be laid out.
    QVERIFY(w.expand_text_file_at(2));
    QCOMPARE(w.book().pages().size(), 2 + 125);
    QCOMPARE(w.book().pages()[2].page_text, QString(800, u'x'));

    if (!w.in_file_mode())
        w.toggle_file_mode();
    w.load_target(member_book);
    wait_for_scan(w);
    QCOMPARE(display_names(w.book().pages()), QStringList{"big.txt"});
    QVERIFY(!w.expand_text_file_at(0));
}

void TestOpenBook::unopenable_book_warns_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("behind_a_scan");  // opened while another book is still being scanned
    QTest::addColumn<QString>("box");  // title and text of the warning
    const QString english = QStringLiteral("⚠️ Failed to Load Archive|Could not open this archive file:\n");
    const QString japanese = QStringLiteral(
        "⚠️ 書庫の読み込みに失敗しました|この書庫ファイルを開けませんでした:\n");
    QTest::newRow("FIFO") << "fifo.cbz"
                          << "English" << false << english + "fifo.cbz: a named pipe (FIFO), not a file";
    QTest::newRow("bytes of no ZIP") << "noise.cbz"
                                     << "English" << false << english + "noise.cbz: the file is not a ZIP archive";
    QTest::newRow("no permission") << "locked.cbz"
                                   << "English" << false << english + "locked.cbz: permission denied";
    // The book before the one still scanning is the one that stays.
    QTest::newRow("bytes of no ZIP, behind a scan")
        << "noise.cbz"
        << "English" << true << english + "noise.cbz: the file is not a ZIP archive";
    // The reason follows the interface language; the box's own texts are Japanese or English.
    QTest::newRow("FIFO, French") << "fifo.cbz"
                                  << "Français" << false << english + "fifo.cbz: un tube nommé (FIFO), pas un fichier";
    QTest::newRow("bytes of no ZIP, German")
        << "noise.cbz"
        << "Deutsch" << false << english + "noise.cbz: die Datei ist kein ZIP-Archiv";
    QTest::newRow("bytes of no ZIP, Japanese")
        << "noise.cbz"
        << "日本語" << false << japanese + QStringLiteral("noise.cbz: ファイルは ZIP 書庫ではありません");
}

// The warning comes once, and the book that was open before stays: its pages, the page shown
// and its picture. A refresh (F5, or after a file-mode batch) opens that book again, not the
// one that failed.
void TestOpenBook::unopenable_book_warns()
{
    using namespace special_files;
    QFETCH(QString, name);
    QFETCH(QString, lang);
    QFETCH(bool, behind_a_scan);
    QFETCH(QString, box);
    QTemporaryDir d;
    const QString path = d.filePath(name);
    const QString scanning = d.filePath(QStringLiteral("scanning.pdf"));
    touch(scanning, hand_made_pdf(1, 1, true));
    if (name == QLatin1String("fifo.cbz")) {
        QVERIFY(make_fifo(path));
    } else {
        touch(path, QByteArray(3000, '\x5a'));
        if (name == QLatin1String("locked.cbz")) {
            // The scan reads on a thread of its own, where only the mode bits can deny.
            QFile::setPermissions(path, QFileDevice::Permissions());
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("this process reads files whatever their mode");
        }
    }

    MangaViewer w;
    w.set_language(lang);
    // The external 7z tool, the last resort for a ".cbz", is not asked: no process is started.
    // A PDF is counted until its scan is stopped: that book is still scanning when the next opens.
    w.book().scan_setup = [](ArchiveLoadWorker &worker) {
        worker.tool_lister = [](const QString &, const QSet<QString> &) { return QStringList(); };
        worker.pdf_page_counter = [&worker](const QString &) {
            while (worker.is_running())
                QThread::usleep(100);
            return 1;
        };
    };
    w.load_target(folder);
    w.show_page(2, true);
    const PageList before = w.book().pages();
    const QString counter = w.parts().lbl_page_counter->text();
    const qint64 picture = w.parts().manga_display->left_item->pixmap().cacheKey();
    QVERIFY(!w.parts().manga_display->left_item->pixmap().isNull());
    const BoxCloser closer;
    const QStringList &boxes = closer.boxes();
    if (behind_a_scan) {
        w.load_target(scanning);
        QVERIFY(w.book().is_loading());
    }
    w.load_target(path);
    wait_for_scan(w);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QCOMPARE(boxes.first(), box);
    QCOMPARE(display_names(w.book().pages()), display_names(before));
    QCOMPARE(w.book().target_path(), folder);
    QCOMPARE(w.current_page(), 2);
    QCOMPARE(w.parts().lbl_page_counter->text(), counter);
    QCOMPARE(w.parts().manga_display->left_item->pixmap().cacheKey(), picture);

    // Turning on works in the book that stayed.
    w.next_page();
    QCOMPARE(w.current_page(), 3);
    w.refresh_current_view();
    QVERIFY(!w.book().is_loading());
    QCOMPARE(w.book().target_path(), folder);
    QCOMPARE(w.current_page(), 3);
    QCOMPARE(boxes.size(), 1);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestOpenBook::failed_opening_keeps_the_shown_book_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("behind_a_scan");  // clicked while another book is still being scanned
    QTest::addColumn<bool>("theme_while_scanning");  // the White theme chosen before the scan fails
    QTest::newRow("FIFO") << "x.cbz" << false << false;
    QTest::newRow("FIFO, behind a scan") << "x.cbz" << true << false;
    QTest::newRow("bytes of no ZIP, theme chosen while it is scanned") << "noise.cbz" << false << true;
}

// A click in the middle list on a book that cannot be opened leaves the book shown before it as
// it was: its text page follows the theme, the pages around it are preloaded without a turn,
// and its row is the current one again.
void TestOpenBook::failed_opening_keeps_the_shown_book()
{
    using namespace special_files;
    QFETCH(QString, name);
    QFETCH(bool, behind_a_scan);
    QFETCH(bool, theme_while_scanning);
    QTemporaryDir d;
    const QString notes = d.filePath(QStringLiteral("p0 notes.txt"));
    touch(notes, "first line\nsecond line\n");
    for (const char *page : {"p1.png", "p2.png", "p3.png"})
        touch(d.filePath(QString::fromLatin1(page)), png());
    const QString path = d.filePath(name);
    if (name == QLatin1String("x.cbz"))
        QVERIFY(make_fifo(path));
    else
        touch(path, QByteArray(3000, '\x5a'));
    touch(d.filePath(QStringLiteral("scanning.pdf")), hand_made_pdf(1, 1, true));

    MangaViewer w;
    w.set_language(QStringLiteral("English"));
    // The last-resort listing of the bytes of no ZIP waits until the theme has been chosen.
    QSemaphore chosen;
    w.book().scan_setup = [&chosen, theme_while_scanning](ArchiveLoadWorker &worker) {
        worker.tool_lister = [&chosen, theme_while_scanning](const QString &, const QSet<QString> &) {
            if (theme_while_scanning)
                chosen.tryAcquire(1, 20000);
            return QStringList();
        };
        // A PDF is counted until its scan is stopped.
        worker.pdf_page_counter = [&worker](const QString &) {
            while (worker.is_running())
                QThread::usleep(100);
            return 1;
        };
    };
    w.update_middle_file_list(d.path());
    QListWidget *list = w.parts().file_list_widget;
    const auto row_of = [list](const QString &file) -> QListWidgetItem * {
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == file)
                return list->item(row);
        }
        return nullptr;
    };
    const auto click = [list, &row_of](const QString &file) {
        QListWidgetItem *row = row_of(file);
        QVERIFY2(row, qPrintable(file));
        // As a click: the press makes the row current, the release opens it.
        list->setCurrentItem(row);
        Q_EMIT list->itemClicked(row);
    };
    const auto background = [&w] {
        return w.parts().manga_display->left_item->pixmap().toImage().pixelColor(1, 1).name().toUpper();
    };
    QComboBox *theme = w.parts().combo_theme;
    QCOMPARE(theme->currentIndex(), 0);

    click(notes);
    QCOMPARE(w.book().target_path(), notes);
    QCOMPARE(w.current_page(), 0);
    QCOMPARE(w.book().pages().at(0).type, page_kind::text_page);
    QCOMPARE(background(), QStringLiteral("#1E1E1E"));
    QTRY_VERIFY(w.page_show().pool().contains(1) && w.page_show().pool().contains(2));

    const BoxCloser closer;
    const QStringList &boxes = closer.boxes();
    if (behind_a_scan) {
        click(d.filePath(QStringLiteral("scanning.pdf")));
        QVERIFY(w.book().is_loading());
    }
    click(path);
    if (theme_while_scanning) {
        QVERIFY(w.book().is_loading());
        theme->setCurrentIndex(1);
        chosen.release();
    }
    wait_for_scan(w);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.size(), 1, 10000);
    QCOMPARE(w.book().target_path(), notes);
    QCOMPARE(w.current_page(), 0);
    QCOMPARE(list->currentItem(), row_of(notes));
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem *>{row_of(notes)});
    // The text page is in the theme chosen, and the pages around it come without a turn.
    QCOMPARE(background(), theme_while_scanning ? QStringLiteral("#FFFFFF") : QStringLiteral("#1E1E1E"));
    QTRY_VERIFY(w.page_show().pool().contains(1) && w.page_show().pool().contains(2));
    theme->setCurrentIndex(2);
    QCOMPARE(background(), QStringLiteral("#FDF5E6"));
    QCOMPARE(boxes.size(), 1);
}

void TestOpenBook::handles_closed_on_book_change()
{
    MangaViewer w;
    // File mode shows no page, so the display neither paginates the text file nor reads pages.
    if (!w.in_file_mode())
        w.toggle_file_mode();
    w.load_target(book);
    wait_for_scan(w);
    PageNode node;
    node.type = page_kind::root_zip;
    node.file_path = book;
    node.internal_path = QStringLiteral("c.png");
    QCOMPARE(w.extract_bytes_from_node(node), png());
    QCOMPARE(w.book().archive_pools().local_pool().handles.size(), 1);
    w.load_target(folder);
    QCOMPARE(w.book().archive_pools().local_pool().handles.size(), 0);
    QCOMPARE(w.extract_bytes_from_node(node), png());
}

void TestOpenBook::book_shows_before_its_read_ahead_data()
{
    QTest::addColumn<bool>("solid_7z");
    QTest::addColumn<bool>("spread");
    QTest::newRow("zip") << false << false;
    QTest::newRow("zip, spread") << false << true;
    QTest::newRow("solid 7z") << true << false;
    QTest::newRow("solid 7z, spread") << true << true;
}

void TestOpenBook::book_shows_before_its_read_ahead()
{
    QFETCH(bool, solid_7z);
    QFETCH(bool, spread);
    const QString path = dir.filePath(solid_7z ? QStringLiteral("early.cb7") : QStringLiteral("early.cbz"));
    const Entries members = {{QStringLiteral("2.png"), png(6, 4, Qt::green)},
                             {QStringLiteral("1.png"), png(4, 3)},
                             {QStringLiteral("3.png"), png(5, 5, Qt::blue)}};
    QVERIFY(solid_7z ? write_7z(path, members) : write_zip(path, members));
    // One page is shown on whichever side the canvas puts it; a spread's first page is on the
    // right (right to left).
    auto shown_size = [spread](MangaViewer &w, bool left) {
        const QPixmap l = w.parts().manga_display->left_item->pixmap();
        const QPixmap r = w.parts().manga_display->right_item->pixmap();
        if (!spread)
            return l.isNull() ? r.size() : l.size();
        return (left ? l : r).size();
    };
    MangaViewer w;
    if (spread) {
        w.parts().btn_spread->setChecked(true);
        w.toggle_spread_mode();
    }
    // The read-ahead waits at its first member until the page is on the canvas (or 20 s pass).
    QSemaphore gate;
    w.book().scan_setup = [&gate](ArchiveLoadWorker &worker) {
        worker.read_ahead_observer = [&gate](const PageNode &) { gate.tryAcquire(1, 20000); };
    };
    w.load_target(path);
    QTRY_VERIFY_WITH_TIMEOUT(!w.book().is_loading(), 10000);
    QCOMPARE(w.current_page(), 0);
    QCOMPARE(display_names(w.book().pages()), (QStringList{"1.png", "2.png", "3.png"}));
    QTRY_COMPARE(shown_size(w, false), QSize(4, 3));
    if (spread)
        QCOMPARE(shown_size(w, true), QSize(6, 4));
    QVERIFY(w.book().scan_thread()->isRunning());
    gate.release(100);
    QTRY_VERIFY_WITH_TIMEOUT(!w.book().scan_thread()->isRunning(), 20000);
}

void TestOpenBook::stopped_scan_reports_nothing_data()
{
    QTest::addColumn<bool>("close_window");
    QTest::newRow("window closed") << true;
    QTest::newRow("another book opened") << false;
}

void TestOpenBook::stopped_scan_reports_nothing()
{
    QFETCH(bool, close_window);
    MangaViewer w;
    w.load_target(big);
    QVERIFY(w.book().is_loading());
    // The scan fails just before it is stopped: its report is already queued.
    Q_EMIT w.book().scan_worker()->error_occurred(QStringLiteral("read error"));
    if (close_window)
        w.close();
    else
        w.load_target(folder);
    const BoxCloser closer;
    QTest::qWait(200);
    QCOMPARE(closer.boxes().size(), 0);
}

QTEST_MAIN(TestOpenBook)
#include "tst_open_book.moc"
