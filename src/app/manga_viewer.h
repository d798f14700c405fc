#pragma once

#include "app/mount_roots.h"
#include "browser/pane_open_plan.h"
#include "browser/tree_reveal_request.h"
#include "containers/book.h"
#include "containers/page_node.h"
#include "core/app_settings.h"
#include "display/page_show.h"
#include "input/window_handles.h"

#include <QHash>
#include <QImage>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QModelIndex>
#include <QMutex>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QThreadStorage>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ArchiveLoadWorker;
class ClickWarpSlider;
class FileModeListWidget;
class FileModeTreeView;
class FileOpsThread;
class FileOpsWorker;
class MangaCanvasView;
class QuickAccessGroups;
class QAction;
class QAnyStringView;
class QAudioOutput;
class QComboBox;
class QDropEvent;
class QFileSystemModel;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMouseEvent;
class QPdfDocument;
class QProcess;
class QPushButton;
class QSettings;
class QShortcut;
class QSlider;
class QSplitter;
class QStackedWidget;
class QThread;
class QTimer;
class QVideoWidget;
struct SavedSettings;
enum class CollisionAnswer;

// The window's widgets, timers, shortcuts and media objects. The window keeps them as its own
// (private) fields and hands out copies of the pointers through MangaViewer::parts().
struct MangaViewerParts {
    // Capture actions and window shortcuts:
    QAction *action_full_capture = nullptr;
    QAction *action_crop_capture = nullptr;
    QShortcut *shortcut_left = nullptr;
    QShortcut *shortcut_right = nullptr;
    QShortcut *shortcut_f5 = nullptr;
    QShortcut *shortcut_close = nullptr;
    QShortcut *shortcut_quit = nullptr;

    // Widget tree built by init_ui. Central stack and toolbar:
    QStackedWidget *stacked_widget = nullptr;
    QWidget *viewer_widget = nullptr;
    QWidget *toolbar_container = nullptr;
    QHBoxLayout *toolbar_layout = nullptr;
    QLabel *lbl_drag_handle = nullptr;
    QPushButton *btn_toggle_sidebar = nullptr;
    QPushButton *btn_fullscreen = nullptr;
    QPushButton *btn_direction = nullptr;
    QPushButton *btn_file_mode = nullptr;
    QComboBox *combo_theme = nullptr;
    QPushButton *btn_refresh = nullptr;
    QPushButton *btn_capture_all = nullptr;
    QPushButton *btn_capture_crop = nullptr;
    QPushButton *btn_open_folder = nullptr;
    QPushButton *btn_settings = nullptr;
    QPushButton *btn_spread = nullptr;
    QPushButton *btn_shift = nullptr;
    QComboBox *combo_view_mode = nullptr;
    QComboBox *combo_zoom = nullptr;
    QPushButton *btn_slideshow_toggle = nullptr;
    QComboBox *combo_slideshow_interval = nullptr;
    QPushButton *btn_slideshow_loop = nullptr;
    QPushButton *btn_go_first = nullptr;
    QLabel *lbl_drag_handle_tr = nullptr;
    // Splitter, side panels and canvas stack:
    QSplitter *main_splitter = nullptr;
    QSplitter *left_sidebar_splitter = nullptr;
    QWidget *sidebar_widget = nullptr;
    QLabel *lbl_qa = nullptr;
    QComboBox *combo_quick_access = nullptr;
    QPushButton *btn_remove_qa_group = nullptr;
    QListWidget *quick_access_list = nullptr;
    QLabel *lbl_tree = nullptr;
    QPushButton *btn_tree_collapse = nullptr;
    QPushButton *btn_tree_parent = nullptr;
    QPushButton *btn_tree_up = nullptr;
    QPushButton *btn_tree_down = nullptr;
    QPushButton *btn_tree_enter = nullptr;
    QFileSystemModel *dir_model = nullptr;
    FileModeTreeView *tree_view = nullptr;
    QWidget *middle_container = nullptr;
    QLabel *lbl_list = nullptr;
    QComboBox *combo_sort = nullptr;
    QPushButton *btn_sort_order = nullptr;
    FileModeListWidget *file_list_widget = nullptr;
    QWidget *right_canvas_container = nullptr;
    QStackedWidget *canvas_stacked_widget = nullptr;
    MangaCanvasView *manga_display = nullptr;
    QWidget *video_container = nullptr;
    QVideoWidget *video_widget = nullptr;
    // Bottom bar:
    QWidget *slider_container = nullptr;
    QLabel *lbl_page_counter = nullptr;
    QLabel *lbl_video_time = nullptr;
    QWidget *video_mini_controls = nullptr;
    QPushButton *btn_video_back = nullptr;
    QPushButton *btn_video_play_pause = nullptr;
    QPushButton *btn_video_forward = nullptr;
    QPushButton *btn_video_mute = nullptr;
    QSlider *video_volume_slider = nullptr;
    QPushButton *btn_video_record = nullptr;
    QLabel *lbl_drag_handle_bl = nullptr;
    ClickWarpSlider *page_slider = nullptr;
    QLabel *lbl_drag_handle_br = nullptr;
    // The Shift-key shortcuts that walk the folder tree (start-up):
    QShortcut *shortcut_shift_left = nullptr;
    QShortcut *shortcut_shift_right = nullptr;
    QShortcut *shortcut_shift_up = nullptr;
    QShortcut *shortcut_shift_down = nullptr;
    QShortcut *shortcut_shift_enter = nullptr;
    QShortcut *shortcut_shift_enter2 = nullptr;
    // Held keys, the wheel and the slideshow:
    QTimer *key_repeat_timer = nullptr;
    QTimer *key_watchdog_timer = nullptr;
    QTimer *wheel_stop_timer = nullptr;
    QTimer *slideshow_timer = nullptr;
    // Video pages (none until ensure_video_player; video_widget with them):
    QMediaPlayer *video_player = nullptr;
    QAudioOutput *audio_output = nullptr;
};

