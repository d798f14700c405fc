// Folder tree, middle file list, quick access and the panes' context menus.
#include "app/manga_viewer.h"

#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "browser/folder_listing.h"
#include "browser/quick_access_groups.h"
#include "core/app_settings.h"
#include "core/translations.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>

// ----- Middle file list and its sort controls -----

void MangaViewer::update_middle_file_list(const QString &folder_path)
{
    if (!file_list_widget)
        return;
    std::optional<FolderListing> listing = FolderListing::read(folder_path);
    // A folder that gives no listing leaves the rows and current_middle_folder as they were.
    if (!listing)
        return;
    // Remembered so that the sort controls and the refresh can list the same folder again.
    current_middle_folder = listing->folder();
    file_list_widget->clear();
    const auto add_row = [this](const QString &text, const QString &path) {
        auto *item = new QListWidgetItem(text);
        // The row's text is for display, so clicks and the context menu take the path from this
        // role.
        item->setData(Qt::UserRole, path);
        file_list_widget->addItem(item);
    };
    // Added before the sorted entries, so the parent row stays first in either sort order. A
    // folder without a parent gets no such row.
    if (!listing->parent().isEmpty())
        add_row(FolderListing::parent_row_text(), listing->parent());
    // Without a combo box the index is -1, and sort_axis_from_index settles the axis.
    listing->sort(sort_axis_from_index(combo_sort ? combo_sort->currentIndex() : -1), is_sort_descending);
    for (const ListingEntry &entry : listing->entries())
        add_row(FolderListing::row_text(entry), entry.path);
}

void MangaViewer::on_sort_axis_changed(int index)
{
    Q_UNUSED(index);  // the listing reads the combo box itself
    // Listing again reads the folder from disk, so files added or removed since then show up as
    // well.
    if (!current_middle_folder.isEmpty())
        update_middle_file_list(current_middle_folder);
}

void MangaViewer::toggle_sort_order()
{
    is_sort_descending = !is_sort_descending;
    if (btn_sort_order)
        btn_sort_order->setText(is_sort_descending ? QStringLiteral("🔽") : QStringLiteral("🔼"));
    // Before a folder has been listed only the flag and the arrow change; the next listing picks
    // the flag up.
    if (!current_middle_folder.isEmpty())
        update_middle_file_list(current_middle_folder);
}

// ----- Opening from the panes -----

void MangaViewer::_open_book(const QString &path, bool is_direct_image)
{
    // Noted before load_target runs, so code reached from there already sees this request.
    _last_pane_open_path = path;
    _last_pane_open_direct = is_direct_image;
    load_target(path, is_direct_image);
}

void MangaViewer::_select_shown_book_row(const QString &failed_path)
{
    if (!file_list_widget)
        return;
    const auto absolute = [](const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); };
    const auto names = [&absolute](const QListWidgetItem *item, const QString &path) {
        return item && !path.isEmpty() && absolute(item->data(Qt::UserRole).toString()) == absolute(path);
    };
    if (!names(file_list_widget->currentItem(), failed_path))
        return;
    for (int row = 0; row < file_list_widget->count(); ++row) {
        if (names(file_list_widget->item(row), _book.target_path())) {
            file_list_widget->setCurrentRow(row);
            return;
        }
    }
    file_list_widget->setCurrentItem(nullptr);
    file_list_widget->clearSelection();
}

void MangaViewer::_open_from_pane(BrowserPane pane, const QString &path)
{
    // The clicks of all three panes meet here, and the plan says what each one does. Its three
    // flags are tested separately, so one click can reveal, list and load, in that order.
    const PaneOpenPlan plan = PaneOpenPlan::for_click(pane, path);
    if (plan.reveal)
        request_tree_expand(path);
    if (plan.list)
        update_middle_file_list(path);
    if (plan.load)
        _open_book(path, plan.is_direct_image);
}

void MangaViewer::file_list_item_clicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // Copied first: listing a folder empties the list and deletes the clicked row.
    const QString path = item->data(Qt::UserRole).toString();
    _open_from_pane(BrowserPane::middle_list, path);
}

