/*
 * Drives a whole MangaViewer over small books built in a temporary folder, and reads the result
 * from the width of the picture shown: page n is 100 + n pixels wide. shown_width gives the left
 * or single picture, with true the right one, and -1 for none. A plain QCOMPARE after a call
 * demands that the page was shown within that call, while the QTRY_ macros run the event loop and
 * so let the preload thread deliver. Settings and folder are renewed before each test, since
 * reading positions are kept in the settings.
 */
#include "display_fixture.h"

#include "containers/private_temp_dir.h"
#include "display/preload_worker.h"
#include "input/click_warp_slider.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>

using namespace display_fixture;

class TstDisplayWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void opens_turns_and_counts();
    void keep_page_until_preloaded_data();
    void keep_page_until_preloaded();
    void spread_cache_follows_modes_and_direction();
    void reopened_book_resumes();
    void cbz_opens_and_arrow_keys_turn();
    void pages_the_thread_never_delivers_show_at_once_data();
    void pages_the_thread_never_delivers_show_at_once();
    void stale_preload_result_is_dropped();
    void size_limit_error_once_per_decoded_page();
    void expansion_drops_moved_pages();
    void turn_from_last_spread_wraps();
    void file_mode_blanks_the_canvas();
    void text_expanded_in_a_spread_keeps_its_partner();

private:
    std::unique_ptr<QTemporaryDir> dir_;
};

void TstDisplayWindow::init()
{
    // Qt Test calls init before each test and each data row. Replacing the pointer deletes the
    // previous folder, so no book of an earlier run is left to be found.
    dir_ = std::make_unique<QTemporaryDir>();
    QSettings settings(QStringLiteral("Orvandel"), QStringLiteral("Plomwick"));
    // Without this, a stored reading position or a changed option from one test would alter where
    // the next one opens.
    settings.clear();
}

void TstDisplayWindow::opens_turns_and_counts()
{
    const QString folder = make_folder_book(*dir_, 5);
    MangaViewer w;
    w.load_target(folder);
    QCOMPARE(w.current_page(), 0);
    // Compared without waiting: the first page is decoded inside load_target, not handed to the
    // preload thread.
    QCOMPARE(shown_width(w), 100);
    QCOMPARE(w.parts().lbl_page_counter->text(), QStringLiteral("[1 / 5]"));
    QCOMPARE(w.parts().page_slider->minimum(), 1);
    QCOMPARE(w.parts().page_slider->maximum(), 5);
    QVERIFY(w.parts().page_slider->invertedAppearance());  // right-to-left by default

    w.next_page();
    QCOMPARE(w.current_page(), 1);
    QTRY_COMPARE(shown_width(w), 101);
    w.prev_page();
    QCOMPARE(w.current_page(), 0);
    QTRY_COMPARE(shown_width(w), 100);
    w.prev_page();  // wraps to the last page while looping
    QCOMPARE(w.current_page(), 4);
    QTRY_COMPARE(shown_width(w), 104);
    QCOMPARE(w.parts().page_slider->value(), 5);

    // Looping is on, as the wrap just before shows, so an ordinary turn forward would go to page
    // 0. The repeat tick must not do that, or a held key would run through the book again and
    // again.
    w.set_repeat_direction(1);
    w._on_key_repeat_tick();  // held key at the last page: stays and stops
    QCOMPARE(w.current_page(), 4);
    w.set_repeat_direction(0);
    w.go_to_first_page();
    QCOMPARE(w.current_page(), 0);
    QCOMPARE(shown_width(w), 100);
}

void TstDisplayWindow::keep_page_until_preloaded_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("kept_first");
    QTest::newRow("kept until it arrives") << true << false << true;
    QTest::newRow("forced: decoded now") << true << true << false;
    QTest::newRow("setting off: decoded now") << false << false << false;
}