// The one main window. All state of a running program lives here; each subsystem defines its
// operations in its own manga_viewer_<subsystem>.cpp. Unless a comment says otherwise, an
// operation runs on the main thread only.
class MangaViewer : public QMainWindow, private MangaViewerParts {
    Q_OBJECT
public:
    MangaViewer();
    ~MangaViewer() override;

    // ===== Main window and start-up (src/app) =====

    void init_ui();
    void bind_shortcuts(const QString &full_seq_str, const QString &crop_seq_str);
    void handle_global_left_key();
    void handle_global_right_key();
    void force_restore_focus();
    void toggle_sidebar();
    void toggle_theater_mode();
    void exit_theater_mode();
    void toggle_reading_direction();
    void apply_reading_direction();
    void refresh_current_view();
    // The mount roots a refresh reads, default_mount_roots() unless set here.
    void set_mount_roots(const QStringList &roots) { _mount_roots = roots; }
    // The roots whose entries the latest refresh read.
    const QStringList &mount_roots_listed() const { return _mount_roots_listed; }

    // The index of the page shown; -1 when none.
    int current_page() const { return current_index; }
    // Shows page `index` of the book, as a jump to it does; the operations act on it from then.
    void show_page(int index, bool force_immediate = false);
    bool reads_right_to_left() const { return is_right_to_left; }
    // Reads right to left or left to right, as the direction button switches it.
    void set_reading_direction(bool right_to_left);
    // The settings store (organisation "Orvandel", application "Plomwick").
    QSettings *settings_store() const { return settings; }