void MangaViewer::on_tree_clicked(const QModelIndex &index)
{
    if (!dir_model || !index.isValid())
        return;
    _open_from_pane(BrowserPane::folder_tree, dir_model->filePath(index));
}

void MangaViewer::on_quick_access_clicked(QListWidgetItem *item)
{
    if (!item)
        return;
    // Quick access rows show the bare path, so the text serves as the path. It is copied because
    // the row may not outlive the click.
    const QString path = item->text();
    _open_from_pane(BrowserPane::quick_access, path);
}

// ----- Folder tree navigation -----

void MangaViewer::sync_middle_list_from_tree_index(const QModelIndex &index)
{
    if (!index.isValid() || !tree_view || !dir_model)
        return;
    // Changing the current row also stops expand_to_index from following the row it revealed,
    // unless this is that same row.
    tree_view->setCurrentIndex(index);
    tree_view->scrollTo(index);
    const QString path = dir_model->filePath(index);
    // A row that is not a folder still becomes current, but the middle list keeps its content.
    if (QFileInfo(path).isDir())
        update_middle_file_list(path);
}

void MangaViewer::collapse_all_tree()
{
    if (tree_view && dir_model) {
        tree_view->collapseAll();
        // Keep the folders directly under the root in sight.
        for (int row = 0; row < dir_model->rowCount(QModelIndex()); ++row)
            tree_view->expand(dir_model->index(row, 0, QModelIndex()));
    }
    // Like the other keyboard steps in the tree, this ends by giving the focus back to the page,
    // so the reading keys work again.
    force_restore_focus();
}

void MangaViewer::navigate_to_parent_tree()
{
    if (!tree_view || !dir_model)
        return;
    const QModelIndex current = tree_view->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex parent = current.parent();
    // The climb stops at the top: at a row without a parent, or one whose parent lies above the
    // model's root.
    const QModelIndex above_root = dir_model->index(dir_model->rootPath()).parent();
    if (!parent.isValid() || parent == above_root)
        return;
    sync_middle_list_from_tree_index(parent);
    // Only the folder just left is folded. Its parent stays open, so the neighbouring folders
    // remain in sight.
    tree_view->collapse(current);
    force_restore_focus();
}

void MangaViewer::navigate_up_tree()
{
    // indexAbove goes by visible rows, not siblings: above a folder comes the last visible row
    // inside an expanded neighbour, or else the neighbour itself.
    if (tree_view)
        _step_tree_row(tree_view->indexAbove(tree_view->currentIndex()));
}

void MangaViewer::navigate_down_tree()
{
    if (tree_view)
        _step_tree_row(tree_view->indexBelow(tree_view->currentIndex()));
}

// One visible row up or down; nothing past the first or the last, or without a current row.
void MangaViewer::_step_tree_row(const QModelIndex &target)
{
    // The callers have checked tree_view already, since the target comes from it.
    if (!target.isValid() || !tree_view->currentIndex().isValid())
        return;
    sync_middle_list_from_tree_index(target);
    force_restore_focus();
}

void MangaViewer::navigate_enter_tree()
{
    if (!tree_view)
        return;
    const QModelIndex current = tree_view->currentIndex();
    if (!current.isValid())
        return;
    // The same key opens a closed folder and closes an open one; the current row does not move.
    tree_view->setExpanded(current, !tree_view->isExpanded(current));
    force_restore_focus();
}

void MangaViewer::load_target_from_current_tree()
{
    if (!tree_view || !dir_model)
        return;
    const QModelIndex current = tree_view->currentIndex();
    if (!current.isValid())
        return;
    const QString path = dir_model->filePath(current);
    // Only folders are opened as a book from here, so the direct image flag below is false.
    if (!QFileInfo(path).isDir())
        return;
    _open_book(path, false);
    force_restore_focus();
}

