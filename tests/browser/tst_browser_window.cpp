#include "app/manga_viewer.h"
#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "browser/folder_listing.h"
#include "browser/quick_access_groups.h"
#include "containers/book_fixtures.h"
#include "core/translations.h"
#include "support/desktop_recorder.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void make_file(const QString &path, qint64 size = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}

QStringList row_texts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

QListWidgetItem *row_named(const QListWidget *list, const QString &text)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == text)
            return list->item(i);
    }
    return nullptr;
}

QStringList action_texts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text() + (action->isEnabled() ? "" : " (disabled)"));
    return texts;
}

}  // namespace

class TestBrowserWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void middle_list_rows_and_sort_controls();
    void opening_from_each_pane();
    void clicks_in_the_middle_list_open_books();
    void tree_reveal_while_the_model_loads();
    void tree_reveal_compares_whole_components();
    void tree_reveal_scrolls_the_row_into_view();
    void tree_navigation();
    void hidden_folder_filter();
    void quick_access_groups_in_the_window();
    void quick_access_rename_refusals_and_typed_groups();
    void context_menus();

private:
    QString tr_text(const char *key) const { return ::tr(w->language(), QString::fromLatin1(key)); }
    QString tree_path_of_current() const
    {
        return w->parts().dir_model->filePath(w->parts().tree_view->currentIndex());
    }

    std::unique_ptr<MangaViewer> w;
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    // The folder start-up listed (the home folder: nothing is stored).
    QString start_folder;
};

void TestBrowserWindow::init()
{
    QSettings(QStringLiteral("Orvandel"), QStringLiteral("Plomwick")).clear();
    dir = std::make_unique<QTemporaryDir>();
    root = dir->path();
    w = std::make_unique<MangaViewer>();
    // The tree fetches folders only while it is shown.
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Start-up reveals and lists the last folder; let that settle so it does not interfere. The
    // model reads folders on a thread of its own, which a busy machine can hold up for seconds:
    // the bound is only there to end a reveal that never settles.
    QTRY_VERIFY_WITH_TIMEOUT(!w->tree_reveal().is_pending(), 60000);
    start_folder = w->middle_folder();
    w->parts().file_list_widget->clear();
    w->parts().tree_view->setCurrentIndex(QModelIndex());
}

void TestBrowserWindow::cleanup()
{
    w.reset();
    dir.reset();
}

void TestBrowserWindow::middle_list_rows_and_sort_controls()
{
    make_file(root + "/books/page10.jpg", 1);
    make_file(root + "/books/page2.jpg", 30);
    make_file(root + "/books/Book.cbz", 20);
    QDir(root).mkpath("books/sub");
    QCOMPARE(w->parts().combo_sort->count(), 4);

    w->toggle_sort_order();  // only the flag and the button change; the listing stays where it is
    QVERIFY(w->sorts_descending());
    QCOMPARE(w->parts().btn_sort_order->text(), QStringLiteral("🔽"));
    w->toggle_sort_order();
    QCOMPARE(w->parts().btn_sort_order->text(), QStringLiteral("🔼"));
    QCOMPARE(w->middle_folder(), start_folder);

    w->update_middle_file_list(root + "/books/");
    QCOMPARE(w->middle_folder(), root + "/books");
    const QString parent = FolderListing::parent_row_text();
    QCOMPARE(row_texts(w->parts().file_list_widget),
             QStringList({parent, "📦 Book.cbz", "🖼️ page2.jpg", "🖼️ page10.jpg", "📁 sub"}));
    QCOMPARE(w->parts().file_list_widget->item(0)->data(Qt::UserRole).toString(), root);
    QCOMPARE(w->parts().file_list_widget->item(2)->data(Qt::UserRole).toString(), root + "/books/page2.jpg");
    QCOMPARE(w->parts().file_list_widget->currentRow(), -1);

    w->parts().combo_sort->setCurrentIndex(2);  // size
    QCOMPARE(row_texts(w->parts().file_list_widget),
             QStringList({parent, "📁 sub", "🖼️ page10.jpg", "📦 Book.cbz", "🖼️ page2.jpg"}));
    w->toggle_sort_order();
    QCOMPARE(row_texts(w->parts().file_list_widget),
             QStringList({parent, "🖼️ page2.jpg", "📦 Book.cbz", "🖼️ page10.jpg", "📁 sub"}));
    w->parts().combo_sort->setCurrentIndex(3);  // kind, descending
    QCOMPARE(row_texts(w->parts().file_list_widget),
             QStringList({parent, "🖼️ page10.jpg", "🖼️ page2.jpg", "📦 Book.cbz", "📁 sub"}));

    // A folder that disappeared keeps the list as it was.
    QVERIFY(QDir(root + "/books").removeRecursively());
    w->on_sort_axis_changed(0);
    QCOMPARE(w->parts().file_list_widget->count(), 5);
    QCOMPARE(w->middle_folder(), root + "/books");
}