    // The window's widgets, timers, shortcuts and media objects, for whoever drives the window
    // from outside (tests, varnock-bench): a copy of the pointers, null before the widget tree is
    // built. The window owns them all.
    using Parts = MangaViewerParts;
    Parts parts() const { return *this; }

private:
    int current_index = -1;
    bool is_right_to_left = true;
    QSettings *settings = nullptr;
    QStringList _mount_roots = default_mount_roots();
    QStringList _mount_roots_listed;

private:
    void build_toolbar();
    void build_side_panels();
    void build_middle_list();
    void build_canvas_stack();
    void _connect_canvas();
    void _on_range_capture_ended();
    // `destination` empty: the folder listed in the middle pane.
    void _on_files_dropped(const QStringList &paths, const QString &destination, bool is_move);
    void build_bottom_bar();
    QLabel *make_drag_handle();
    void create_window_shortcuts();

public:
    // Stops the preload thread and a running scan and waits for both, so that no thread object
    // is destroyed while it runs (at close, and when the window goes without being closed).
    void stop_background_work();

    // The settings as the store held them when last read: at start, after the settings dialog
    // saved, and after each of the window's own writes. Whoever needs a setting takes it here.
    const AppSettings &app_settings() const { return _app_settings; }
    // Takes the store's present state, for a change made to it outside the window.
    void reread_settings();

private:
    // Writes one key to the store and takes the store's new state into app_settings().
    void _write_setting(QAnyStringView key, const QVariant &value);

    AppSettings _app_settings;

public:
    // ===== Containers and page sources (src/containers) =====

    void load_target(const QString &path, bool is_direct_image = false);
    void on_archive_map_finished(const PageList &file_entries_map);
    void on_archive_load_error(const QString &error_message);
    bool ensure_unrar_installed();
    // Main thread or preload thread.
    QByteArray extract_bytes_from_node(const PageNode &node);
    QByteArray _extract_rar_bytes_via_dll(const QString &rar_path, const QString &target_name, int member_index = -1);
    QByteArray _extract_nested_rar_bytes_via_dll(const std::shared_ptr<const QByteArray> &raw_data,
                                                 const QString &ipath, int member_index = -1);
    // Main thread only: they change the Book's page list in place.
    bool expand_text_file_at(int index);
    bool expand_nested_archive_at(int index);
    bool expand_nested_archive_at_7z(int index);
    QImage render_text_to_image(const QString &text, bool is_markdown = false);
    void clear_pdf_cache();
    void clear_archive_handle_pool();

    // The open book: its pages, its scan and everything that reads its pages.
    Book &book() { return _book; }
    const Book &book() const { return _book; }

private:
    void _teardown_open_book(const QString &path);
    // The book the Book kept aside for a failed scan is open again at `shown_index`, shown as
    // the canvas still shows it.
    void _resume_kept_book(int shown_index);
    void _open_local_pages(const QString &folder, const QString &target_name, bool use_history);
    void _start_scan(const QString &path);
    void _connect_book();
    void _on_pages_expanded(int index);

    // What the display held of the book the Book keeps aside while the next one is scanned;
    // let go with it.
    struct KeptDisplay {
        VisiblePages pages;  // shown_pages() of the page show
        QPixmap left, right;  // the canvas's pictures
        TextPageStyle text_style;  // the look its text pages were drawn in
    };
    KeptDisplay _kept_display;

private:
    // Made before any worker thread exists and never replaced; a running scan is stopped before
    // what it uses goes.
    Book _book;

public:
    // ===== Page display (src/display) =====