// Call this once per window. A second call would register the same keys again, and Qt reports a
// key shared by two enabled shortcuts as ambiguous instead of emitting activated.
void MangaViewer::install_tree_shortcuts()
{
    const auto make = [this](const char *keys, void (MangaViewer::*slot)()) {
        auto *shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        // Application context lets the keys work whichever of the program's windows is active.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
        return shortcut;
    };
    shortcut_shift_left = make("Shift+Left", &MangaViewer::navigate_to_parent_tree);
    shortcut_shift_right = make("Shift+Right", &MangaViewer::navigate_enter_tree);
    shortcut_shift_up = make("Shift+Up", &MangaViewer::navigate_up_tree);
    shortcut_shift_down = make("Shift+Down", &MangaViewer::navigate_down_tree);
    // Qt tells the main Return key from the keypad's Enter, so each gets its own shortcut for the
    // same action.
    shortcut_shift_enter = make("Shift+Return", &MangaViewer::load_target_from_current_tree);
    shortcut_shift_enter2 = make("Shift+Enter", &MangaViewer::load_target_from_current_tree);
}

// ----- Folder tree reveal and filter -----

void MangaViewer::request_tree_expand(const QString &path)
{
    pending_expand_path.request(path);
    // Tries at once, which is enough for a folder the model has already read. Otherwise the
    // request stays pending and on_directory_loaded tries again.
    _retry_tree_reveal(pending_expand_path.is_settled());
}

void MangaViewer::expand_to_index(const QModelIndex &index)
{
    if (!index.isValid() || !tree_view)
        return;
    tree_view->setCurrentIndex(index);
    tree_view->scrollTo(index);
    // Opens each folder above the row, up to the top, but not the row itself.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        tree_view->setExpanded(parent, true);
    // Stored after setCurrentIndex, whose currentChanged signal makes the handler below drop the
    // row held from an earlier reveal. The index is persistent, so it keeps pointing at the same
    // entry when the model sorts.
    _revealed_tree_row = index;
    if (_revealed_tree_row_followed)
        return;
    // The handlers read the member, not this call's index, so connecting once serves later reveals
    // too. Connecting at each reveal would pile up handlers. They are tied to the model and
    // selection model in use now.
    _revealed_tree_row_followed = true;
    // The model sorts the rows of a folder some time after it has read them, and the revealed
    // row moves with them: follow it until the user scrolls or moves elsewhere in the tree.
    connect(dir_model, &QAbstractItemModel::layoutChanged, this, [this] {
        if (_revealed_tree_row.isValid() && tree_view->currentIndex() == _revealed_tree_row)
            tree_view->scrollTo(_revealed_tree_row);
    });
    // actionTriggered comes from the user's scrolling and not from setValue, so the scrollTo calls
    // here do not cancel the following themselves.
    connect(tree_view->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { _revealed_tree_row = QPersistentModelIndex(); });
    connect(tree_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (current != _revealed_tree_row)
                    _revealed_tree_row = QPersistentModelIndex();
            });
}

void MangaViewer::on_directory_loaded(const QString &path)
{
    // Noted before the two questions below, so that their answers can take this load into account.
    // Loads that do not concern the pending path leave the tree as it is.
    pending_expand_path.note_loaded(path);
    if (pending_expand_path.concerns(path))
        _retry_tree_reveal(pending_expand_path.completed_by(path));
}

// Reveals the pending path when the model can index it. Once the folder holding its row has been
// read the row stays where it is, so the request is done and later loads leave the user's
// selection alone.
void MangaViewer::_retry_tree_reveal(bool settled)
{
    if (!dir_model || !pending_expand_path.is_pending())
        return;
    // The tree lists folders, so a file's folder stands in for it. The file itself is never
    // asked for: the model lets an asked path past its filter, and a file of a folder it has not
    // read yet would stay in the tree as a row of its own.
    const QString &path = pending_expand_path.path();
    const bool is_file = QFileInfo(path).isFile();
    const QModelIndex index = dir_model->index(is_file ? pending_expand_path.holding_folder() : path);
    // The model does not know the path yet; the request stays pending for a later load.
    if (!index.isValid())
        return;
    // For a file /books/a.cbz the row revealed is /books. If that folder is unread it is fetched
    // below, and its load brings control back here through on_directory_loaded.
    expand_to_index(index);
    // The request for a file ends when its folder has been read; have it read.
    if (is_file && dir_model->canFetchMore(index))
        dir_model->fetchMore(index);
    // Until the request is settled the row may still move, so it is kept and the next load that
    // concerns it reveals the row again.
    if (settled)
        pending_expand_path.clear();
}

