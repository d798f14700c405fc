// Opening a book and reading its pages: glue between the window and the plain classes of
// src/containers.
#include "app/manga_viewer.h"

#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/file_kinds.h"
#include "core/language.h"
#include "containers/archive_load_worker.h"
#include "containers/folder_listing.h"
#include "containers/loose_file.h"
#include "containers/nested_expansion.h"
#include "containers/opening_page.h"
#include "containers/seven_zip_tool.h"
#include "containers/text_pages.h"
#include "display/page_decoder.h"
#include "display/preload_queue.h"
#include "display/preload_worker.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// The flush makes the line appear at once even when stdout is a pipe or a file, where it would
// otherwise wait in the buffer.
void print_line(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

// Hands the reader its ways to RAR members, PDF pages and the 7z tool as callbacks. Several
// capture this window, so the reader must not be called after the window is gone. The callbacks
// look up their state when called, so a PDF page is rendered for the display width of that moment.
PageBytesReader MangaViewer::_make_page_bytes_reader()
{
    PageBytesReader reader(_archive_pool_registry);
    reader.rar_layer = [this](const QString &rar_path, const QString &member, int member_index) {
        return _extract_rar_bytes_via_dll(rar_path, member, member_index);
    };
    reader.nested_rar_layer = [this](const std::shared_ptr<const QByteArray> &buffer,
                                     const QString &member, int member_index) {
        return _extract_nested_rar_bytes_via_dll(buffer, member, member_index);
    };
    reader.pdf_page = [this](const QString &pdf_path, int page) {
        return _pdf_renderer.render_page(pdf_path, page, _last_display_width);
    };
    reader.seven_zip_available = [] { return optional_readers().seven_zip; };
    reader.tool_extract = [](const QString &archive_path, const QString &member) {
        return extract_file_with_7z_exe(archive_path, member);
    };
    return reader;
}

// The node comes back by value, so what the caller holds does not change when the list is replaced
// or spliced afterwards.
std::optional<PageNode> MangaViewer::_page_node_copy(int index) const
{
    return page_node_copy(loaded_images_map, _page_list_lock, index);
}

int MangaViewer::_page_count_copy() const
{
    return page_count_locked(loaded_images_map, _page_list_lock);
}

// Refusals come first: a missing path, a RAR without its support installed or an ignored route
// returns while the open book is still intact. Only then is that book torn down and the new one
// opened, either listed right here or scanned on a thread.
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
        // A single image opens its whole folder, with the image's name choosing the page instead
        // of the saved history.
        _open_local_pages(info.absolutePath(), info.fileName(), false);
        break;
    case BookRoute::folder:
        _open_local_pages(path, QString(), true);
        break;
    case BookRoute::container:
        _start_scan(path);
        break;
    // An ignored route has already returned above; an empty one leaves the old book closed and
    // opens nothing.
    case BookRoute::ignored:
    case BookRoute::empty:
        break;
    }
}

// Clears what belongs to the open book and prepares the state the next one starts from. The
// temporary files go first, because the page list that names them is emptied right after.
void MangaViewer::_teardown_open_book(const QString &path)
{
    // Several pages can point to the same temporary file, so each path is handled once.
    QSet<QString> handled;
    for (const PageNode &node : std::as_const(loaded_images_map)) {
        if (!node.is_temp_file || node.temp_file_path.isEmpty() || handled.contains(node.temp_file_path))
            continue;
        handled.insert(node.temp_file_path);
        if (QFileInfo::exists(node.temp_file_path))
            QFile::remove(node.temp_file_path);
    }
    // The saved page of the book about to open, not of the one closing. _open_local_pages and
    // _decode_opening_page both read it from here.
    current_index = qMax(0, load_book_page_history(path));
    install_page_list(loaded_images_map, _page_list_lock, {});
    pixmap_cache.clear();
    clear_pdf_cache();
    clear_archive_handle_pool();
    if (preload_worker)
        preload_worker->clear_queue();
    _preload_raw_pixmap_pool.clear();
    // Every earlier scan stops being current now, running or not.
    ++_scan_id;
    // The id was raised before this wait, so a result the old scan queues while it is being
    // stopped carries an outdated id and is dropped on arrival.
    _scan_keeper.stop_and_wait();
    current_target_path = path;
}