    // text_trigger only absorbs a signal's argument.
    void update_view(int text_trigger = -1, bool force_immediate = false);
    // Left and right positions shown for `index`; -1 where a side is empty.
    std::pair<int, int> get_visible_pages(int index) const;
    void next_page();
    void prev_page();
    // Restarts a running slideshow's interval after a user action.
    void reset_slideshow_timer_on_action();
    void go_to_first_page();
    void update_slider_range();
    void toggle_spread_mode();
    void toggle_page_shift();
    void _on_key_repeat_tick();
    void _execute_single_step_page(int direction);
    int load_book_page_history(const QString &book_path);
    void save_book_page_history(const QString &book_path, int index);
    // Main thread or preload thread: the Book's read of the page. Off the main thread it gives
    // empty bytes for pages that need the main thread (text, inner archives still to expand)
    // and for video pages.
    QByteArray extract_single_page_bytes(int index);
    QPixmap process_bytes_to_pixmap(const QByteArray &img_bytes, int index_ref);
    void refresh_cache_limit_config();
    void _push_to_pixmap_cache(int key, const SpreadEntry &entry);
    void _on_preload_bytes_ready(int target_idx, const QImage &qimg, quint64 page_tag = 0);
    void _on_preload_page_failed(int target_idx, quint64 page_tag);
    // A page on screen arrived at its whole size: the canvas keeps it for the magnifier.
    void _on_full_page_ready(int target_idx, const QImage &qimg, quint64 page_tag);
    // The canvas is handed the pages it shows at their whole size, as far as they are held.
    void _keep_whole_pages();
    // The canvas's size or fit mode changed: the page show keeps pages at the new size.
    void _on_canvas_fit_changed();
    void _trigger_preload_next_pages(int index);

    // The page display: its stores, the preload worker and the layout inputs.
    PageShow &page_show() { return _page_show; }
    const PageShow &page_show() const { return _page_show; }

private:
    // Hands the page show what it reads of the window now: the reading direction and the
    // settings of page display.
    void _sync_page_show();
    void _show_image_page_chrome();
    // Stops a video and leaves the canvas without a picture (file mode, a book without pages).
    void _show_empty_canvas();
    void _show_video_page(int total);
    QString _video_file_for_current_page();
    // Gives the player `path` and plays it; before the video surface is ready, once it is.
    void _start_video(const QString &path);
    void _on_video_surface_ready();
    // False from the video widget's making until its own window has drawn the first time.
    bool _video_surface_ready = true;
    // The video to start once the surface is ready; cleared when its page is left.
    QString _video_waiting_path;

    // After the Book, whose pages it reads: its preload thread is stopped before the Book goes.
    PageShow _page_show{book_page_source(_book)};

public:
    // ===== Library browser and file management (src/app/manga_viewer_browser.cpp, _fileops.cpp) =====