void MangaViewer::apply_tree_filter_config()
{
    if (!dir_model)
        return;
    // The filter is built from the setting at this moment, so call this again after
    // show_hidden_files changes.
    dir_model->setFilter(tree_folder_filter(_app_settings.show_hidden_files));
    dir_model->setRootPath(QString());
    dir_model->setRootPath(dir_model->rootPath());
}

// ----- Quick access -----

QString MangaViewer::_current_quick_access_group() const
{
    // In the editable box this is the text in the field, which may be a name typed but not yet
    // stored as a group. Callers take an empty result to mean that there is no group to work on.
    return combo_quick_access ? combo_quick_access->currentText().trimmed() : QString();
}

QuickAccessGroups MangaViewer::_stored_quick_access_groups() const
{
    // Callers get a copy of their own. Changes to it last only when it is passed to
    // _store_quick_access_groups.
    return QuickAccessGroups::from_setting(_app_settings.combo_favorites_groups_json);
}

void MangaViewer::_store_quick_access_groups(const QuickAccessGroups &groups)
{
    _write_setting(QuickAccessGroups::groups_key, groups.to_json());
}

void MangaViewer::_fill_quick_access_list(const QString &group_name)
{
    // Set even when there is no list to fill, because renaming relies on it to know which group is
    // meant.
    _shown_quick_access_group = group_name;
    if (!quick_access_list || !settings)
        return;
    quick_access_list->clear();
    // The paths come from the stored groups, so a changed group has to be stored before this is
    // called.
    quick_access_list->addItems(_stored_quick_access_groups().paths(group_name));
}

void MangaViewer::_fill_quick_access_combo(const QStringList &names, const QString &current_name)
{
    if (!combo_quick_access)
        return;
    // Clearing and refilling changes the current item several times. Without the blocker each
    // change would be signalled as if the user had picked a group.
    const QSignalBlocker blocker(combo_quick_access);
    combo_quick_access->clear();
    combo_quick_access->addItems(names);
    // indexOf gives -1 for a name that is not listed, which becomes 0, the first group.
    combo_quick_access->setCurrentIndex(qMax(0, names.indexOf(current_name)));
}

void MangaViewer::restore_quick_access_state()
{
    if (!settings)
        return;
    QuickAccessGroups groups = _stored_quick_access_groups();
    groups.complete_defaults(QDir::homePath());
    // Written back at once, so the methods that read the stored groups later find the completed
    // set.
    _store_quick_access_groups(groups);
    const QString last = _app_settings.last_quick_access_group;
    // The group shown last becomes the current item, so that the item, the edit field and the
    // list all name the same group.
    _fill_quick_access_combo(groups.names(), last);
    // Uses the box's text and not the stored name: if the last group no longer exists, the box has
    // fallen back to the first one and the list must follow it.
    _fill_quick_access_list(combo_quick_access ? combo_quick_access->currentText() : QString());
}

void MangaViewer::on_quick_access_group_selected(int index)
{
    // A negative index means that the box has no current item.
    if (!combo_quick_access || !settings || index < 0)
        return;
    QString name = combo_quick_access->itemText(index);
    QuickAccessGroups groups = _stored_quick_access_groups();
    if (!groups.contains(name)) {
        // An item the combo box made itself from typed text: it becomes a group at once, so it
        // is listed and kept. Blank text, or text naming a group but for blanks, picks the group
        // shown or the one named.
        const QString trimmed = name.trimmed();
        // With a group named Comics, typing Comics with a blank on either side selects that group
        // instead of creating a second one.
        if (trimmed.isEmpty() || groups.contains(trimmed)) {
            name = trimmed.isEmpty() ? _shown_quick_access_group : trimmed;
            _fill_quick_access_combo(groups.names(), name);
            // Read back because the shown group may be missing from the names, in which case the
            // box has settled on the first item.
            name = combo_quick_access->currentText();
        } else {
            groups.add_group(trimmed);
            _store_quick_access_groups(groups);
            name = trimmed;
            _fill_quick_access_combo(groups.names(), name);
        }
    }
    _fill_quick_access_list(name);
    // restore_quick_access_state reads this name to select the same group again.
    _write_setting(QuickAccessGroups::last_group_key, name);
}