// Lists and shows a folder's pages without a scan thread. When the folder cannot be listed or has
// no pages, current_index becomes -1 and the function returns with the list still empty from the
// teardown.
void MangaViewer::_open_local_pages(const QString &folder, const QString &target_name, bool use_history)
{
    is_archive_loading = false;
    std::optional<PageList> pages;
    try {
        pages = list_folder_pages(folder);
    } catch (const std::exception &) {
        pages.reset();
    }
    if (!pages) {
        current_index = -1;
        return;
    }
    if (pages->isEmpty()) {
        current_index = -1;
        return;
    }
    int target = 0;
    if (use_history) {
        // The folder may have shrunk since the page was saved: a saved index of 12 in a folder of
        // 8 pages becomes 7.
        target = qBound(0, current_index, int(pages->size()) - 1);
    } else {
        // When no page bears the name, the first page stays the target.
        for (int i = 0; i < pages->size(); ++i) {
            if (pages->at(i).display_name == target_name) {
                target = i;
                break;
            }
        }
    }
    install_page_list(loaded_images_map, _page_list_lock, std::move(*pages));
    current_index = target;
    update_slider_range();
    update_view(-1, true);
}

// Starts the container scan on its own thread; the result comes back through queued signals to
// on_archive_map_finished or on_archive_load_error.
void MangaViewer::_start_scan(const QString &path)
{
    is_archive_loading = true;
    const int budget_mb = AppSettings::read(settings).solid_mem_limit;
    // A budget of zero or less counts as unset and becomes 1000.
    auto worker = std::make_unique<ArchiveLoadWorker>(path, viewable_extensions(), budget_mb > 0 ? budget_mb : 1000);
    worker->pdf_page_counter = [renderer = &_pdf_renderer](const QString &pdf_path) {
        return renderer->page_count(pdf_path);
    };
    // The plain pointer is taken before ownership moves to the keeper, since the unique_ptr is
    // empty afterwards and the connections below still need the worker.
    ArchiveLoadWorker *raw_worker = worker.get();
    QThread *thread = _scan_keeper.adopt(std::move(worker));
    load_thread = thread;
    load_worker = raw_worker;
    // Captured by value in both handlers. If this scan has id 5 and another book is opened before
    // its queued result is delivered, _scan_id is already 6 and the result is ignored.
    const quint64 id = _scan_id;

    connect(thread, &QThread::started, raw_worker, &ArchiveLoadWorker::run);
    connect(raw_worker, &ArchiveLoadWorker::finished, this,
            [this, id](const PageList &file_entries_map) {
                if (id != _scan_id)
                    return;
                load_worker->take_over();
                on_archive_map_finished(file_entries_map);
            },
            Qt::QueuedConnection);
    connect(raw_worker, &ArchiveLoadWorker::error_occurred, this,
            [this, id](const QString &message) {
                if (id != _scan_id)
                    return;
                load_worker->take_over();
                on_archive_load_error(message);
            },
            Qt::QueuedConnection);
    // A failed scan ends its thread's event loop here; after a successful one
    // on_archive_map_finished does it.
    connect(raw_worker, &ArchiveLoadWorker::error_occurred, thread, &QThread::quit);
    // Started only after the connections are made, so neither the started signal nor an early
    // result can be missed.
    thread->start();
    // The scan takes a while: meanwhile this thread readies what decodes the first page, and
    // decodes it already where that costs no second pass over the archive.
    page_decoder::warm_up();
    _decode_opening_page(path);
}