    void update_middle_file_list(const QString &folder_path);
    void on_file_ops_finished(bool did_anything);
    void copy_or_move_files(const QStringList &file_paths, const QString &dest_folder, bool is_move);
    // `replaces_folder`: the item in the way is a folder, which an overwrite replaces whole.
    CollisionAnswer _ask_collision_choice(const QString &filename, bool replaces_folder = false);
    QString _normcase_path_for_compare(const QString &path) const;
    void collapse_all_tree();
    void navigate_to_parent_tree();
    void navigate_up_tree();
    void navigate_down_tree();
    void navigate_enter_tree();
    void sync_middle_list_from_tree_index(const QModelIndex &index);
    void request_tree_expand(const QString &path);
    void expand_to_index(const QModelIndex &index);
    void on_directory_loaded(const QString &path);
    void on_tree_clicked(const QModelIndex &index);
    void show_tree_menu(const QPoint &position);
    void file_list_item_clicked(QListWidgetItem *item);
    void show_file_list_menu(const QPoint &position);
    void on_sort_axis_changed(int index);
    void toggle_sort_order();
    void on_quick_access_group_selected(int index);
    void on_quick_access_group_renamed();
    void remove_current_quick_access_group();
    void on_quick_access_clicked(QListWidgetItem *item);
    void show_quick_access_menu(const QPoint &position);
    void toggle_file_mode();
    void apply_file_mode_visual_state();
    bool determine_drop_is_move(const QDropEvent *event) const;
    void _rebase_open_paths_after_move(const QString &src_real, const QString &dest_path);
    // Blocks until a running copy or move batch has finished and settles it (cursor, open paths)
    // without a refresh; the window calls it when it closes.
    void wait_for_file_ops();
    // Ends a batch on the main thread: flag and cursor back, the open paths follow its moves.
    void _settle_file_ops_batch();
    void apply_tree_filter_config();
    void load_target_from_current_tree();
    void add_to_quick_access(const QString &path);
    void remove_item_from_current_quick_access(const QString &path);
    void open_in_file_manager(const QString &target_path);
    // Reads the stored groups, completes them, writes them back, fills the group box and shows
    // the group shown last (for the start-up restore).
    void restore_quick_access_state();
    // The six application-wide Shift-key shortcuts that walk the folder tree (start-up).
    void install_tree_shortcuts();
    // The panes' context menus as they would be shown at `position`; none where no menu shows.
    std::unique_ptr<QMenu> build_tree_menu(const QPoint &position);
    std::unique_ptr<QMenu> build_file_list_menu(const QPoint &position);
    std::unique_ptr<QMenu> build_quick_access_menu(const QPoint &position);
    void _open_from_pane(BrowserPane pane, const QString &path);
    void _open_book(const QString &path, bool is_direct_image);
    // After the opening of `failed_path` failed and the book before it stayed: a middle-list
    // row of the failed file left current gives way to the row of the book shown, or to none
    // when that book has no row in the list.
    void _select_shown_book_row(const QString &failed_path);
    void _retry_tree_reveal(bool settled);
    void _step_tree_row(const QModelIndex &target);
    QString _current_quick_access_group() const;
    // The groups as app_settings() holds them, and their writing back.
    QuickAccessGroups _stored_quick_access_groups() const;
    void _store_quick_access_groups(const QuickAccessGroups &groups);
    void _fill_quick_access_list(const QString &group_name);
    void _fill_quick_access_combo(const QStringList &names, const QString &current_name);
    void _add_quick_access_entry(QMenu &menu, const QString &path);
    void _add_open_folder_entry(QMenu &menu, const QString &path);

    // The folder listed in the middle pane, where drops in file mode land.
    const QString &middle_folder() const { return current_middle_folder; }
    // The folder the tree is still to reveal once its model has read it.
    const TreeRevealRequest &tree_reveal() const { return pending_expand_path; }
    // The last opening handed to load_target from the panes, and whether it was one image.
    const QString &last_pane_open_path() const { return _last_pane_open_path; }
    bool last_pane_open_direct() const { return _last_pane_open_direct; }
    bool sorts_descending() const { return is_sort_descending; }
    bool in_file_mode() const { return is_file_mode; }
    // A copy or move batch is under way.
    bool file_ops_running() const { return _file_ops_running; }
    // Stand-ins for the modal boxes of file mode (tests): the collision question and the warning
    // about refused items. Unset, the boxes are shown.
    using CollisionAsk = std::function<CollisionAnswer(const QString &filename, bool replaces_folder)>;
    using MessageBoxStandIn = std::function<void(const QString &title, const QString &text)>;
    void set_file_ops_ask(CollisionAsk ask) { file_ops_ask = std::move(ask); }
    void set_file_ops_warn(MessageBoxStandIn warn) { file_ops_warn = std::move(warn); }
    // Handed to each batch's worker (tests use it to act in the middle of an operation).
    void set_file_ops_entry_hook(std::function<void(const QString &src_entry)> hook)
    {
        file_ops_entry_hook = std::move(hook);
    }

private:
    QString current_middle_folder;
    // The group whose paths quick_access_list shows; renaming acts on it.
    QString _shown_quick_access_group;
    // The last opening handed to load_target from the panes, the tree's shortcuts included.
    QString _last_pane_open_path;
    bool _last_pane_open_direct = false;
    TreeRevealRequest pending_expand_path;
    // The row of the latest reveal, kept in view while the model sorts the rows it has read
    // (which moves the row after the reveal) until the user moves in the tree.
    QPersistentModelIndex _revealed_tree_row;
    bool _revealed_tree_row_followed = false;
    bool is_sort_descending = false;
    bool is_file_mode = false;
    bool _file_ops_running = false;
    // The latest batch's thread (a child of the window that owns the worker) and worker.
    FileOpsThread *file_ops_thread = nullptr;
    FileOpsWorker *file_ops_worker = nullptr;
    // The open book and listed folder as the batch found them, with their resolved forms, so that
    // they can follow a move once it has completed.
    QString _file_ops_target_before, _file_ops_target_real;
    QString _file_ops_middle_before, _file_ops_middle_real;
    CollisionAsk file_ops_ask;
    MessageBoxStandIn file_ops_warn;
    std::function<void(const QString &src_entry)> file_ops_entry_hook;

public:
    // ===== Input, slideshow and last state (src/app/manga_viewer_input.cpp, _window_input.cpp) =====