void MangaViewer::on_quick_access_group_renamed()
{
    if (!combo_quick_access || !settings)
        return;
    const int index = combo_quick_access->currentIndex();
    if (index < 0)
        return;
    // The group whose paths are shown is the one renamed, whichever item the box holds current.
    const QString old_name =
        _shown_quick_access_group.isEmpty() ? combo_quick_access->itemText(index) : _shown_quick_access_group;
    // The new name is the text in the field, while the old one comes from the group on show. The
    // two differ once the user has typed.
    const QString new_name = combo_quick_access->currentText().trimmed();
    QuickAccessGroups groups = _stored_quick_access_groups();
    switch (groups.rename(old_name, new_name)) {
    case QuickAccessGroups::Rename::unchanged:
        return;
    case QuickAccessGroups::Rename::renamed:
        _store_quick_access_groups(groups);
        // The last group is stored by name, so it has to be renamed too, or restoring would look
        // for the old one and fall back to the first.
        _write_setting(QuickAccessGroups::last_group_key, new_name);
        _shown_quick_access_group = new_name;
        // The list is not refilled, since a rename leaves the group's paths as they were.
        _fill_quick_access_combo(groups.names(), new_name);
        return;
    case QuickAccessGroups::Rename::empty_name:
    case QuickAccessGroups::Rename::name_taken:
    case QuickAccessGroups::Rename::no_such_group:
        // Refused: the field shows the group's own name again, nothing is written.
        _fill_quick_access_combo(groups.names(), old_name);
        // When the old name is no group, the refill above has put the first group into the box.
        // The field gets the old name back, with signals blocked again because the blocker inside
        // the refill is gone by now.
        if (!groups.contains(old_name)) {
            const QSignalBlocker blocker(combo_quick_access);
            combo_quick_access->setEditText(old_name);
        }
        return;
    }
}

void MangaViewer::remove_current_quick_access_group()
{
    const QString name = _current_quick_access_group();
    if (name.isEmpty() || !settings)
        return;
    QuickAccessGroups groups = _stored_quick_access_groups();
    // Written only when empty_group returns true. The box is not refilled, so the name stays
    // selected and new paths can be added to it.
    if (groups.empty_group(name))
        _store_quick_access_groups(groups);
    if (quick_access_list)
        quick_access_list->clear();
    force_restore_focus();
}

void MangaViewer::remove_item_from_current_quick_access(const QString &path)
{
    const QString name = _current_quick_access_group();
    if (name.isEmpty() || path.isEmpty() || !settings)
        return;
    QuickAccessGroups groups = _stored_quick_access_groups();
    if (groups.remove_path(name, path))
        _store_quick_access_groups(groups);
    // Refilled even if nothing was removed, which brings the visible rows back in line with the
    // stored ones.
    _fill_quick_access_list(name);
    force_restore_focus();
}

void MangaViewer::add_to_quick_access(const QString &path)
{
    // A path that no longer exists is not added, for example when the file was deleted while its
    // menu was open.
    if (path.isEmpty() || !QFileInfo::exists(path) || !settings)
        return;
    const QString name = _current_quick_access_group();
    if (name.isEmpty())
        return;
    QuickAccessGroups groups = _stored_quick_access_groups();
    // Asked before add_path changes the groups, so it tells whether the name in the field was
    // already a group.
    const bool new_group = !groups.contains(name);
    groups.add_path(name, path);
    _store_quick_access_groups(groups);
    // A name that was only typed becomes an item of the box now. For a known group the items are
    // already right.
    if (new_group)
        _fill_quick_access_combo(groups.names(), name);
    _fill_quick_access_list(name);
}

// ----- Context menus and the desktop file browser -----