void TstDisplayWindow::keep_page_until_preloaded()
{
    QFETCH(bool, keep);
    QFETCH(bool, force);
    QFETCH(bool, kept_first);
    const QString folder = make_folder_book(*dir_, 30);
    MangaViewer w;
    w.settings_store()->setValue(QStringLiteral("keep_page_until_loaded"), keep);
    // The option is written to the store and then taken over by reread_settings, before the book
    // opens, so that it holds from the first page on.
    w.reread_settings();
    w.load_target(folder);
    QCOMPARE(shown_width(w), 100);
    // A far page is neither cached nor pooled yet.
    QVERIFY(!w.page_show().pool().contains(25));
    w.show_page(25, force);
    // The counter follows the call at once, even where the picture still waits for its page.
    QCOMPARE(w.parts().lbl_page_counter->text(), QStringLiteral("[26 / 30]"));
    // Page 25 is 125 wide. Only the row that keeps the page still shows page 0, with its 100,
    // directly after the call.
    QCOMPARE(shown_width(w), kept_first ? 100 : 125);
    // The preloaded page arrives and is shown without a further call.
    QTRY_COMPARE(shown_width(w), 125);
    QVERIFY(w.page_show().cache().contains(25));
    QVERIFY(w.page_show().pool().contains(25));
    // The read-ahead from page 25 stops at index 29, the last of the 30 pages.
    QTRY_VERIFY(w.page_show().pool().contains(30 - 1));  // read ahead, within the book
}

void TstDisplayWindow::spread_cache_follows_modes_and_direction()
{
    const QString folder = make_folder_book(*dir_, 8);
    MangaViewer w;
    w.settings_store()->setValue(QStringLiteral("keep_page_until_loaded"), false);
    w.reread_settings();
    w.load_target(folder);
    // setChecked sends no clicked signal, so the handler is called by hand, after the button has
    // its new state. The same order is used for the shift button.
    w.parts().btn_spread->setChecked(true);
    w.toggle_spread_mode();
    QVERIFY(w.parts().btn_shift->isEnabled());
    // Right-to-left: the higher page on the left.
    QCOMPARE(shown_width(w), 101);
    // Spread 0 and 1 read right to left: page 1, 101 wide, is on the left and page 0 on the right.
    QCOMPARE(shown_width(w, true), 100);
    const SpreadEntry *entry = w.page_show().cache().usable(0, true, false, true);
    QVERIFY(entry);
    w.set_reading_direction(false);
    QCOMPARE(shown_width(w), 100);
    QCOMPARE(shown_width(w, true), 101);
    QVERIFY(!w.parts().page_slider->invertedAppearance());
    // The key is still 0, but the entry has been made anew for left-to-right; one made for the
    // other direction would not be usable here.
    QVERIFY(w.page_show().cache().usable(0, true, false, false));

    w.parts().btn_shift->setChecked(true);
    w.toggle_page_shift();  // page 0 alone
    QCOMPARE(shown_width(w), 100);
    QCOMPARE(shown_width(w, true), -1);
    w.next_page();
    // With the shift on, the spread after page 0 is 1 and 2, and the current page is its higher
    // one, 2. That is why page 2 is the single page left when the spread mode goes off.
    QCOMPARE(w.current_page(), 2);
    QTRY_COMPARE(shown_width(w), 101);
    QCOMPARE(shown_width(w, true), 102);

    w.parts().btn_spread->setChecked(false);
    w.toggle_spread_mode();
    // The shift itself survives the end of spread mode; only its button is disabled.
    QVERIFY(w.page_show().page_shift());
    QVERIFY(!w.parts().btn_shift->isEnabled());
    QCOMPARE(shown_width(w), 102);
    QCOMPARE(shown_width(w, true), -1);
}