    void load_last_state();
    bool eventFilter(QObject *source, QEvent *event) override;
    void _on_key_watchdog_timeout();
    void on_wheel_stop_timeout();
    void on_slider_released();
    void on_slider_value_changed(int value);
    void slideshow_next();
    void start_slideshow_timer();
    void toggle_slideshow();
    void on_slideshow_interval_changed(int index);
    void toggle_slideshow_loop();
    void _start_fast_repeat();
    // One arrow press from any road: a step unless it is the system's repeat, and the hold.
    void _arrow_key_press(int key, bool auto_repeat);
    // True for the system's repeat of a held key, marked or not.
    bool _take_repeat_press(const QKeyEvent *press);
    void _classify_shortcut_press(const QKeyEvent *press);
    // Slot of the Left and Right window shortcuts.
    void _on_arrow_shortcut(int key);
    // Ends a held arrow: no arrow counts as held, the timers stopped, direction 0, the page shown.
    void _end_key_hold();
    // Turns the slideshow button off and stops the timer.
    void _stop_slideshow();
    // The key rules of the event filter; true when the press was taken.
    bool handle_filtered_key(QObject *source, QKeyEvent *key);
    // Press, drag, release and double click on the four corner handles.
    bool handle_drag_handle_event(QObject *source, QEvent *event);
    // Pins the window's size to its present size (`fixed`) or frees it of every size limit.
    void set_window_fixed(bool fixed = true);
    // Restores a maximised window, maximises a narrow one, centres a wide one at a medium size.
    void on_drag_handle_double_click();

    // The direction of the held arrow key: -1, +1, or 0 when none is held.
    int repeat_direction() const { return current_repeat_direction; }
    // Sets it as an arrow press (a direction) or the end of its hold (0) does.
    void set_repeat_direction(int direction) { current_repeat_direction = direction; }
    // The slideshow, page turning past either end and a finished video start over.
    bool slideshow_loops() const { return is_slideshow_loop; }
    // The summed vertical wheel delta not yet spent on a page turn.
    int wheel_delta() const { return wheel_accumulator; }
    // The `theater_mode` flag, which no operation sets (theater mode is the full-screen state).
    bool theater_mode_flag() const { return theater_mode; }

private:
    int current_repeat_direction = 0;
    bool is_slideshow_loop = true;
    // A drag on a corner handle; the window system carries it out when it accepted it.
    HandleDrag _handle_drag;
    bool _handle_drag_by_system = false;
    void _press_drag_handle(HandleCorner corner, Qt::Edges edges, const QMouseEvent *press);
    void _drag_window_by_handle(const QMouseEvent *move);
    int wheel_accumulator = 0;
    int wheel_threshold = 15;
    bool theater_mode = false;
    // The arrows held down now, in the order they were pressed; the last one's hold runs.
    QList<int> _held_arrows;
    // +1 or -1: the page direction of an arrow's step in the reading direction.
    int _arrow_direction(int key) const;
    // The latest key release; for an arrow, the hold as it was before it.
    struct KeyRelease {
        int key = 0;
        quint64 timestamp = 0;
        QList<int> held;
        int direction = 0;
        int repeat_left_ms = -1;  // -1: not repeating, or not waiting for the delay
        int delay_left_ms = -1;
    };
    KeyRelease _last_key_release;
    bool _shortcut_press_repeats = false;
    // Interval of the running fast repeat, which a resumed hold goes back to after one step.
    int _key_repeat_interval_ms = 0;
    // Made by the first arrow press; 1000 ms after a press the fast repeat starts.
    QTimer *_key_delay_timer = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

public:
    // ===== Settings, languages and themes (src/app/manga_viewer_settings.cpp) =====

