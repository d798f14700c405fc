// Opening a book: the window's side of it. The Book owns the pages, the scan and the reading of
// page bytes; here its outcome is shown.
#include "app/manga_viewer.h"

#include "containers/folder_listing.h"
#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/file_kinds.h"
#include "core/language.h"
#include "display/manga_canvas_view.h"
#include "display/page_decoder.h"
#include "display/preload_queue.h"
#include "display/preload_worker.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

void MangaViewer::_connect_book()
{
    connect(&_book, &Book::scan_finished, this, &MangaViewer::on_archive_map_finished);
    connect(&_book, &Book::scan_failed, this, &MangaViewer::on_archive_load_error);
    connect(&_book, &Book::pages_expanded, this, &MangaViewer::_on_pages_expanded);
    _book.text_style = [this] { return _text_page_style(); };
    _book.reason_language = [this] { return text_language(current_lang); };
}

void MangaViewer::_on_pages_expanded(int index)
{
    update_slider_range();
    _page_show.drop_from(index);
}

void MangaViewer::load_target(const QString &path, bool is_direct_image)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QString ext = member_extension(info.fileName());
    if ((ext == QLatin1String(".rar") || ext == QLatin1String(".cbr")) && !ensure_unrar_installed())
        return;
    const BookRoute route = book_route(path, is_direct_image);
    if (route == BookRoute::ignored)
        return;

    _teardown_open_book(path);

    switch (route) {
    case BookRoute::single_file:
        _open_local_pages(info.absolutePath(), info.fileName(), false);
        break;
    case BookRoute::folder:
        _open_local_pages(path, QString(), true);
        break;
    case BookRoute::container:
        _start_scan(path);
        break;
    case BookRoute::ignored:
        break;
    }
}

void MangaViewer::_teardown_open_book(const QString &path)
{
    const int shown_index = current_index;
    KeptDisplay shown{_page_show.shown_pages(), {}, {}, _text_pages_style};
    if (manga_display) {
        shown.left = manga_display->left_item->pixmap();
        shown.right = manga_display->right_item->pixmap();
    }
    current_index = qMax(0, load_book_page_history(path));
    _page_show.reset();
    if (_book.close_for(path, shown_index))
        _kept_display = shown;
    if (manga_display)
        manga_display->set_has_pages(false);
}

void MangaViewer::_resume_kept_book(int shown_index)
{
    const KeptDisplay kept = std::exchange(_kept_display, {});
    current_index = shown_index;
    _text_pages_style = kept.text_style;
    const bool has_pages = !_book.pages().isEmpty() && current_index >= 0;
    if (manga_display)
        manga_display->set_has_pages(has_pages);
    if (!has_pages)
        return;
    // The canvas was left alone while the other book was scanned: what it shows is the page
    // show's again, so that a redraw of those pages (a text page in another theme) reaches it,
    // and pooled again, so that the preload pass that resumes around it does not read them
    // once more. Only a canvas emptied meanwhile (file mode) has its page drawn anew.
    const bool still_shown = manga_display && !is_file_mode
                             && manga_display->left_item->pixmap().cacheKey() == kept.left.cacheKey()
                             && manga_display->right_item->pixmap().cacheKey() == kept.right.cacheKey();
    if (still_shown) {
        _page_show.note_shown(kept.pages, kept.left, kept.right);
        if (kept.pages.left >= 0)
            _page_show.pool().insert(kept.pages.left, kept.left);
        if (kept.pages.right >= 0)
            _page_show.pool().insert(kept.pages.right, kept.right);
    }
    // Text pages in the look of a theme chosen while the other book was scanned.
    _remake_text_pages();
    if (still_shown)
        _trigger_preload_next_pages(current_index);
    else
        update_view(-1, true);
}

void MangaViewer::_open_local_pages(const QString &folder, const QString &target_name, bool use_history)
{
    _book.set_loading(false);
    _kept_display = {};
    const PageList &pages = _book.pages();
    if (!_book.open_folder(folder) || pages.isEmpty()) {
        current_index = -1;
        return;
    }
    int target = 0;
    if (use_history) {
        target = qBound(0, current_index, int(pages.size()) - 1);
    } else {
        for (int i = 0; i < pages.size(); ++i) {
            if (pages.at(i).display_name == target_name) {
                target = i;
                break;
            }
        }
    }
    current_index = target;
    update_slider_range();
    update_view(-1, true);
}

void MangaViewer::_start_scan(const QString &path)
{
    // The `solid_mem_limit` setting in whole megabytes (1000 when unset or not positive).
    const int budget_mb = _app_settings.solid_mem_limit;
    _book.start_scan(path, budget_mb > 0 ? budget_mb : 1000);
    // The list comes as soon as the book is catalogued: meanwhile this thread readies what
    // decodes the first page.
    page_decoder::warm_up();
}

void MangaViewer::on_archive_map_finished(const PageList &file_entries_map)
{
    // Only the current scan's list is installed (stale ones are filtered where they arrive).
    if (!_book.scan_list_wanted())
        return;
    _book.end_scan();
    _kept_display = {};
    _book.install_pages(file_entries_map);
    _book.set_loading(false);
    const PageList &pages = _book.pages();
    // No page (an unreadable archive or one without pages): nothing can be current, the counter
    // reads "[0 / 0]" and the previous book's picture goes, so it is not taken for this book's.
    if (pages.isEmpty())
        current_index = -1;
    update_slider_range();
    const int history_index = load_book_page_history(_book.target_path());
    if (pages.isEmpty()) {
        _show_empty_canvas();
    } else {
        for (int i = 0; i <= history_index && i < pages.size();) {
            if (is_unexpanded_placeholder(pages.at(i)) && expand_nested_archive_at(i))
                continue;
            ++i;
        }
        current_index = qBound(0, history_index, int(pages.size()) - 1);
        update_view(-1, true);
    }
    QTimer::singleShot(50, this, &MangaViewer::force_restore_focus);
}

void MangaViewer::on_archive_load_error(const QString &error_message)
{
    if (!_book.is_loading())
        return;
    _book.set_loading(false);
    // The book that was open before stays open, at its page: its picture, the slider and a
    // video playing on it were never touched, and a refresh opens it again, not the file that
    // failed.
    const QString failed_path = _book.target_path();
    if (const std::optional<int> shown = _book.reopen_previous()) {
        _resume_kept_book(*shown);
        _select_shown_book_row(failed_path);
    }
    const bool ja = text_language(current_lang) == Language::japanese;
    QMessageBox box(QMessageBox::Warning,
                    ja ? QStringLiteral("⚠️ 書庫の読み込みに失敗しました")
                       : QStringLiteral("⚠️ Failed to Load Archive"),
                    (ja ? QStringLiteral("この書庫ファイルを開けませんでした:\n")
                        : QStringLiteral("Could not open this archive file:\n"))
                        + error_message,
                    QMessageBox::Ok, this);
    box.exec();
}

QByteArray MangaViewer::extract_bytes_from_node(const PageNode &node)
{
    return _book.read_node(node);
}

bool MangaViewer::expand_text_file_at(int index)
{
    return _book.expand_text_file_at(index);
}

bool MangaViewer::expand_nested_archive_at(int index)
{
    return _book.expand_nested_archive_at(index);
}

bool MangaViewer::expand_nested_archive_at_7z(int index)
{
    return _book.expand_nested_archive_at_7z(index);
}

QImage MangaViewer::render_text_to_image(const QString &text, bool is_markdown)
{
    return _book.render_text_to_image(text, is_markdown);
}

void MangaViewer::clear_archive_handle_pool()
{
    _book.clear_archive_handle_pool();
}