void TstDisplayWindow::reopened_book_resumes()
{
    const QString folder = make_folder_book(*dir_, 6);
    {
        // The inner scope destroys this window before the next one is made, so the second window
        // can know page 3 from the settings alone.
        MangaViewer w;
        w.load_target(folder);
        w.next_page();
        w.next_page();
        w.next_page();
        QCOMPARE(w.current_page(), 3);
    }
    MangaViewer w;
    QCOMPARE(w.load_book_page_history(folder), 3);
    w.load_target(folder);
    QCOMPARE(w.current_page(), 3);
    QCOMPARE(shown_width(w), 103);
    const QString stored = w.settings_store()->value(QStringLiteral("book_page_history_json")).toString();
    // The stored text has a space after the colon, which the compact output of QJsonDocument would
    // not have. The check pins that form.
    QVERIFY2(stored.startsWith(QStringLiteral("{\"")) && stored.endsWith(QStringLiteral("\": 3}")), qPrintable(stored));

    // An unreadable stored value: no position, and it is left as it is.
    w.settings_store()->setValue(QStringLiteral("book_page_history_json"), QStringLiteral("[broken"));
    // Two rereads and a page turn give the window every chance to write its positions. The broken
    // text must still be there afterwards, and reading it counts as page 0.
    w.reread_settings();
    w.reread_settings();
    w.next_page();
    QCOMPARE(w.settings_store()->value(QStringLiteral("book_page_history_json")).toString(), QStringLiteral("[broken"));
    QCOMPARE(w.load_book_page_history(folder), 0);
}

void TstDisplayWindow::cbz_opens_and_arrow_keys_turn()
{
    const QString book = dir_->filePath(QStringLiteral("book.cbz"));
    // Stored out of order on purpose. Plain text order would put p10 before p2, so the width after
    // the first turn, 102 and not 110, proves the natural order.
    QVERIFY(book_fixtures::write_zip(book, {{QStringLiteral("p2.png"), page_png(2)},
                                            {QStringLiteral("p10.png"), page_png(10)},
                                            {QStringLiteral("p1.png"), page_png(1)}}));
    {
        MangaViewer w;
        w.show();
        // Shortcuts fire only in an active window, so the key clicks have to wait for it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.load_target(book);
        QTRY_COMPARE(shown_width(w), 101);  // natural order: p1, p2, p10
        QTest::keyClick(&w, Qt::Key_Left);  // right-to-left: Left goes forward
        QCOMPARE(w.current_page(), 1);
        QTRY_COMPARE(shown_width(w), 102);
        QTest::keyClick(&w, Qt::Key_Left);
        QTRY_COMPARE(shown_width(w), 110);
        QTest::keyClick(&w, Qt::Key_Right);
        QCOMPARE(w.current_page(), 1);
        QTRY_COMPARE(shown_width(w), 102);
    }
    // The last key went back to index 1, and that is where the second window opens.
    MangaViewer again;
    again.load_target(book);
    QTRY_COMPARE(shown_width(again), 102);
    QCOMPARE(again.current_page(), 1);
}

void TstDisplayWindow::pages_the_thread_never_delivers_show_at_once_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("blank");
    // Three ways past the thread: text that has to be laid out, bytes that decode to nothing, and
    // a picture whose suffix does not match its content. Only the second leaves the canvas blank.
    QTest::newRow("text file") << "02a.txt" << QByteArray("A short story.\n\nSecond paragraph.\n") << false;
    QTest::newRow("undecodable page") << "02a.png" << QByteArray("this is no picture") << true;
    QTest::newRow("png named avif") << "02a.avif" << page_png(40) << false;
}

void TstDisplayWindow::pages_the_thread_never_delivers_show_at_once()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, blank);
    const QString folder = make_folder_book(*dir_, 6, {{name, bytes}});
    MangaViewer w;
    w.load_target(folder);
    // The added file sorts behind 02, which makes it index 3.
    w.show_page(3);  // 00, 01, 02, 02a, 03, ...
    w.update_view();
    // Only the front of the counter is compared, so the number of pages may be whatever the book
    // has after the text was opened.
    QCOMPARE(w.parts().lbl_page_counter->text().left(3), QStringLiteral("[4 "));
    // Keep-page is on; the page still replaces the old picture instead of freezing it.
    if (blank)
        QTRY_COMPARE(shown_width(w), -1);
    else
        QTRY_VERIFY(shown_width(w) > 0 && shown_width(w) != 100 && shown_width(w) != 102);
}