    void open_settings_dialog();
    // What a save of the settings dialog changes at once.
    void apply_saved_settings(const SavedSettings &saved);
    void apply_language_to_ui();
    // `index` only absorbs the combo box's signal argument; the theme comes from combo_theme.
    void apply_theme_qss(int index = -1);

    // The interface language, a language name of the text table.
    const QString &language() const { return current_lang; }
    // Takes `lang` as the interface language and gives every text of the window in it.
    void set_language(const QString &lang);

private:
    // The colours and size text pages are drawn in now: the theme box's and the window's text
    // size, 3 points larger.
    TextPageStyle _text_page_style() const;
    // Text pages the display holds drawn in another look than now are dropped, to be drawn
    // again when reached; the one on screen is drawn again at once.
    void _remake_text_pages();

    QString current_lang;
    // The look of the text pages the display holds.
    TextPageStyle _text_pages_style;

public:
    // ===== Capture and video (src/app/manga_viewer_capture.cpp) =====

    void capture_entire_view();
    void start_range_capture();
    // Writes a screenshot into the screenshot folder; `prefix` starts the file name.
    void save_screenshot_pixmap(const QPixmap &pixmap, const QString &prefix);
    // The screenshot_path setting, by default the "screenshot" folder of the program folder.
    QString screenshot_folder_setting() const;
    // True when ffmpeg is found; otherwise warns with the folder to put it in.
    bool ensure_ffmpeg_installed();
    // Runs ffmpeg as a child process of the window; its end reaches _on_ffmpeg_finished.
    void _run_ffmpeg(const QString &program, const QStringList &args, const QString &output_path,
                     const QStringList &fallback_args);
    // A run has written the clip when it ended normally with code 0 and left a non-empty file;
    // otherwise its file is removed and a first run is retried once with `fallback_args` (the
    // retry has none). The end is reported in a box.
    void _on_ffmpeg_finished(int exit_code, bool normal_exit, const QString &output_path,
                             const QStringList &fallback_args, const QString &ffmpeg_path);
    // Ends every running export without reporting it and removes its unfinished clip (close).
    void _end_clip_exports();
    void open_screenshot_folder_in_finder();
    void _on_video_media_status_changed(QMediaPlayer::MediaStatus status);
    void _on_video_position_changed(qint64 position);
    void skip_video_backward();
    void skip_video_forward();
    void toggle_video_playback();
    void toggle_video_mute();
    void on_video_volume_changed(int value);
    void toggle_video_segment_record();
    // The player, its audio output and the video widget (its output) are made on first use.
    QMediaPlayer *ensure_video_player();

    // The start of the clip being marked for export, in milliseconds; none when none is marked.
    std::optional<qint64> clip_start_ms() const { return video_record_start_ms; }
    // The volume given back when mute is turned off.
    int volume_before_mute() const { return pre_mute_volume; }
    // The ffmpeg processes of the clip exports still running.
    QList<QProcess *> running_clip_exports() const { return _clip_exports.keys(); }
    // Stand-in for the message boxes of capture and clip export (tests). Unset, boxes are shown.
    void set_capture_notify(MessageBoxStandIn notify) { capture_notify = std::move(notify); }

private:
    std::optional<qint64> video_record_start_ms;
    int pre_mute_volume = 50;
    // Running clip exports and the clip each one writes.
    QHash<QProcess *, QString> _clip_exports;
    MessageBoxStandIn capture_notify;
};