void TestBrowserWindow::opening_from_each_pane()
{
    make_file(root + "/books/cover.png");
    make_file(root + "/books/notes.txt");
    make_file(root + "/books/BOOK.CBZ");
    make_file(root + "/books/data.dat");
    QDir(root).mkpath("books/sub");
    w->update_middle_file_list(root + "/books");

    // A container row hands the archive on as a container; the list stays.
    w->file_list_item_clicked(row_named(w->parts().file_list_widget, "📦 BOOK.CBZ"));
    QCOMPARE(w->last_pane_open_path(), root + "/books/BOOK.CBZ");
    QVERIFY(!w->last_pane_open_direct());
    // An image or text row opens as one file in its folder.
    w->file_list_item_clicked(row_named(w->parts().file_list_widget, "🖼️ cover.png"));
    QCOMPARE(w->last_pane_open_path(), root + "/books/cover.png");
    QVERIFY(w->last_pane_open_direct());
    QCOMPARE(w->middle_folder(), root + "/books");
    QVERIFY(!w->tree_reveal().is_pending() || w->tree_reveal().path() != root + "/books/cover.png");

    // A row whose file went away does nothing and stays until the next listing.
    QVERIFY(QFile::remove(root + "/books/notes.txt"));
    w->file_list_item_clicked(row_named(w->parts().file_list_widget, "📄 notes.txt"));
    QCOMPARE(w->last_pane_open_path(), root + "/books/cover.png");
    QVERIFY(row_named(w->parts().file_list_widget, "📄 notes.txt"));

    // A folder row (the parent row too) is revealed, listed and opened.
    w->file_list_item_clicked(row_named(w->parts().file_list_widget, "📁 sub"));
    QCOMPARE(w->middle_folder(), root + "/books/sub");
    QCOMPARE(w->last_pane_open_path(), root + "/books/sub");
    QTRY_COMPARE(tree_path_of_current(), root + "/books/sub");
    w->file_list_item_clicked(w->parts().file_list_widget->item(0));
    QCOMPARE(w->middle_folder(), root + "/books");
    QTRY_COMPARE(tree_path_of_current(), root + "/books");

    // The tree lists and opens a clicked folder.
    w->on_tree_clicked(w->parts().dir_model->index(root));
    QCOMPARE(w->middle_folder(), root);
    QCOMPARE(w->last_pane_open_path(), root);

    // A quick-access image opens as one file in its folder, an archive as a container.
    QListWidgetItem image(root + "/books/cover.png");
    w->on_quick_access_clicked(&image);
    QCOMPARE(w->last_pane_open_path(), root + "/books/cover.png");
    QVERIFY(w->last_pane_open_direct());
    QCOMPARE(w->middle_folder(), root + "/books");
    QListWidgetItem archive(root + "/books/BOOK.CBZ");
    w->on_quick_access_clicked(&archive);
    QVERIFY(!w->last_pane_open_direct());
    QListWidgetItem gone(root + "/gone");
    w->on_quick_access_clicked(&gone);
    QCOMPARE(w->last_pane_open_path(), root + "/books/BOOK.CBZ");
}