void TstDisplayWindow::stale_preload_result_is_dropped()
{
    const QString folder = make_folder_book(*dir_, 4);
    MangaViewer w;
    w.load_target(folder);
    // Emptied so that a page found below can only come from the direct calls. None of them runs
    // the event loop, so results queued by the thread stay out.
    w.page_show().pool().clear();
    w.page_show().cache().clear();
    const QImage image = QImage::fromData(page_png(70));
    // Made for another page (another book, or from before an expansion): dropped.
    w._on_preload_bytes_ready(2, image, w.page_show().page_tag(1));
    QVERIFY(!w.page_show().pool().contains(2));
    w._on_preload_bytes_ready(9, image, 0);  // outside the book
    QVERIFY(w.page_show().pool().isEmpty());
    // With the matching tag the image goes into the pool, and the finished page into the cache as
    // well.
    w._on_preload_bytes_ready(2, image, w.page_show().page_tag(2));
    QVERIFY(w.page_show().pool().contains(2));
    QVERIFY(w.page_show().cache().contains(2));

    // Asked for before the same book was opened again (a refresh): the same page at the same
    // place, yet from the opening before.
    const quint64 before = w.page_show().page_tag(3);
    w.load_target(folder);
    w.page_show().pool().clear();
    w.page_show().cache().clear();
    w._on_preload_bytes_ready(3, image, before);
    QVERIFY(!w.page_show().pool().contains(3));
    // A late failure has to be dropped too, or a page of the new opening would be marked as failed
    // without having been tried.
    w._on_preload_page_failed(3, before);
    QVERIFY(w.page_show().failed_pages().isEmpty());
}

void TstDisplayWindow::size_limit_error_once_per_decoded_page()
{
    const QString folder = make_folder_book(*dir_, 4);
    MangaViewer w;
    w.settings_store()->setValue(QStringLiteral("max_image_dimension"), QStringLiteral("abc"));
    w.reread_settings();
    const QByteArray opening = stdout_of([&] { w.load_target(folder); });
    // Exactly one message, although the read-ahead has been started: only what is decoded within
    // the call is counted.
    QCOMPARE(opening.count("Resize limitation error: "), 1);  // the first page, decoded now
    QVERIFY(opening.contains("Resize limitation error: invalid literal for a whole number: 'abc'\n"));
    QCOMPARE(shown_width(w), 100);  // unscaled
    // Showing it again decodes nothing and says nothing, however often the view is synced.
    const QByteArray shown_again = stdout_of([&] {
        // Syncing the view and asking for the read-ahead again both find the page already decoded,
        // so the limit is not read again.
        for (int i = 0; i < 5; ++i) {
            w.update_view();
            w._trigger_preload_next_pages(0);
        }
    });
    QCOMPARE(shown_again.count("Resize limitation error: "), 0);
    // A page that arrives from the preload thread is one more decoded page.
    const QByteArray arrived =
        stdout_of([&] { w._on_preload_bytes_ready(3, QImage::fromData(page_png(3)), w.page_show().page_tag(3)); });
    QCOMPARE(arrived.count("Resize limitation error: "), 1);
}

void TstDisplayWindow::expansion_drops_moved_pages()
{
    const QString inner = dir_->filePath(QStringLiteral("inner.zip"));
    QVERIFY(book_fixtures::write_zip(
        inner, {{QStringLiteral("x1.png"), page_png(50)}, {QStringLiteral("x2.png"), page_png(51)}}));
    QFile inner_file(inner);
    QVERIFY(inner_file.open(QIODevice::ReadOnly));
    const QString book = dir_->filePath(QStringLiteral("nested.cbz"));
    QVERIFY(book_fixtures::write_zip(book, {{QStringLiteral("a.png"), page_png(0)},
                                            {QStringLiteral("b_inner.zip"), inner_file.readAll()},
                                            {QStringLiteral("c.png"), page_png(2)}}));
    MangaViewer w;
    w.load_target(book);
    QTRY_COMPARE(shown_width(w), 100);
    QCOMPARE(w.book().pages().size(), 3);
    // This wait is what gives the test its point: c.png has to be pooled at index 2 before the
    // expansion moves it to 3.
    QTRY_VERIFY(w.page_show().pool().contains(2));  // c.png, read ahead at index 2
    w.next_page();  // the placeholder comes into view and is expanded: a, x1, x2, c
    QTRY_COMPARE(shown_width(w), 150);
    // The placeholder gives way to its two pages, so 3 - 1 + 2 = 4, and everything behind it moves
    // up by one.
    QCOMPARE(w.book().pages().size(), 4);
    // Index 2 now holds x2: the page pooled there before the expansion is not shown for it.
    w.next_page();
    QTRY_COMPARE(shown_width(w), 151);
    w.next_page();
    QTRY_COMPARE(shown_width(w), 102);
}