// Tries to read and decode the page at current_index while the scan runs, and keeps the picture
// together with its node. If the page cannot be had this way or does not decode, nothing is kept
// and it loads the usual way after the scan.
void MangaViewer::_decode_opening_page(const QString &path)
{
    // A page larger than this waits for the scan like any other instead of holding up the window.
    constexpr qint64 kOpeningPageCap = 64LL * 1024 * 1024;
    _opening_picture.reset();
    const std::optional<OpeningPage> opening =
        read_opening_zip_page(path, viewable_extensions(), current_index, kOpeningPageCap);
    if (!opening)
        return;
    const QImage image =
        page_decoder::decode_page(opening->bytes, page_decoder::is_avif_name(opening->node.display_name));
    if (!image.isNull())
        _opening_picture = OpeningPicture{opening->node, image};
}

// Uses up the early picture: it is taken out of the member whether or not it ends up shown.
void MangaViewer::_show_opening_picture()
{
    std::optional<OpeningPicture> opening = std::move(_opening_picture);
    // Moving from an optional leaves it engaged with a moved-from value, so it has to be emptied
    // explicitly.
    _opening_picture.reset();
    if (!opening || current_index < 0 || current_index >= loaded_images_map.size())
        return;
    const PageNode &node = loaded_images_map.at(current_index);
    // The early picture was chosen before the list existed, and expanding nested archives can
    // shift indices, so the node itself is compared and not just its position.
    if (is_same_page(opening->node, node))
        _on_preload_bytes_ready(current_index, opening->image, page_tag_of(node));
}

void MangaViewer::on_archive_map_finished(const PageList &file_entries_map)
{
    // Only the current scan's list is installed (stale ones are filtered where they arrive).
    if (!load_worker || !load_worker->is_running() || !is_archive_loading)
        return;
    disconnect(load_worker, &ArchiveLoadWorker::finished, nullptr, nullptr);
    if (load_thread)
        load_thread->quit();
    install_page_list(loaded_images_map, _page_list_lock, file_entries_map);
    is_archive_loading = false;
    // No page (an unreadable archive or one without pages): nothing can be current, the counter
    // reads "[0 / 0]" and the previous book's picture goes, so it is not taken for this book's.
    if (loaded_images_map.isEmpty())
        current_index = -1;
    update_slider_range();
    const int history_index = load_book_page_history(current_target_path);
    if (loaded_images_map.isEmpty()) {
        _opening_picture.reset();
        _show_empty_canvas();
    } else {
        // Expands placeholders up to the saved page, because that index counts expanded pages.
        // With a saved index of 5 and the list A, archive, B, an archive of four pages makes six
        // entries and index 5 is B; unexpanded, it would be cut to 2. After an expansion i stays
        // put, so the first entry put in is tested too.
        for (int i = 0; i <= history_index && i < loaded_images_map.size();) {
            if (is_unexpanded_placeholder(loaded_images_map.at(i)) && expand_nested_archive_at(i))
                continue;
            ++i;
        }
        current_index = qBound(0, history_index, int(loaded_images_map.size()) - 1);
        // Comes before update_view, so the early picture has been handed over by the time the view
        // is refreshed.
        _show_opening_picture();
        update_view(-1, true);
    }
    QTimer::singleShot(50, this, &MangaViewer::force_restore_focus);
}

void MangaViewer::on_archive_load_error(const QString &error_message)
{
    if (!is_archive_loading)
        return;
    // Cleared before the message box opens, because exec runs its own event loop and other
    // handlers can run while the box is up.
    is_archive_loading = false;
    _opening_picture.reset();
    const bool ja = text_language(current_lang) == Language::japanese;
    QMessageBox box(QMessageBox::Warning,
                    ja ? QStringLiteral("⚠️ 書庫の読み込みに失敗しました") : QStringLiteral("⚠️ Failed to Load Archive"),
                    (ja ? QStringLiteral("この書庫ファイルを開けませんでした:\n")
                        : QStringLiteral("Could not open this archive file:\n")) +
                        error_message,
                    QMessageBox::Ok, this);
    box.exec();
}

QByteArray MangaViewer::extract_bytes_from_node(const PageNode &node)
{
    return _page_bytes_reader.read(node);
}