void TestBrowserWindow::clicks_in_the_middle_list_open_books()
{
    const QByteArray page = book_fixtures::png();
    QDir(root).mkpath("books");
    QVERIFY(book_fixtures::write_zip(root + "/books/one.cbz", {{"p1.png", page}, {"p2.png", page}, {"p3.png", page}}));
    for (const char *name : {"a.png", "b.png"}) {
        QFile f(root + "/books/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(page);
    }
    w->update_middle_file_list(root + "/books");
    QListWidget *list = w->parts().file_list_widget;
    const auto click = [list](const QString &text) {
        QListWidgetItem *row = row_named(list, text);
        QVERIFY(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    };

    // A real click on the archive's row opens it once its scan ends.
    click("📦 one.cbz");
    QCOMPARE(w->book().target_path(), root + "/books/one.cbz");
    QTRY_COMPARE(w->book().pages().size(), 3);
    QCOMPARE(w->middle_folder(), root + "/books");

    // An image row opens its folder as the book at that image.
    click("🖼️ b.png");
    QTRY_COMPARE(w->book().pages().size(), 2);
    QCOMPARE(w->current_page(), 1);
    QCOMPARE(row_texts(list),
             QStringList({FolderListing::parent_row_text(), "🖼️ a.png", "🖼️ b.png", "📦 one.cbz"}));

    // A real click on the parent row rebuilds the list under the click (the row goes away).
    click(FolderListing::parent_row_text());
    QCOMPARE(w->middle_folder(), root);
    QVERIFY(row_named(list, "📁 books"));
}

void TestBrowserWindow::tree_reveal_while_the_model_loads()
{
    QDir(root).mkpath("a/b/c/d");
    make_file(root + "/a/b/book.cbz");
    // Several levels below anything the model has read: revealed as the folders load, then done.
    w->request_tree_expand(root + "/a/b/c/d/");
    QVERIFY(w->tree_reveal().is_pending());
    QCOMPARE(w->tree_reveal().path(), root + "/a/b/c/d");
    QTRY_VERIFY(!w->tree_reveal().is_pending());
    QCOMPARE(tree_path_of_current(), root + "/a/b/c/d");
    for (QModelIndex i = w->parts().tree_view->currentIndex().parent(); i.isValid(); i = i.parent())
        QVERIFY(w->parts().tree_view->isExpanded(i));
    QVERIFY(!w->parts().tree_view->isExpanded(w->parts().tree_view->currentIndex()));

    // Once carried out, later loads leave the user's choice alone.
    const QModelIndex other = w->parts().dir_model->index(root + "/a");
    w->parts().tree_view->setCurrentIndex(other);
    w->on_directory_loaded(root + "/a/b/c");
    w->on_directory_loaded(root + "/a/b/c/d");
    QCOMPARE(w->parts().tree_view->currentIndex(), other);

    // A file in a folder the tree has read has no row of its own: its folder is revealed, and
    // the request is done.
    w->request_tree_expand(root + "/a/b/book.cbz");
    QVERIFY(!w->tree_reveal().is_pending());
    QCOMPARE(tree_path_of_current(), root + "/a/b");
    // A file of a folder not read yet: its folder is revealed at once and the request ends when
    // that folder loads. The file never becomes a row of the folder tree.
    make_file(root + "/e/f/two.cbz");
    w->request_tree_expand(root + "/e/f/two.cbz");
    QCOMPARE(tree_path_of_current(), root + "/e/f");
    QTRY_VERIFY(!w->tree_reveal().is_pending());
    QCOMPARE(tree_path_of_current(), root + "/e/f");
    const QModelIndex folder_f = w->parts().dir_model->index(root + "/e/f");
    QTRY_VERIFY(!w->parts().dir_model->canFetchMore(folder_f));
    for (int row = 0; row < w->parts().dir_model->rowCount(folder_f); ++row)
        QVERIFY(w->parts().dir_model->isDir(w->parts().dir_model->index(row, 0, folder_f)));

    // A path that does not exist stays pending and reveals nothing.
    const QString shown = tree_path_of_current();
    w->request_tree_expand(root + "/missing/x");
    QCOMPARE(tree_path_of_current(), shown);
    w->on_directory_loaded(root);
    QVERIFY(w->tree_reveal().is_pending());
}

void TestBrowserWindow::tree_reveal_compares_whole_components()
{
    QDir(root).mkpath("Comics");
    QDir(root).mkpath("Comics2/vol");
    w->request_tree_expand(root + "/Comics2/vol");
    const QModelIndex chosen = w->parts().dir_model->index(root + "/Comics");
    w->parts().tree_view->setCurrentIndex(chosen);
    // The sibling whose name begins with the same text is not on the way.
    w->on_directory_loaded(root + "/Comics");
    QCOMPARE(w->parts().tree_view->currentIndex(), chosen);
    // The real way is.
    w->on_directory_loaded(root + "/Comics2");
    QCOMPARE(tree_path_of_current(), root + "/Comics2/vol");
    QVERIFY(!w->tree_reveal().is_pending());
}

void TestBrowserWindow::tree_reveal_scrolls_the_row_into_view()
{
    // Many siblings that the model reads and sorts after the reveal has started.
    for (int i = 0; i < 300; ++i)
        QDir(root).mkpath(QStringLiteral("many/d%1").arg(i, 3, 10, QLatin1Char('0')));
    QDir(root).mkpath("many/zz/target");
    w->request_tree_expand(root + "/many/zz/target");
    QTRY_VERIFY(!w->tree_reveal().is_pending());
    QCOMPARE(tree_path_of_current(), root + "/many/zz/target");
    // Once the model has sorted the siblings the row still shows, wherever the sort put it.
    QTRY_VERIFY2(w->parts().tree_view->viewport()->rect().intersects(
                     w->parts().tree_view->visualRect(w->parts().tree_view->currentIndex())),
                 "the revealed row is out of view");
    QTest::qWait(200);
    QVERIFY(w->parts().tree_view->viewport()->rect().intersects(
        w->parts().tree_view->visualRect(w->parts().tree_view->currentIndex())));
}

void TestBrowserWindow::tree_navigation()
{
    QDir(root).mkpath("a/b");
    QDir(root).mkpath("a/d");
    make_file(root + "/a/b/page.png");
    QFileSystemModel *model = w->parts().dir_model;
    FileModeTreeView *tree = w->parts().tree_view;

    // No current row: nothing moves, nothing is listed or opened.
    tree->setCurrentIndex(QModelIndex());
    w->navigate_up_tree();
    w->navigate_down_tree();
    w->navigate_to_parent_tree();
    w->navigate_enter_tree();
    w->load_target_from_current_tree();
    QCOMPARE(w->middle_folder(), start_folder);
    QCOMPARE(w->parts().file_list_widget->count(), 0);
    QVERIFY(w->last_pane_open_path().isEmpty());

    // The top-level row has no parent to go to.
    tree->setCurrentIndex(model->index(0, 0, QModelIndex()));
    QCOMPARE(tree_path_of_current(), QStringLiteral("/"));
    w->navigate_to_parent_tree();
    QCOMPARE(tree_path_of_current(), QStringLiteral("/"));

    w->expand_to_index(model->index(root + "/a"));
    w->navigate_enter_tree();  // opens the branch; the row stays
    QVERIFY(tree->isExpanded(model->index(root + "/a")));
    QTRY_COMPARE(model->rowCount(model->index(root + "/a")), 2);
    QCOMPARE(tree_path_of_current(), root + "/a");

    w->navigate_down_tree();
    QCOMPARE(tree_path_of_current(), root + "/a/b");
    QCOMPARE(w->middle_folder(), root + "/a/b");
    w->navigate_down_tree();
    QCOMPARE(tree_path_of_current(), root + "/a/d");
    w->navigate_up_tree();
    QCOMPARE(tree_path_of_current(), root + "/a/b");
    w->navigate_up_tree();
    QCOMPARE(tree_path_of_current(), root + "/a");
    QVERIFY(w->last_pane_open_path().isEmpty());  // moving never opens

    w->navigate_down_tree();
    w->navigate_to_parent_tree();  // to the parent; the branch left closes
    QCOMPARE(tree_path_of_current(), root + "/a");
    QCOMPARE(w->middle_folder(), root + "/a");
    QVERIFY(tree->isExpanded(model->index(root + "/a")));
    w->navigate_enter_tree();
    QVERIFY(!tree->isExpanded(model->index(root + "/a")));

    // The Shift-key shortcuts walk the tree from any widget; Shift+Return opens the row.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QCOMPARE(w->parts().shortcut_shift_down->key(), QKeySequence("Shift+Down"));
    QCOMPARE(w->parts().shortcut_shift_down->context(), Qt::ApplicationShortcut);
    w->navigate_enter_tree();
    QTest::keyClick(w->parts().file_list_widget, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(tree_path_of_current(), root + "/a/b");
    QTest::keyClick(w->parts().file_list_widget, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(w->last_pane_open_path(), root + "/a/b");
    QVERIFY(!w->last_pane_open_direct());
    QTest::keyClick(w->parts().file_list_widget, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(tree_path_of_current(), root + "/a");
    QTest::keyClick(w->parts().file_list_widget, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(w->parts().file_list_widget, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(tree_path_of_current(), root + "/a/d");
    QTest::keyClick(w->parts().file_list_widget, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(tree_path_of_current(), root + "/a/b");

    // Collapsing all keeps the current row and the folders under the root in sight.
    const QString listed = w->middle_folder();
    w->collapse_all_tree();
    QCOMPARE(tree_path_of_current(), root + "/a/b");
    QCOMPARE(w->middle_folder(), listed);
    QVERIFY(tree->isExpanded(model->index(0, 0, QModelIndex())));
    QVERIFY(!tree->isExpanded(model->index(root)));
}

void TestBrowserWindow::hidden_folder_filter()
{
    QDir(root).mkpath("a/.secret");
    QDir(root).mkpath("a/plain");
    const auto children = [&] {
        QStringList names;
        const QModelIndex parent = w->parts().dir_model->index(root + "/a");
        for (int row = 0; row < w->parts().dir_model->rowCount(parent); ++row)
            names.append(w->parts().dir_model->index(row, 0, parent).data().toString());
        names.sort();
        return names;
    };
    w->settings_store()->setValue("show_hidden_files", false);
    w->reread_settings();
    w->reread_settings();
    w->apply_tree_filter_config();
    w->expand_to_index(w->parts().dir_model->index(root + "/a"));
    w->parts().tree_view->expand(w->parts().dir_model->index(root + "/a"));
    QTRY_COMPARE(children(), QStringList{"plain"});

    w->settings_store()->setValue("show_hidden_files", true);

    w->reread_settings();

    w->reread_settings();
    w->apply_tree_filter_config();
    QTRY_COMPARE(children(), QStringList({".secret", "plain"}));
    QVERIFY(w->parts().dir_model->filter().testFlag(QDir::Hidden));
    QVERIFY(!w->parts().dir_model->filter().testFlag(QDir::Files));

    w->settings_store()->setValue("show_hidden_files", false);

    w->reread_settings();

    w->reread_settings();
    w->apply_tree_filter_config();
    QTRY_COMPARE(children(), QStringList{"plain"});
}

void TestBrowserWindow::quick_access_groups_in_the_window()
{
    QSettings *s = w->settings_store();
    s->setValue(QuickAccessGroups::groups_key, R"j({"A": ["/a"], "B": ["/b1", "/b2"], "クイックアクセス 1": []})j");
    s->setValue(QuickAccessGroups::last_group_key, "B");
    w->reread_settings();
    w->restore_quick_access_state();
    QCOMPARE(w->parts().combo_quick_access->count(), 15);
    QCOMPARE(w->parts().combo_quick_access->currentText(), QStringLiteral("B"));
    QCOMPARE(w->parts().combo_quick_access->currentIndex(), 1);
    QCOMPARE(row_texts(w->parts().quick_access_list), QStringList({"/b1", "/b2"}));
    const QString written = s->value(QuickAccessGroups::groups_key).toString();
    QVERIFY(written.startsWith(QStringLiteral("{\"A\": [\"/a\"], \"B\": [\"/b1\", \"/b2\"], \"\\u30af")));

    // Choosing a group shows it and remembers it.
    w->parts().combo_quick_access->setCurrentIndex(0);
    QCOMPARE(row_texts(w->parts().quick_access_list), QStringList{"/a"});
    QCOMPARE(s->value(QuickAccessGroups::last_group_key).toString(), QStringLiteral("A"));

    // Renaming, with blanks trimmed, keeps the place and the paths.
    w->parts().combo_quick_access->setCurrentIndex(1);
    w->parts().combo_quick_access->lineEdit()->setText(QStringLiteral("  Manga "));
    w->on_quick_access_group_renamed();
    QuickAccessGroups stored = QuickAccessGroups::read(*s);
    QCOMPARE(stored.names().mid(0, 3), QStringList({"A", "Manga", "クイックアクセス 1"}));
    QCOMPARE(stored.paths("Manga"), QStringList({"/b1", "/b2"}));
    QCOMPARE(s->value(QuickAccessGroups::last_group_key).toString(), QStringLiteral("Manga"));
    QCOMPARE(w->parts().combo_quick_access->currentIndex(), 1);
    QCOMPARE(w->parts().combo_quick_access->itemText(1), QStringLiteral("Manga"));

    // The group renamed is the one shown, even when another item is current in the box.
    {
        const QSignalBlocker blocker(w->parts().combo_quick_access);
        w->parts().combo_quick_access->setCurrentIndex(0);
    }
    w->parts().combo_quick_access->lineEdit()->setText(QStringLiteral("Comics"));
    w->on_quick_access_group_renamed();
    stored = QuickAccessGroups::read(*s);
    QCOMPARE(stored.names().mid(0, 2), QStringList({"A", "Comics"}));
    QCOMPARE(w->parts().combo_quick_access->currentText(), QStringLiteral("Comics"));

    // Removing one path, then emptying the group; the group stays.
    w->remove_item_from_current_quick_access("/b1");
    QCOMPARE(row_texts(w->parts().quick_access_list), QStringList{"/b2"});
    w->remove_item_from_current_quick_access("/not-there");
    QCOMPARE(QuickAccessGroups::read(*s).paths("Comics"), QStringList{"/b2"});
    w->remove_current_quick_access_group();
    QCOMPARE(w->parts().quick_access_list->count(), 0);
    QVERIFY(s->value(QuickAccessGroups::groups_key).toString().contains(R"j("Comics": [])j"));
    QCOMPARE(QuickAccessGroups::read(*s).groups().size(), 15);
}

void TestBrowserWindow::quick_access_rename_refusals_and_typed_groups()
{
    QSettings *s = w->settings_store();
    s->setValue(QuickAccessGroups::groups_key, R"j({"A": ["/a"], "B": ["/b"]})j");
    w->reread_settings();
    w->restore_quick_access_state();
    const QString before = s->value(QuickAccessGroups::groups_key).toString();

    // A name another group has is refused; the field shows the group's own name again.
    w->parts().combo_quick_access->lineEdit()->setText(QStringLiteral("B"));
    w->on_quick_access_group_renamed();
    QCOMPARE(s->value(QuickAccessGroups::groups_key).toString(), before);
    QCOMPARE(w->parts().combo_quick_access->currentText(), QStringLiteral("A"));
    w->parts().combo_quick_access->lineEdit()->setText(QStringLiteral(" \u3000"));
    w->on_quick_access_group_renamed();
    QCOMPARE(s->value(QuickAccessGroups::groups_key).toString(), before);
    QCOMPARE(row_texts(w->parts().quick_access_list), QStringList{"/a"});

    // A name typed and entered becomes a group at once: listed, stored, shown.
    QLineEdit *edit = w->parts().combo_quick_access->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Neu"));
    QTest::keyClick(edit, Qt::Key_Return);
    QuickAccessGroups stored = QuickAccessGroups::read(*s);
    QVERIFY(stored.contains("Neu"));
    QCOMPARE(stored.paths("A"), QStringList{"/a"});
    QCOMPARE(w->parts().combo_quick_access->findText("Neu"), stored.index_of("Neu"));
    QCOMPARE(w->parts().combo_quick_access->currentText(), QStringLiteral("Neu"));
    QCOMPARE(w->parts().quick_access_list->count(), 0);
    QCOMPARE(s->value(QuickAccessGroups::last_group_key).toString(), QStringLiteral("Neu"));
    // Typed with blanks around an existing name, it picks that group instead of a second one.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral(" B "));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(w->parts().combo_quick_access->count(), QuickAccessGroups::read(*s).groups().size());
    QCOMPARE(w->parts().combo_quick_access->currentText(), QStringLiteral("B"));
    QCOMPARE(row_texts(w->parts().quick_access_list), QStringList{"/b"});
}

void TestBrowserWindow::context_menus()
{
    make_file(root + "/books/one.cbz");
    QDir(root).mkpath("books/sub");
    DesktopRecorder desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    w->settings_store()->setValue(QuickAccessGroups::groups_key, R"j({"G": [], "H": []})j");
    w->reread_settings();
    w->reread_settings();
    w->restore_quick_access_state();
    w->parts().combo_quick_access->setCurrentIndex(1);  // H
    w->update_middle_file_list(root + "/books");
    QListWidget *list = w->parts().file_list_widget;
    const QString add = tr_text("menu_add_qa"), open = tr_text("menu_open_folder"), remove = tr_text("menu_remove_qa");

    // Parent row: only the opening, of the parent folder.
    std::unique_ptr<QMenu> menu = w->build_file_list_menu(list->visualItemRect(list->item(0)).center());
    QVERIFY(menu);
    QCOMPARE(action_texts(menu.get()), QStringList{open});
    menu->actions().at(0)->trigger();
    QCOMPARE(desktop.opened.value(0), QUrl::fromLocalFile(root));

    // A file row: its own path is added, the folder holding it is opened.
    QListWidgetItem *file_row = row_named(list, "📦 one.cbz");
    menu = w->build_file_list_menu(list->visualItemRect(file_row).center());
    QCOMPARE(action_texts(menu.get()), QStringList({add, open}));
    menu->actions().at(0)->trigger();
    QCOMPARE(QuickAccessGroups::read(*w->settings_store()).paths("H"), QStringList{root + "/books/one.cbz"});
    QCOMPARE(row_texts(w->parts().quick_access_list), QStringList{root + "/books/one.cbz"});
    menu->actions().at(1)->trigger();
    QCOMPARE(desktop.opened.value(1), QUrl::fromLocalFile(root + "/books"));
    // Now held by the current group: shown disabled; another group does not count.
    menu = w->build_file_list_menu(list->visualItemRect(file_row).center());
    QCOMPARE(action_texts(menu.get()), QStringList({add + " (disabled)", open}));
    w->parts().combo_quick_access->setCurrentIndex(0);  // G
    menu = w->build_file_list_menu(list->visualItemRect(file_row).center());
    QCOMPARE(action_texts(menu.get()), QStringList({add, open}));
    // Below the last row and on a row whose folder was removed meanwhile: no menu.
    QVERIFY(!w->build_file_list_menu(QPoint(5, list->viewport()->height() - 2)));
    QVERIFY(QDir(root + "/books/sub").removeRecursively());
    QVERIFY(!w->build_file_list_menu(list->visualItemRect(row_named(list, "📁 sub")).center()));

    // The tree's menu adds the folder to the current group, and then offers it disabled.
    w->expand_to_index(w->parts().dir_model->index(root + "/books"));
    const QPoint tree_point = w->parts().tree_view->visualRect(w->parts().dir_model->index(root + "/books")).center();
    menu = w->build_tree_menu(tree_point);
    QVERIFY(menu);
    QCOMPARE(action_texts(menu.get()), QStringList({add, open}));
    menu->actions().at(0)->trigger();
    QCOMPARE(QuickAccessGroups::read(*w->settings_store()).paths("G"), QStringList{root + "/books"});
    QCOMPARE(action_texts(w->build_tree_menu(tree_point).get()), QStringList({add + " (disabled)", open}));

    // Quick access: an entry whose folder is gone offers only its removal.
    w->parts().combo_quick_access->setCurrentIndex(1);  // H
    QVERIFY(QFile::remove(root + "/books/one.cbz"));
    QListWidget *qa = w->parts().quick_access_list;
    menu = w->build_quick_access_menu(qa->visualItemRect(qa->item(0)).center());
    QCOMPARE(action_texts(menu.get()), QStringList{remove});
    menu->actions().at(0)->trigger();
    QCOMPARE(QuickAccessGroups::read(*w->settings_store()).paths("H"), QStringList());
    QCOMPARE(qa->count(), 0);
    QVERIFY(!w->build_quick_access_menu(QPoint(5, 5)));

    // Only existing folders reach the desktop.
    w->open_in_file_manager(root + "/nothing");
    QCOMPARE(desktop.opened.size(), 2);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

QTEST_MAIN(TestBrowserWindow)
#include "tst_browser_window.moc"