void TstDisplayWindow::turn_from_last_spread_wraps()
{
    const QString folder = make_folder_book(*dir_, 10);
    MangaViewer w;
    w.settings_store()->setValue(QStringLiteral("keep_page_until_loaded"), false);
    w.reread_settings();
    w.load_target(folder);
    w.parts().btn_spread->setChecked(true);
    w.toggle_spread_mode();
    w.show_page(8);
    w.next_page();
    // Pages 8 and 9 are the last spread, so the turn goes past the end and returns to the first
    // one.
    QCOMPARE(w.current_page(), 0);
    QCOMPARE(shown_width(w, true), 100);
    // Toggled only when on, so that the second half surely runs without looping; there the turn
    // stays on page 8.
    if (w.slideshow_loops())
        w.toggle_slideshow_loop();
    w.show_page(8);
    w.next_page();
    QCOMPARE(w.current_page(), 8);
}

void TstDisplayWindow::file_mode_blanks_the_canvas()
{
    const QString folder = make_folder_book(*dir_, 3);
    MangaViewer w;
    w.load_target(folder);
    w.next_page();
    const QString counter = w.parts().lbl_page_counter->text();
    if (!w.in_file_mode())
        w.toggle_file_mode();
    // The canvas is blanked although the book stays open at its page, so the counter must keep its
    // text.
    w.update_view(-1, true);
    QCOMPARE(shown_width(w), -1);
    QCOMPARE(w.parts().canvas_stacked_widget->currentIndex(), 0);
    QCOMPARE(w.parts().lbl_page_counter->text(), counter);
}

void TstDisplayWindow::text_expanded_in_a_spread_keeps_its_partner()
{
    // 00, 01, 01a.txt (three pages of text), 02, 03: reading right to left, the text file is the
    // right side of the spread 2-3, beside 02.png, which is already decoded.
    const QByteArray line(500, 'x');
    const QString folder = make_folder_book(*dir_, 4, {{QStringLiteral("01a.txt"), line + '\n' + line + '\n' + line}});
    MangaViewer w;
    w.load_target(folder);
    // Index 3 is 02.png here. It is shown alone first, so that it is in the pool when the spread
    // asks for it.
    w.show_page(3, true);
    QCOMPARE(shown_width(w), 102);
    QVERIFY(w.page_show().pool().contains(3));

    w.parts().btn_spread->setChecked(true);
    w.toggle_spread_mode();
    // The expansion moved 02.png to index 5: the spread shows the first two pages of text.
    QCOMPARE(w.book().pages().size(), 7);
    QCOMPARE(w.book().pages().at(3).type, page_kind::text_page);
    QVERIFY(shown_width(w) > 0);
    QVERIFY(shown_width(w, true) > 0);
    const SpreadEntry *entry = w.page_show().cache().usable(2, true, false, true);
    QVERIFY(entry);
    QVERIFY(!entry->left.isNull());
    QVERIFY(!entry->right.isNull());
    // Index 5 belongs to spread 4 and 5. Reading right to left, the higher page, 02.png, is on the
    // left.
    w.show_page(5, true);
    QCOMPARE(shown_width(w), 102);  // 02.png at its new index, beside the last page of text
}

QTEST_MAIN(TstDisplayWindow)
#include "tst_display_window.moc"