// Replaces an unpaginated text entry with its pages. Returns true only when the list changed; on
// false the entry is still there, so the caller must not expect pages at that index.
bool MangaViewer::expand_text_file_at(int index)
{
    if (index < 0 || index >= loaded_images_map.size())
        return false;
    // A copy, because the splice below replaces this very entry while the node is still the source
    // of the new pages.
    const PageNode node = loaded_images_map.at(index);
    if (!is_unpaginated_text(node))
        return false;
    try {
        // Read under the text cap itself, so that an endless or huge file is never read whole
        // and an archive refuses a huge member by its recorded size, each time it is reached.
        QByteArray bytes;
        bool too_large = false;
        if (node.type == page_kind::local_file) {
            const Result<QByteArray> read = read_loose_file(node.file_path, kTextSizeCap);
            bytes = read.value;
            too_large = read.error == ReadError::too_large;
        } else {
            bytes = _page_bytes_reader.read(node, kTextSizeCap);
            too_large = bytes.size() > kTextSizeCap;  // read ahead while the book was listed
        }
        if (too_large) {
            print_line(QStringLiteral("[TEXT_EXPAND_ERROR] text larger than %1 bytes: %2")
                           .arg(kTextSizeCap)
                           .arg(node.display_name));
            return false;
        }
        // An empty text and a local file that could not be read both arrive here as no bytes.
        if (bytes.isEmpty())
            return false;
        const QString text = decode_text_lossy(bytes);
        bytes.clear();  // the file's bytes go before the pages are made
        const PageList pages = make_text_pages(node, text);
        if (pages.isEmpty())
            return false;
        if (!splice_page_list(loaded_images_map, _page_list_lock, index, pages))
            return false;
        update_slider_range();
        return true;
    } catch (const std::exception &e) {
        print_line(QStringLiteral("[TEXT_EXPAND_ERROR] ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Swaps the placeholder at index for the pages found inside it. Only the index range is checked
// here; on_archive_map_finished tests for a placeholder before it calls.
bool MangaViewer::_expand_placeholder_at(int index, bool seven_zip_variant)
{
    if (index < 0 || index >= loaded_images_map.size())
        return false;
    const PageNode placeholder = loaded_images_map.at(index);
    const QString tag = seven_zip_variant ? QStringLiteral("[ON_DEMAND_7Z_EXPAND_ERROR] ")
                                          : QStringLiteral("[ON_DEMAND_EXPAND_ERROR] ");
    try {
        const ExpansionResult result = expand_placeholder(
            placeholder, seven_zip_variant ? ExpansionKind::seven_zip : ExpansionKind::general,
            [this](const PageNode &outer) { return extract_bytes_from_node(outer); },
            optional_readers().seven_zip);
        // An error does not end the expansion: it is printed, and the pages that came with it are
        // still spliced in.
        if (!result.error.isEmpty())
            print_line(tag + result.error);
        if (!splice_page_list(loaded_images_map, _page_list_lock, index, result.pages))
            return false;
        update_slider_range();
        return true;
    } catch (const std::exception &e) {
        print_line(tag + QString::fromUtf8(e.what()));
        return false;
    }
}

bool MangaViewer::expand_nested_archive_at(int index)
{
    return _expand_placeholder_at(index, false);
}

bool MangaViewer::expand_nested_archive_at_7z(int index)
{
    return _expand_placeholder_at(index, true);
}

QImage MangaViewer::render_text_to_image(const QString &text, bool is_markdown)
{
    int theme_index = 0;
    AppSettings stored;
    // The theme box and the settings are read only on the window's own thread, as widgets may not
    // be touched from another. Elsewhere the page is drawn with theme 0 and a default AppSettings.
    if (QThread::currentThread() == thread()) {
        if (combo_theme)
            theme_index = combo_theme->currentIndex();
        stored = AppSettings::read(settings);
    }
    // Text pages are drawn 3 points above the window's text.
    return render_text_page(text, is_markdown, theme_index, stored.font_size_sys + 3);
}

void MangaViewer::clear_archive_handle_pool()
{
    _rar_dll.clear();
    _archive_pool_registry.clear_all();
}