void MangaViewer::_add_quick_access_entry(QMenu &menu, const QString &path)
{
    QAction *add = menu.addAction(::tr(current_lang, QStringLiteral("menu_add_qa")));
    // The entry is greyed out when the current group already holds the path.
    const bool held = settings && _stored_quick_access_groups().holds(_current_quick_access_group(), path);
    add->setEnabled(!held);
    // The path is captured by value, because the action fires after this method has returned.
    connect(add, &QAction::triggered, this, [this, path] { add_to_quick_access(path); });
}

void MangaViewer::_add_open_folder_entry(QMenu &menu, const QString &path)
{
    QAction *open = menu.addAction(::tr(current_lang, QStringLiteral("menu_open_folder")));
    connect(open, &QAction::triggered, this, [this, path] { open_in_file_manager(path); });
}

std::unique_ptr<QMenu> MangaViewer::build_tree_menu(const QPoint &position)
{
    if (!tree_view || !dir_model)
        return nullptr;
    const QModelIndex index = tree_view->indexAt(position);
    // No row under the pointer means no menu, and show_tree_menu takes the null pointer as nothing
    // to show.
    if (!index.isValid())
        return nullptr;
    const QString path = dir_model->filePath(index);
    // The window is the parent, but the unique_ptr deletes the menu first, when the caller is done
    // with it.
    auto menu = std::make_unique<QMenu>(this);
    _add_quick_access_entry(*menu, path);
    _add_open_folder_entry(*menu, path);
    return menu;
}

std::unique_ptr<QMenu> MangaViewer::build_file_list_menu(const QPoint &position)
{
    if (!file_list_widget)
        return nullptr;
    const QListWidgetItem *item = file_list_widget->itemAt(position);
    if (!item)
        return nullptr;
    const QString path = item->data(Qt::UserRole).toString();
    // The rows show the folder as it was when listed, so an entry may have gone since. It gets no
    // menu.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // The parent row is only a way up, so it can be opened in the desktop's file browser but not
    // added to quick access.
    if (!FolderListing::is_parent_row_text(item->text()))
        _add_quick_access_entry(*menu, path);
    _add_open_folder_entry(*menu, path);
    return menu;
}

std::unique_ptr<QMenu> MangaViewer::build_quick_access_menu(const QPoint &position)
{
    if (!quick_access_list)
        return nullptr;
    const QListWidgetItem *item = quick_access_list->itemAt(position);
    if (!item)
        return nullptr;
    const QString path = item->text();
    auto menu = std::make_unique<QMenu>(this);
    // A path that has vanished loses the open entry but keeps the remove entry, so stale rows can
    // still be taken out.
    if (!path.isEmpty() && QFileInfo::exists(path))
        _add_open_folder_entry(*menu, path);
    QAction *remove = menu->addAction(::tr(current_lang, QStringLiteral("menu_remove_qa")));
    // Removing refills the list and deletes the row the menu was opened on; the captured copy of
    // the path stays valid.
    connect(remove, &QAction::triggered, this, [this, path] { remove_item_from_current_quick_access(path); });
    return menu;
}

void MangaViewer::show_tree_menu(const QPoint &position)
{
    if (std::unique_ptr<QMenu> menu = build_tree_menu(position))
        menu->exec(tree_view->viewport()->mapToGlobal(position));
}

void MangaViewer::show_file_list_menu(const QPoint &position)
{
    if (std::unique_ptr<QMenu> menu = build_file_list_menu(position))
        menu->exec(file_list_widget->viewport()->mapToGlobal(position));
}

void MangaViewer::show_quick_access_menu(const QPoint &position)
{
    if (std::unique_ptr<QMenu> menu = build_quick_access_menu(position))
        menu->exec(quick_access_list->viewport()->mapToGlobal(position));
}

void MangaViewer::open_in_file_manager(const QString &target_path)
{
    const QFileInfo target(QFileInfo(target_path).absoluteFilePath());
    // A file stands for the folder that holds it: /books/a.cbz opens /books. A missing path is
    // taken as it is and stopped by the folder test below.
    const QString folder = target.isFile() ? target.absolutePath() : target.absoluteFilePath();
    // Only an existing folder goes to the desktop: nothing else is handed to another program.
    if (!QFileInfo(folder).isDir())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
