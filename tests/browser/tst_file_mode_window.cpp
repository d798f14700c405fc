/*
 * Drives a whole MangaViewer in file mode and checks the result on real folders. A test builds
 * files below its own base folder, usually takes a window from file_mode_window(), and starts a
 * batch with a simulated drop from drop_on() or with copy_or_move_files(). The batch runs on
 * another thread, so the disk is checked only after wait_for_file_ops(), close() or a QTRY check
 * that keeps the event loop turning. Questions and warnings go through replaceable handlers, which
 * tests use to answer, count calls or change the disk midway, and an entry hook holds a batch
 * still where timing matters.
 */
#include "app/manga_viewer.h"
#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "browser/file_ops_plan.h"
#include "containers/book_fixtures.h"
#include "core/translations.h"
#include "file_tree_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <atomic>

using fixture::lexists;
using fixture::read_file;
using fixture::tree;
using fixture::write_file;

// File mode in the window: the switch, drops on the two panes, and batches started, finished
// and waited for, checked on real folders.
class TestFileModeWindow : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString base;  // a fresh folder per test

    QString at(const QString &relative) const { return base + "/" + relative; }

    // Both handlers are replaced before the mode is switched on, so no batch of a test can stop at
    // a modal box that nobody answers. Tests that care about the answer or the warning install
    // their own handler afterwards.
    static std::unique_ptr<MangaViewer> file_mode_window()
    {
        auto window = std::make_unique<MangaViewer>();
        window->set_file_ops_ask([](const QString &, bool) { return CollisionAnswer::skip; });
        window->set_file_ops_warn([](const QString &, const QString &) {});
        window->toggle_file_mode();
        return window;
    }

    // The list is passed as the item's parent, so the row is appended at the end and the list owns
    // it. The path goes under Qt::UserRole, the role the listing's own rows use for theirs.
    static QListWidgetItem *add_row(MangaViewer &w, const QString &text, const QString &path)
    {
        auto *row = new QListWidgetItem(text, w.parts().file_list_widget);
        row->setData(Qt::UserRole, path);
        return row;
    }

    // The caller owns the returned object; the tests wrap it in a unique_ptr that outlives the
    // events pointing at it.
    static QMimeData *urls_of(const QStringList &paths)
    {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data->setUrls(urls);
        return data;
    }

    // A drag offering copy and move that enters the view's viewport, moves to `pos` and is
    // dropped there, the way the toolkit delivers it; `proposed` is what the platform proposes
    // (Shift proposes a move). True when the drop was accepted; `told_source` gets the action
    // reported back to the drag's source.
    static bool drop_on(QAbstractItemView *view, const QPoint &pos, const QMimeData *data, Qt::DropAction proposed,
                        Qt::DropAction *told_source = nullptr)
    {
        // Both actions are on offer in every simulated drag, so the modifier keys alone decide
        // which one is proposed.
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        const Qt::KeyboardModifiers keys = proposed == Qt::MoveAction ? Qt::ShiftModifier : Qt::NoModifier;
        // The events go to the viewport, because that is the widget of an item view that receives
        // drags. The answers to enter and move are not looked at: the drop is sent in any case, so
        // a view that refuses drags has to refuse the drop as well.
        QDragEnterEvent enter(pos, actions, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        QDragMoveEvent move(pos, actions, data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(view->viewport(), &move);
        QDropEvent drop(pos, actions, data, Qt::LeftButton, keys);
        // Qt works out the proposed action from the keys and the offered actions. If that differs
        // from what the test asked for, a move test would silently check a copy, so the run is
        // aborted.
        if (drop.proposedAction() != proposed)
            qFatal("the platform proposes another action");
        QCoreApplication::sendEvent(view->viewport(), &drop);
        // Read after delivery, because the handler may have replaced the action with
        // setDropAction().
        if (told_source)
            *told_source = drop.dropAction();
        return drop.isAccepted();
    }

    static bool drag_enter_accepted(QAbstractItemView *view, const QMimeData *data)
    {
        // Only the enter event is sent, at a fixed point near the top left corner, so this asks
        // whether the view takes the data at all and not whether a certain row does.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &enter);
        return enter.isAccepted();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of a data-driven one,
    // so rows do not see each other's files.
    void init()
    {
        static int serial = 0;
        // The temporary folder is shared by the whole run and the counter gives each run its own
        // subfolder: t1, then t2, and so on. The canonical path has symbolic links resolved, so
        // that paths reported by the window can be compared with it as plain strings.
        base = QDir(tmp.path()).canonicalPath() + QStringLiteral("/t%1").arg(++serial);
        QVERIFY(QDir().mkpath(base));
    }

    void switch_sets_text_check_and_frame()
    {
        MangaViewer w;
        QVERIFY(!w.in_file_mode());
        for (bool on : {true, false}) {
            // The button is put in the state opposite to the expected one, so the isChecked()
            // check below holds only if toggle_file_mode() sets the button itself.
            w.parts().btn_file_mode->setChecked(!on);  // the click toggles the button before the slot runs
            w.toggle_file_mode();
            QCOMPARE(w.in_file_mode(), on);
            QCOMPARE(w.parts().btn_file_mode->isChecked(), on);
            QCOMPARE(w.parts().btn_file_mode->text(),
                     ::tr(w.language(), on ? "btn_file_mode_on" : "btn_file_mode_off"));
            // With the mode off the property has to read as empty; an unset property and an empty
            // string both pass.
            for (QWidget *pane :
                 {w.parts().sidebar_widget, w.parts().middle_container, w.parts().right_canvas_container})
                QCOMPARE(pane->property("class").toString(), on ? QStringLiteral("file_mode_active") : QString());
        }
    }

    void entertainment_mode_takes_no_drag()
    {
        MangaViewer w;
        // Qt offers a drag event that a widget ignored to its parents that accept drops, so the
        // window could accept the very event whose answer is read here.
        w.setAcceptDrops(false);  // the views' own answer, not the window's, which opens drops
        QVERIFY(write_file(at("a.png"), "a") && QDir().mkpath(at("dest")));
        std::unique_ptr<QMimeData> data(urls_of({at("a.png")}));
        QVERIFY(!drag_enter_accepted(w.parts().tree_view, data.get()));
        QVERIFY(!drag_enter_accepted(w.parts().file_list_widget, data.get()));
        w.update_middle_file_list(at("dest"));
        QVERIFY(!drop_on(w.parts().file_list_widget, QPoint(5, 5), data.get(), Qt::MoveAction));
        QListWidgetItem *row = add_row(w, "🖼️ a.png", at("a.png"));
        std::unique_ptr<QMimeData> out(
            w.parts().file_list_widget->model()->mimeData({w.parts().file_list_widget->indexFromItem(row)}));
        // An item view starts no drag when its model returns null mime data.
        QVERIFY(!out);  // no drag starts from the list
        // Nothing should be running. Waiting first means that a batch started by mistake would
        // have finished and would show up in the check below.
        w.wait_for_file_ops();
        QVERIFY(lexists(at("a.png")) && !lexists(at("dest/a.png")));
    }

    void list_drag_carries_existing_paths_only()
    {
        auto w = file_mode_window();
        QVERIFY(write_file(at("a.png"), "a") && write_file(at("b.cbz"), "b"));
        const QList<QListWidgetItem *> rows{
            add_row(*w, "📁 .. (親フォルダへ)", tmp.path()), add_row(*w, "🖼️ a.png", at("a.png")),
            add_row(*w, "🖼️ gone.png", at("gone.png")), add_row(*w, "📦 b.cbz", at("b.cbz"))};
        // Of the four rows only the second and fourth may be carried, in row order: the parent row
        // is left out although its folder exists, and gone.png has no file behind it.
        QModelIndexList indexes;
        for (QListWidgetItem *row : rows)
            indexes.append(w->parts().file_list_widget->indexFromItem(row));
        std::unique_ptr<QMimeData> data(w->parts().file_list_widget->model()->mimeData(indexes));
        QVERIFY(data);
        QCOMPARE(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(at("a.png")), QUrl::fromLocalFile(at("b.cbz"))}));
        // With only those two rows selected the result is null rather than an empty object, so no
        // drag begins.
        std::unique_ptr<QMimeData> none(w->parts().file_list_widget->model()->mimeData({indexes[0], indexes[2]}));
        QVERIFY(!none);
    }

    void file_from_list_dropped_on_tree_folder_lands_there()
    {
        QVERIFY(write_file(at("books/vol1.cbz"), "comic") && QDir().mkpath(at("shelf/target")));
        QVERIFY(write_file(at("shelf/other.png"), "o"));
        auto w = file_mode_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->update_middle_file_list(at("books"));
        QListWidgetItem *row = add_row(*w, "📦 vol1.cbz", at("books/vol1.cbz"));
        std::unique_ptr<QMimeData> data(
            w->parts().file_list_widget->model()->mimeData({w->parts().file_list_widget->indexFromItem(row)}));
        QVERIFY(data);

        // With shelf as the root of the view its entries are top-level rows, and the target shows
        // without any branch being expanded.
        w->parts().tree_view->setRootIndex(w->parts().dir_model->index(at("shelf")));
        const QModelIndex target = w->parts().dir_model->index(at("shelf/target"));
        // The model reads folders in the background, so the row has no valid rectangle until shelf
        // has been loaded and laid out.
        QTRY_VERIFY(w->parts().tree_view->visualRect(target).isValid());
        QVERIFY(drag_enter_accepted(w->parts().tree_view, data.get()));
        // Starts as a move so that the copy expected below can only come from the drop itself.
        Qt::DropAction told_source = Qt::MoveAction;
        QVERIFY(drop_on(w->parts().tree_view, w->parts().tree_view->visualRect(target).center(), data.get(),
                        Qt::MoveAction, &told_source));
        // the program moved the file itself: the source must not remove anything of its own
        QCOMPARE(told_source, Qt::CopyAction);
        // The drop only starts the batch; the disk, the running flag and the cursor are settled
        // once this returns.
        w->wait_for_file_ops();
        QCOMPARE(read_file(at("shelf/target/vol1.cbz")), QByteArray("comic"));
        QVERIFY(!lexists(at("books/vol1.cbz")));
        QVERIFY(!w->file_ops_running());
        QVERIFY(!QApplication::overrideCursor());

        // a file of the tree stands for its folder; the empty area for the listed folder
        QVERIFY(write_file(at("books/vol2.cbz"), "2") && write_file(at("books/vol3.cbz"), "3"));
        // A file row in the tree cannot hold anything, so the drop on other.png has to land in
        // shelf, the folder around it.
        const QModelIndex file = w->parts().dir_model->index(at("shelf/other.png"));
        QTRY_VERIFY(w->parts().tree_view->visualRect(file).isValid());
        std::unique_ptr<QMimeData> second(urls_of({at("books/vol2.cbz")}));
        QVERIFY(drop_on(w->parts().tree_view, w->parts().tree_view->visualRect(file).center(), second.get(),
                        Qt::CopyAction));
        w->wait_for_file_ops();
        QCOMPARE(read_file(at("shelf/vol2.cbz")), QByteArray("2"));
        QVERIFY(lexists(at("books/vol2.cbz")));  // offered as a copy from outside
        // The listed folder is now shelf/target while the tree's root is still shelf, so the place
        // where vol3.cbz lands tells which of the two the empty area stands for.
        w->update_middle_file_list(at("shelf/target"));
        std::unique_ptr<QMimeData> third(urls_of({at("books/vol3.cbz")}));
        QVERIFY(drop_on(w->parts().tree_view, QPoint(5, w->parts().tree_view->viewport()->height() - 2), third.get(),
                        Qt::CopyAction));
        w->wait_for_file_ops();
        QCOMPARE(read_file(at("shelf/target/vol3.cbz")), QByteArray("3"));
    }

    void drop_on_list_row_picks_destination_data()
    {
        // An index into the list of rows built by the test, not a row number of the widget, which
        // update_middle_file_list() may have filled with rows of its own.
        QTest::addColumn<int>("row");  // -1: the empty area below the rows
        QTest::addColumn<QString>("landed");  // where the file ends up
        QTest::newRow("folder row") << 1 << "listed/sub/p.png";
        QTest::newRow("file row") << 2 << "listed/p.png";
        // The parent row carries the base folder as its path, so the file lands directly in base.
        QTest::newRow("parent row") << 0 << "p.png";
        QTest::newRow("empty area") << -1 << "listed/p.png";
    }
    void drop_on_list_row_picks_destination()
    {
        QFETCH(int, row);
        QFETCH(QString, landed);
        QVERIFY(write_file(at("outside/p.png"), "p") && write_file(at("listed/q.png"), "q"));
        QVERIFY(QDir().mkpath(at("listed/sub")));
        auto w = file_mode_window();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->update_middle_file_list(at("listed"));
        const QList<QListWidgetItem *> rows{add_row(*w, "📁 .. (親フォルダへ)", base),
                                            add_row(*w, "📁 sub", at("listed/sub")),
                                            add_row(*w, "🖼️ q.png", at("listed/q.png"))};
        // The rectangle is looked up through the item pointer, so rows above it do not matter. For
        // -1 the point is two pixels above the viewport's bottom edge, below the few rows present.
        const QPoint pos = row < 0 ? QPoint(5, w->parts().file_list_widget->viewport()->height() - 2)
                                   : w->parts().file_list_widget->visualItemRect(rows[row]).center();
        std::unique_ptr<QMimeData> data(urls_of({at("outside/p.png")}));
        QVERIFY(drop_on(w->parts().file_list_widget, pos, data.get(), Qt::CopyAction));
        w->wait_for_file_ops();
        QCOMPARE(read_file(at(landed)), QByteArray("p"));
        // The drop proposed a copy, so the source has to be there still.
        QCOMPARE(read_file(at("outside/p.png")), QByteArray("p"));
    }

    void drop_of_remote_urls_is_taken_and_changes_nothing()
    {
        QVERIFY(write_file(at("listed/q.png"), "q"));
        auto w = file_mode_window();
        w->update_middle_file_list(at("listed"));
        const QStringList before = tree(base);
        QMimeData data;
        data.setUrls({QUrl(QStringLiteral("https://example.org/page.png"))});
        // The view accepts the event, but the URL names no local file. So there is nothing to
        // copy, and no batch may start.
        QVERIFY(drop_on(w->parts().file_list_widget, QPoint(5, 5), &data, Qt::CopyAction));
        QVERIFY(!w->file_ops_running());
        QCOMPARE(tree(base), before);
    }

    void collision_question_box_data()
    {
        QTest::addColumn<QString>("button");  // text key of the button clicked; empty: Escape
        QTest::addColumn<bool>("folder");
        QTest::addColumn<CollisionAnswer>("answer");
        QTest::newRow("overwrite") << "file_mode_btn_overwrite" << false << CollisionAnswer::overwrite;
        QTest::newRow("overwrite all") << "file_mode_btn_overwrite_all" << true << CollisionAnswer::overwrite_all;
        QTest::newRow("skip") << "file_mode_btn_skip" << false << CollisionAnswer::skip;
        QTest::newRow("skip all") << "file_mode_btn_skip_all" << true << CollisionAnswer::skip_all;
        QTest::newRow("escape") << "" << false << CollisionAnswer::skip;
    }
    void collision_question_box()
    {
        QFETCH(QString, button);
        QFETCH(bool, folder);
        QFETCH(CollisionAnswer, answer);
        MangaViewer w;
        const QString lang = w.language();
        QString title, text;
        // Armed before the call below, which returns only when the box has been answered. The
        // lambda therefore runs inside the box's own event loop and acts as the user.
        QTimer::singleShot(0, &w, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The texts are copied before any button is pressed, while the box is certain to
            // exist.
            title = box->windowTitle();
            text = box->text();
            if (button.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text() == ::tr(lang, button))
                    b->click();
        });
        QCOMPARE(w._ask_collision_choice(QStringLiteral("vol1.cbz"), folder), answer);
        QCOMPARE(title, ::tr(lang, "file_mode_collision_title"));
        // The message has a {} placeholder for the entry's name. Only the start is compared,
        // because a folder adds a note after it.
        QVERIFY(text.startsWith(::tr(lang, "file_mode_collision_msg").replace("{}", "vol1.cbz")));
        QCOMPARE(text.contains('\n'), folder);  // only a folder in the way gets the note
    }

    void collision_answers_on_disk_data()
    {
        QTest::addColumn<CollisionAnswer>("answer");
        QTest::addColumn<bool>("move");
        QTest::addColumn<QByteArray>("one");  // content of dest/one.png afterwards
        QTest::addColumn<QByteArray>("two");  // content of dest/two.png afterwards
        // Two of the three files collide, so an answer for one item is asked for twice, and an
        // answer for all of them once.
        QTest::addColumn<int>("questions");
        for (bool move : {false, true}) {
            const char *how = move ? "move, " : "copy, ";
            QTest::newRow(qPrintable(QString(how) + "overwrite"))
                << CollisionAnswer::overwrite << move << QByteArray("new one") << QByteArray("new two") << 2;
            QTest::newRow(qPrintable(QString(how) + "overwrite_all"))
                << CollisionAnswer::overwrite_all << move << QByteArray("new one") << QByteArray("new two") << 1;
            QTest::newRow(qPrintable(QString(how) + "skip"))
                << CollisionAnswer::skip << move << QByteArray("old one") << QByteArray("old two") << 2;
            QTest::newRow(qPrintable(QString(how) + "skip_all"))
                << CollisionAnswer::skip_all << move << QByteArray("old one") << QByteArray("old two") << 1;
            // A value that is none of the four answers has to act like skip: nothing is
            // overwritten and the next collision asks again.
            QTest::newRow(qPrintable(QString(how) + "unrecognised"))
                << CollisionAnswer(42) << move << QByteArray("old one") << QByteArray("old two") << 2;
        }
    }
    void collision_answers_on_disk()
    {
        QFETCH(CollisionAnswer, answer);
        QFETCH(bool, move);
        QFETCH(QByteArray, one);
        QFETCH(QByteArray, two);
        QFETCH(int, questions);
        QVERIFY(write_file(at("src/one.png"), "new one") && write_file(at("src/two.png"), "new two"));
        QVERIFY(write_file(at("src/free.png"), "free"));
        QVERIFY(write_file(at("dest/one.png"), "old one") && write_file(at("dest/two.png"), "old two"));
        auto w = file_mode_window();
        int asked = 0;
        // The comma operator counts the call and then returns the row's answer.
        w->set_file_ops_ask([&](const QString &, bool) { return ++asked, answer; });
        // The file without a collision sits between the two others, so a skipped first item must
        // not keep the later ones from being handled.
        w->copy_or_move_files({at("src/one.png"), at("src/free.png"), at("src/two.png")}, at("dest"), move);
        w->wait_for_file_ops();
        QCOMPARE(asked, questions);
        QCOMPARE(read_file(at("dest/one.png")), one);
        QCOMPARE(read_file(at("dest/two.png")), two);
        QCOMPARE(read_file(at("dest/free.png")), QByteArray("free"));
        const bool overwritten = one.startsWith("new");
        // The source goes away only when it was moved and its target was overwritten. For a move
        // answered with skip this is !(true && false), so src/one.png must still exist; for a copy
        // it must exist whatever the answer.
        QCOMPARE(lexists(at("src/one.png")), !(move && overwritten));
        QCOMPARE(lexists(at("src/free.png")), !move);
        // Overwriting must leave no temporary entries beside the destination.
        QCOMPARE(fixture::leftovers(base), QStringList());
    }

    void refused_items_are_named_in_one_warning()
    {
        QVERIFY(write_file(at("box/inner/f.png"), "f") && write_file(at("loose.png"), "l"));
        auto w = file_mode_window();
        QStringList warnings;
        w->set_file_ops_warn([&](const QString &title, const QString &text) { warnings << title << text; });
        // The destination lies inside box, so box cannot be moved there, while loose.png in the
        // same batch can.
        w->copy_or_move_files({at("box"), at("loose.png")}, at("box/inner"), true);
        w->wait_for_file_ops();
        // The handler appends a title and a text per call, so exactly two strings mean exactly one
        // warning, and its text is just the refused item's name.
        QCOMPARE(warnings, (QStringList{::tr(w->language(), "file_mode_collision_title"), "box"}));
        QVERIFY(lexists(at("box/inner/f.png")));
        QVERIFY(lexists(at("box/inner/loose.png")));
    }

    void open_paths_follow_only_a_completed_move()
    {
        QVERIFY(write_file(at("lib/series/vol1.cbz"), "v") && QDir().mkpath(at("dest")));
        QVERIFY(write_file(at("lib/other/x.cbz"), "x") && write_file(at("dest/other/keep.png"), "k"));
        auto w = file_mode_window();
        // Only the path of the open book matters here, so it is set directly and nothing is
        // loaded; the file is not a real archive.
        w->book().set_target_path(at("lib/series/vol1.cbz"));
        w->update_middle_file_list(at("lib/series"));

        // copying changes neither
        w->copy_or_move_files({at("lib/series")}, at("dest"), false);
        w->wait_for_file_ops();
        QCOMPARE(w->book().target_path(), at("lib/series/vol1.cbz"));
        // The copy is removed so that the real move at the end finds nothing in its way.
        QVERIFY(QDir(at("dest/series")).removeRecursively());

        // a move that fails (its source went away after the question) changes neither
        w->update_middle_file_list(at("lib/other"));
        // dest/other already exists, so the move has to ask. The handler renames the source before
        // it agrees to overwrite, which leaves the batch nothing to move; the existing dest/other
        // must survive that.
        w->set_file_ops_ask([&](const QString &, bool) {
            QDir().rename(at("lib/other"), at("lib/elsewhere"));
            return CollisionAnswer::overwrite;
        });
        w->copy_or_move_files({at("lib/other")}, at("dest"), true);
        QCOMPARE(w->middle_folder(), at("lib/other"));  // not before the batch has run
        w->wait_for_file_ops();
        QCOMPARE(w->middle_folder(), at("lib/other"));
        QCOMPARE(read_file(at("dest/other/keep.png")), QByteArray("k"));

        // a completed move takes the open book and the listed folder along
        w->update_middle_file_list(at("lib/series"));
        // Both paths lie at or below the moved folder, so only their front part changes:
        // lib/series/vol1.cbz becomes dest/series/vol1.cbz.
        w->copy_or_move_files({at("lib/series")}, at("dest"), true);
        w->wait_for_file_ops();
        QCOMPARE(w->book().target_path(), at("dest/series/vol1.cbz"));
        QCOMPARE(w->middle_folder(), at("dest/series"));
    }

    void moved_open_book_reopens_at_its_page()
    {
        QVERIFY(QDir().mkpath(at("lib")) && QDir().mkpath(at("dest")));
        QVERIFY(book_fixtures::write_zip(at("lib/vol1.cbz"), {{"p1.png", book_fixtures::png(11)},
                                                              {"p2.png", book_fixtures::png(12)},
                                                              {"p3.png", book_fixtures::png(13)},
                                                              {"p4.png", book_fixtures::png(14)}}));
        auto w = std::make_unique<MangaViewer>();
        w->set_file_ops_ask([](const QString &, bool) { return CollisionAnswer::skip; });
        w->load_target(at("lib/vol1.cbz"));
        QTRY_VERIFY(!w->book().is_loading());
        QCOMPARE(w->book().pages().size(), 4);
        w->next_page();
        w->next_page();
        // Pages count from zero, so two steps forward from the start give 2, the third page. A
        // book reopened at its beginning would show 0 and fail the later checks.
        QCOMPARE(w->current_page(), 2);

        w->toggle_file_mode();
        // There is no wait_for_file_ops() here: the check below keeps the event loop running,
        // which is what delivers the end of the batch and lets the book reopen.
        w->copy_or_move_files({at("lib/vol1.cbz")}, at("dest"), true);
        // The batch's end reopens the book at its new place.
        QTRY_COMPARE(w->book().target_path(), at("dest/vol1.cbz"));
        QTRY_VERIFY(!w->book().is_loading());
        QCOMPARE(w->book().pages().size(), 4);
        QCOMPARE(w->current_page(), 2);
        w->toggle_file_mode();
        QCOMPARE(w->current_page(), 2);
        // The remembered page has to be found under the new path as well.
        QCOMPARE(w->load_book_page_history(at("dest/vol1.cbz")), 2);
    }

    void end_of_a_waited_batch_does_not_end_the_next()
    {
        QVERIFY(write_file(at("src/a.png"), "a") && write_file(at("src/book/p.png"), "p"));
        QVERIFY(QDir().mkpath(at("dest")));
        auto w = file_mode_window();
        w->copy_or_move_files({at("src/a.png")}, at("dest"), false);
        w->wait_for_file_ops();  // its end report is still queued
        // The hook signals entered when the batch reaches an entry and then blocks on release,
        // which keeps the second batch running for as long as the test needs.
        QSemaphore entered, release;
        w->set_file_ops_entry_hook([&](const QString &) {
            entered.release();
            release.tryAcquire(1, 30000);  // bounded, should the test fail first
        });
        w->copy_or_move_files({at("src/book")}, at("dest"), false);
        // Acquiring a semaphore does not run the event loop, so the first batch's end report is
        // still queued when the second batch is known to be under way.
        QVERIFY(entered.tryAcquire(1, 60000));
        // Delivers that late report. It must not be taken for the end of the second batch, which
        // is held in its hook.
        QCoreApplication::processEvents();
        QVERIFY(w->file_ops_running());
        // One permit for each of two hook calls: src/book is a folder with one page in it.
        release.release(2);
        QTRY_VERIFY(!w->file_ops_running());
        QCOMPARE(read_file(at("dest/book/p.png")), QByteArray("p"));
    }

    void closing_waits_for_a_running_batch()
    {
        for (int i = 0; i < 6; ++i)
            QVERIFY(write_file(at(QStringLiteral("src/book/p%1.png").arg(i)), "page"));
        QVERIFY(write_file(at("src/late.png"), "late") && QDir().mkpath(at("dest")));
        auto w = file_mode_window();
        // the first page copied holds the batch until the test has looked
        QSemaphore entered, release;
        // Atomic because the hook runs on the batch's thread. exchange(false) returns true only
        // for the first caller, so one entry blocks and the later ones pass straight through.
        std::atomic<bool> first{true};
        w->set_file_ops_entry_hook([&](const QString &) {
            if (first.exchange(false)) {
                entered.release();
                release.tryAcquire(1, 30000);  // bounded, should the test fail first
            }
        });
        w->copy_or_move_files({at("src/book")}, at("dest"), false);
        QVERIFY(entered.tryAcquire(1, 60000));
        QVERIFY(w->file_ops_running());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // a drop during the batch is ignored, without a question
        int asked = 0;
        // Installed while the batch is held, so the count covers just the drop that follows.
        w->set_file_ops_ask([&](const QString &, bool) { return ++asked, CollisionAnswer::overwrite; });
        w->copy_or_move_files({at("src/late.png")}, at("dest"), false);
        // Has to come before close(), which blocks this thread; otherwise the batch would stay
        // held until the hook's 30 second limit ran out.
        release.release();
        w->close();  // waits for the batch instead of tearing its thread down
        QVERIFY(!w->file_ops_running());
        QVERIFY(!QApplication::overrideCursor());
        // All six pages are there, so closing let the batch finish instead of cutting it short.
        QCOMPARE(QDir(at("dest/book")).entryList(QDir::Files).size(), 6);
        QVERIFY(!lexists(at("dest/late.png")));
        QCOMPARE(asked, 0);
        QCOMPARE(fixture::leftovers(at("dest")), QStringList());
    }
};

// The test class is declared in this .cpp file, so its moc output has to be included after it for
// the Q_OBJECT code to be built.
QTEST_MAIN(TestFileModeWindow)
#include "tst_file_mode_window.moc"
