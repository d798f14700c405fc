#include "app/manga_viewer.h"

#include "app/fitted_combo_box.h"
#include "app/toolbar_flow_layout.h"
#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "browser/folder_listing.h"
#include "containers/archive_load_worker.h"
#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/file_kinds.h"
#include "core/shortcut_rules.h"
#include "core/translations.h"
#include "display/manga_canvas_view.h"
#include "display/page_decoder.h"
#include "display/page_resample.h"
#include "display/preload_worker.h"
#include "input/click_warp_slider.h"

#include <QAction>
#include <QApplication>
#include <QAudioOutput>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The timer is not started here. A negative interval leaves Qt's default of 0 ms, so a start()
// without a duration would then fire on every pass of the event loop.
QTimer *make_timer(QObject *parent, bool single_shot, int interval_ms = -1)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(single_shot);
    if (interval_ms >= 0)
        timer->setInterval(interval_ms);
    return timer;
}

QPushButton *fixed_button(const QString &text, int w, int h, QWidget *parent)
{
    auto *btn = new QPushButton(text, parent);
    btn->setFixedSize(w, h);
    return btn;
}

QLabel *separator_label(QWidget *parent)
{
    return new QLabel(QStringLiteral("|"), parent);
}

// QVideoWidget draws through a window of its own, which sets up its renderer when it first
// draws and then gives the player's video sink another renderer. A stream started before that
// loses its video branch (GStreamer ends it, "not-linked": the first frame stays and nothing
// plays). This has the window draw as soon as it is exposed and calls `on_ready` on the event
// loop of `receiver` once that first drawing has been handled.
class VideoSurfaceWatch : public QObject {
public:
    // The watch is a child of the window, so it goes with the window even if nothing was ever
    // drawn. The receiver is held as a plain pointer and has to outlive the watch.
    VideoSurfaceWatch(QWindow *window, QObject *receiver, std::function<void()> on_ready)
        : QObject(window), _receiver(receiver), _on_ready(std::move(on_ready))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast holds because the filter is installed on the window alone.
        auto *window = static_cast<QWindow *>(watched);
        // An Expose event also comes when a window stops being visible, hence the test of
        // isExposed(). requestUpdate() then brings about the UpdateRequest that the other branch
        // waits for.
        if (event->type() == QEvent::Expose && window->isExposed()) {
            window->requestUpdate();
        } else if (event->type() == QEvent::UpdateRequest && window->isExposed()) {
            // The filter sees the event before the window does, so the callback is queued to run
            // after the drawing. Removing the filter first keeps a second UpdateRequest from using
            // the callback that has been moved out. The object is still inside its own method, so
            // it is deleted later, not here.
            window->removeEventFilter(this);
            QMetaObject::invokeMethod(_receiver, std::move(_on_ready), Qt::QueuedConnection);
            deleteLater();
        }
        // The event is passed on in every case; swallowing the UpdateRequest would prevent the
        // very drawing that is being waited for.
        return false;
    }

private:
    QObject *_receiver;
    std::function<void()> _on_ready;
};

}  // namespace

MangaViewer::MangaViewer() : QMainWindow(nullptr)
{
    // Qt reads the environment only once, so the rules are applied directly too.
    qputenv("QT_LOGGING_RULES", "*.debug=false;qt.pointer.touch.debug=false;qt.keymapper.debug=false");
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\nqt.pointer.touch.debug=false\nqt.keymapper.debug=false"));
    register_page_list_metatype();
    // The image decoders' plugins load once per process, which takes about 10 ms: loading them
    // now, on a thread of their own beside the window's construction, keeps that wait off the
    // first page opened.
    // The resampler's set-up writes the environment, which is safe only before other threads
    // read it: here, on the main thread (about a millisecond).
    page_resample::available();
    QThreadPool::globalInstance()->start([] { page_decoder::warm_up(); });

    setWindowTitle(WINDOW_TITLE);
    resize(1400, 900);

    // The page-source locks, caches and pools are plain members: they exist before any worker
    // thread and are never replaced.

    key_repeat_timer = make_timer(this, false, 75);
    connect(key_repeat_timer, &QTimer::timeout, this, &MangaViewer::_on_key_repeat_tick);
    current_repeat_direction = 0;
    key_watchdog_timer = make_timer(this, true);
    connect(key_watchdog_timer, &QTimer::timeout, this, &MangaViewer::_on_key_watchdog_timeout);

    // The media player, its audio output and the video surface come with the first video
    // (ensure_video_player): loading the media back-end would hold up the window's first show.
    video_record_start_ms.reset();
    pre_mute_volume = 50;

    wheel_stop_timer = make_timer(this, true);
    connect(wheel_stop_timer, &QTimer::timeout, this, &MangaViewer::on_wheel_stop_timeout);

    slideshow_timer = make_timer(this, false);
    connect(slideshow_timer, &QTimer::timeout, this, &MangaViewer::slideshow_next);

    settings = new QSettings(QStringLiteral("Orvandel"), QStringLiteral("Plomwick"), this);
    _app_settings = AppSettings::read(settings);
    current_lang = language_name(_app_settings.app_language);

    refresh_cache_limit_config();
    _connect_book();

    connect(&_page_show.worker(), &PreloadWorker::data_ready, this, &MangaViewer::_on_preload_bytes_ready,
            Qt::QueuedConnection);
    connect(&_page_show.worker(), &PreloadWorker::page_failed, this, &MangaViewer::_on_preload_page_failed,
            Qt::QueuedConnection);
    connect(&_page_show.worker(), &PreloadWorker::full_page_ready, this, &MangaViewer::_on_full_page_ready,
            Qt::QueuedConnection);

    repair_stored_capture_shortcuts(_app_settings, *settings);

    action_full_capture = new QAction(this);
    connect(action_full_capture, &QAction::triggered, this, &MangaViewer::capture_entire_view);
    addAction(action_full_capture);
    action_crop_capture = new QAction(this);
    connect(action_crop_capture, &QAction::triggered, this, &MangaViewer::start_range_capture);
    addAction(action_crop_capture);

    init_ui();
    load_last_state();

    connect(page_slider, &QSlider::sliderReleased, this, &MangaViewer::on_slider_released);

    combo_quick_access->installEventFilter(this);
    quick_access_list->installEventFilter(this);
    tree_view->installEventFilter(this);
    file_list_widget->installEventFilter(this);

    create_window_shortcuts();

    QTimer::singleShot(100, this, &MangaViewer::force_restore_focus);
    // Two PDF workers (a spread's pair) start once the window is up and wait idle, so that the
    // first PDF opened does not wait for processes to start; they start in the background.
    QTimer::singleShot(0, this, [this] { _book.pdf_renderer().start_workers(2); });
}

MangaViewer::~MangaViewer()
{
    // The export processes are children of the window: their end must not reach it while it goes.
    _end_clip_exports();
    // Called from the destructor's body, where the members are still whole; they are destroyed
    // after it, and the child widgets later still, by the base class.
    stop_background_work();
}

void MangaViewer::stop_background_work()
{
    _page_show.stop_preloading();
    // No scan is current any more: a list or an error that it had already queued is dropped.
    _book.stop_scan();
}

// The index is stored as given, without a range check here, so the caller has to pass one that
// suits the current page list.
void MangaViewer::show_page(int index, bool force_immediate)
{
    current_index = index;
    update_view(-1, force_immediate);
}

// Sets a direction by way of the toggle, which runs only when the wanted value differs. Asking
// twice for right-to-left therefore switches once, and the second call does nothing.
void MangaViewer::set_reading_direction(bool right_to_left)
{
    if (right_to_left != is_right_to_left)
        toggle_reading_direction();
}

// Replaces the whole copy, so a value changed only in _app_settings and not in the store is lost
// here.
void MangaViewer::reread_settings()
{
    _app_settings = AppSettings::read(settings);
}

// Writes the value, then reads all the settings back, so that code using _app_settings sees the
// change as soon as this returns. QSettings serves a new value to later reads at once, before it
// is saved to disk. Without a store the write is dropped and the copy stays as it was.
void MangaViewer::_write_setting(QAnyStringView key, const QVariant &value)
{
    if (!settings)
        return;
    settings->setValue(key, value);
    reread_settings();
}

void MangaViewer::create_window_shortcuts()
{
    auto make = [this](const QKeySequence &keys) {
        auto *sc = new QShortcut(keys, this);
        // The shortcut works whichever child widget has the focus, as long as this window is the
        // active one. The context is set explicitly so that this does not rest on a default.
        sc->setContext(Qt::WindowShortcut);
        return sc;
    };
    // A held arrow steps once; the key handling of the input code repeats it (no wrap-around).
    shortcut_left = make(QKeySequence(Qt::Key_Left));
    shortcut_left->setAutoRepeat(false);
    // Both arrows share one handler and pass the physical key, not "next" or "previous", so what a
    // key means is left to _on_arrow_shortcut.
    connect(shortcut_left, &QShortcut::activated, this, [this] { _on_arrow_shortcut(Qt::Key_Left); });
    shortcut_right = make(QKeySequence(Qt::Key_Right));
    shortcut_right->setAutoRepeat(false);
    connect(shortcut_right, &QShortcut::activated, this, [this] { _on_arrow_shortcut(Qt::Key_Right); });
    shortcut_f5 = make(QKeySequence(Qt::Key_F5));
    connect(shortcut_f5, &QShortcut::activated, this, &MangaViewer::refresh_current_view);
    shortcut_close = make(QKeySequence(QStringLiteral("Ctrl+W")));
    connect(shortcut_close, &QShortcut::activated, this, &QWidget::close);
    shortcut_quit = make(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Queued, so that the shortcut's own event handling is over before the loop returns.
    connect(shortcut_quit, &QShortcut::activated, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Widget tree

void MangaViewer::init_ui()
{
    stacked_widget = new QStackedWidget(this);
    // With the size hints ignored, the content sets no preferred size for the window, which can
    // then be made smaller than a page or panel would ask for.
    stacked_widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setCentralWidget(stacked_widget);
    // Made without a parent, like several containers below. Adding it to stacked_widget at the end
    // gives it its owner.
    viewer_widget = new QWidget;
    auto *base_layout = new QVBoxLayout(viewer_widget);
    base_layout->setContentsMargins(0, 0, 0, 0);
    base_layout->setSpacing(0);
    // Keeps the layout from forcing its own minimum size on viewer_widget.
    base_layout->setSizeConstraint(QLayout::SetNoConstraint);

    build_toolbar();
    base_layout->addWidget(toolbar_container);

    main_splitter = new QSplitter(Qt::Horizontal);
    main_splitter->setHandleWidth(8);
    main_splitter->setChildrenCollapsible(true);
    build_side_panels();
    build_middle_list();
    build_canvas_stack();
    main_splitter->addWidget(sidebar_widget);
    main_splitter->addWidget(middle_container);
    main_splitter->addWidget(right_canvas_container);
    // The three widths add up to 1400, the width the constructor gives the window. QSplitter
    // shares out the space it really has in these proportions, so another window width keeps the
    // ratio.
    main_splitter->setSizes({250, 250, 900});
    // The stretch of 1 gives the splitter all the height that the toolbar and the bottom bar
    // leave.
    base_layout->addWidget(main_splitter, 1);

    build_bottom_bar();
    base_layout->addWidget(slider_container);

    stacked_widget->addWidget(viewer_widget);
    // The window filters its own events too, so its eventFilter also receives those addressed to
    // the window itself.
    installEventFilter(this);
    // Comes after all the build steps because many labels and buttons, such as lbl_qa, lbl_tree
    // and btn_settings, were made without a caption and have to exist before text can be put on
    // them.
    apply_language_to_ui();
    stacked_widget->setCurrentWidget(viewer_widget);
}

// The label does nothing by itself: its mouse events go to the window through the event filter.
// The "class" property gives style sheets something to select it by. The parent set here is
// provisional, since the layout that takes the handle gives it a new one.
QLabel *MangaViewer::make_drag_handle()
{
    auto *handle = new QLabel(QStringLiteral("☰"), this);
    handle->setFixedSize(26, 26);
    handle->setAlignment(Qt::AlignCenter);
    handle->setCursor(Qt::SizeAllCursor);
    handle->setProperty("class", QStringLiteral("drag_handle"));
    handle->installEventFilter(this);
    return handle;
}

// The handles sit in the toolbar's top corners; between them the controls wrap onto further
// lines where the window is too narrow for one, so that every control stays in sight with its
// whole caption (captions are much longer in some languages).
void MangaViewer::build_toolbar()
{
    toolbar_container = new QWidget;
    toolbar_layout = new QHBoxLayout(toolbar_container);
    toolbar_layout->setContentsMargins(8, 4, 8, 4);
    toolbar_layout->setSpacing(4);
    auto *row = new QWidget(toolbar_container);
    auto *flow = new ToolbarFlowLayout(row);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(4);
    auto add = [flow](QWidget *w) { flow->addWidget(w); };
    auto separator = [this, flow] { flow->add_separator(separator_label(toolbar_container)); };
    auto button = [this](void (MangaViewer::*slot)(), bool checkable = false) {
        auto *btn = new QPushButton(toolbar_container);
        btn->setCheckable(checkable);
        connect(btn, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        return btn;
    };
    auto combo = [this](int width) { return new FittedComboBox(width, toolbar_container); };

    lbl_drag_handle = make_drag_handle();
    toolbar_layout->addWidget(lbl_drag_handle, 0, Qt::AlignTop);
    btn_toggle_sidebar = fixed_button(QStringLiteral("◀"), 35, 26, toolbar_container);
    connect(btn_toggle_sidebar, &QPushButton::clicked, this, [this] { toggle_sidebar(); });
    add(btn_toggle_sidebar);
    btn_fullscreen = button(&MangaViewer::toggle_theater_mode);
    add(btn_fullscreen);
    btn_direction = button(&MangaViewer::toggle_reading_direction);
    add(btn_direction);
    btn_file_mode = button(&MangaViewer::toggle_file_mode, true);
    add(btn_file_mode);
    add(new QLabel(QStringLiteral("🎨"), toolbar_container));
    combo_theme = combo(80);
    connect(combo_theme, &QComboBox::currentIndexChanged, this, [this](int index) { apply_theme_qss(index); });
    add(combo_theme);
    btn_refresh = button(&MangaViewer::refresh_current_view);
    add(btn_refresh);
    separator();
    btn_capture_all = button(&MangaViewer::capture_entire_view);
    add(btn_capture_all);
    btn_capture_crop = button(&MangaViewer::start_range_capture);
    add(btn_capture_crop);
    btn_open_folder = button(&MangaViewer::open_screenshot_folder_in_finder);
    add(btn_open_folder);
    btn_settings = button(&MangaViewer::open_settings_dialog);
    add(btn_settings);
    separator();
    btn_spread = button(&MangaViewer::toggle_spread_mode, true);
    add(btn_spread);
    btn_shift = button(&MangaViewer::toggle_page_shift, true);
    btn_shift->setEnabled(false);
    add(btn_shift);
    add(new QLabel(QStringLiteral("📐"), toolbar_container));
    combo_view_mode = combo(110);
    // The index only fills update_view's unused first parameter.
    connect(combo_view_mode, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (manga_display)
            manga_display->set_fit_mode(canvas_geometry::fit_mode_for_index(index));
        update_view(index);
    });
    add(combo_view_mode);
    add(new QLabel(QStringLiteral("🔍"), toolbar_container));
    combo_zoom = combo(70);
    connect(combo_zoom, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (manga_display)
            manga_display->set_zoom_factor(canvas_geometry::zoom_factor_for_index(index));
    });
    add(combo_zoom);
    separator();
    btn_slideshow_toggle = button(&MangaViewer::toggle_slideshow, true);
    add(btn_slideshow_toggle);
    combo_slideshow_interval = combo(95);
    connect(combo_slideshow_interval, &QComboBox::currentIndexChanged, this,
            &MangaViewer::on_slideshow_interval_changed);
    add(combo_slideshow_interval);
    btn_slideshow_loop = button(&MangaViewer::toggle_slideshow_loop);
    add(btn_slideshow_loop);
    btn_go_first = fixed_button(QStringLiteral("⏮️"), 35, 26, toolbar_container);
    connect(btn_go_first, &QPushButton::clicked, this, [this] { go_to_first_page(); });
    add(btn_go_first);
    // The room the controls leave on their line goes between them and the right-hand handle.
    toolbar_layout->addWidget(row, 1);
    lbl_drag_handle_tr = make_drag_handle();
    toolbar_layout->addWidget(lbl_drag_handle_tr, 0, Qt::AlignTop);
}

void MangaViewer::build_side_panels()
{
    sidebar_widget = new QWidget;
    auto *sidebar_layout = new QVBoxLayout(sidebar_widget);
    sidebar_layout->setContentsMargins(0, 0, 0, 0);
    left_sidebar_splitter = new QSplitter(Qt::Vertical);
    left_sidebar_splitter->setHandleWidth(8);
    left_sidebar_splitter->setChildrenCollapsible(true);
    sidebar_layout->addWidget(left_sidebar_splitter);

    auto *qa_container = new QWidget;
    auto *qa_layout = new QVBoxLayout(qa_container);
    qa_layout->setContentsMargins(5, 5, 5, 5);
    lbl_qa = new QLabel(qa_container);
    qa_layout->addWidget(lbl_qa);
    auto *qa_h_layout = new QHBoxLayout;
    combo_quick_access = new QComboBox(qa_container);
    combo_quick_access->setEditable(true);
    connect(combo_quick_access, &QComboBox::currentIndexChanged, this, &MangaViewer::on_quick_access_group_selected);
    // The box has two uses: choosing an entry selects a group, and editing its text renames one.
    // editingFinished comes on Enter and also when an edited field loses the focus, so a rename
    // can be completed without a key press.
    connect(combo_quick_access->lineEdit(), &QLineEdit::editingFinished, this,
            &MangaViewer::on_quick_access_group_renamed);
    qa_h_layout->addWidget(combo_quick_access, 1);
    btn_remove_qa_group = fixed_button(QStringLiteral("❌"), 26, 26, qa_container);
    connect(btn_remove_qa_group, &QPushButton::clicked, this, &MangaViewer::remove_current_quick_access_group);
    qa_h_layout->addWidget(btn_remove_qa_group);
    qa_layout->addLayout(qa_h_layout);
    quick_access_list = new QListWidget(qa_container);
    quick_access_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(quick_access_list, &QListWidget::itemClicked, this, &MangaViewer::on_quick_access_clicked);
    connect(quick_access_list, &QWidget::customContextMenuRequested, this, &MangaViewer::show_quick_access_menu);
    qa_layout->addWidget(quick_access_list);

    auto *tree_container = new QWidget;
    auto *tree_layout = new QVBoxLayout(tree_container);
    tree_layout->setContentsMargins(5, 5, 5, 5);
    auto *tree_header = new QHBoxLayout;
    lbl_tree = new QLabel(tree_container);
    tree_header->addWidget(lbl_tree);
    tree_header->addStretch();
    // Each call appends its button to the header, so the order of the calls below is the order on
    // screen.
    auto tree_button = [&](const QString &text, void (MangaViewer::*slot)()) {
        auto *btn = fixed_button(text, 26, 22, tree_container);
        connect(btn, &QPushButton::clicked, this, slot);
        tree_header->addWidget(btn);
        return btn;
    };
    btn_tree_collapse = tree_button(QStringLiteral("🧹"), &MangaViewer::collapse_all_tree);
    btn_tree_collapse->setFont(QFont(QStringLiteral("Segoe UI"), 8));
    btn_tree_parent = tree_button(QStringLiteral("←"), &MangaViewer::navigate_to_parent_tree);
    btn_tree_up = tree_button(QStringLiteral("↑"), &MangaViewer::navigate_up_tree);
    btn_tree_down = tree_button(QStringLiteral("↓"), &MangaViewer::navigate_down_tree);
    btn_tree_enter = tree_button(QStringLiteral("→"), &MangaViewer::navigate_enter_tree);
    tree_layout->addLayout(tree_header);

    dir_model = new QFileSystemModel(this);
    // An empty root path ties the model to no single folder, so the tree starts at the top of the
    // file system.
    dir_model->setRootPath(QString());
    dir_model->setFilter(tree_folder_filter(_app_settings.show_hidden_files));
    // The model reads folders on a thread of its own. Work that needs a folder's entries has to
    // wait for this signal, as they may not be there right after the folder is opened.
    connect(dir_model, &QFileSystemModel::directoryLoaded, this, &MangaViewer::on_directory_loaded);

    tree_view = new FileModeTreeView;
    connect(tree_view, &FileModeTreeView::files_dropped, this, &MangaViewer::_on_files_dropped);
    tree_view->setModel(dir_model);
    // Columns 1 to 3 are the model's size, type and date, so only the name stays. The columns
    // exist only once setModel has been called, which is why this and the header settings come
    // after it.
    for (int column = 1; column <= 3; ++column)
        tree_view->setColumnHidden(column, true);
    tree_view->header()->setStretchLastSection(false);
    // The name column grows with its content and is not stretched to the view, so deep or long
    // names bring up the horizontal scroll bar instead of being cut short.
    tree_view->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_view, &QTreeView::clicked, this, &MangaViewer::on_tree_clicked);
    connect(tree_view, &QWidget::customContextMenuRequested, this, &MangaViewer::show_tree_menu);
    tree_layout->addWidget(tree_view);

    left_sidebar_splitter->addWidget(qa_container);
    left_sidebar_splitter->addWidget(tree_container);
    left_sidebar_splitter->setSizes({150, 500});
}

void MangaViewer::build_middle_list()
{
    middle_container = new QWidget;
    auto *middle_layout = new QVBoxLayout(middle_container);
    middle_layout->setContentsMargins(5, 5, 5, 5);
    auto *sort_bar_layout = new QHBoxLayout;
    lbl_list = new QLabel(middle_container);
    sort_bar_layout->addWidget(lbl_list);
    sort_bar_layout->addStretch();
    combo_sort = new FittedComboBox(85, middle_container);
    connect(combo_sort, &QComboBox::currentIndexChanged, this, &MangaViewer::on_sort_axis_changed);
    sort_bar_layout->addWidget(combo_sort);
    btn_sort_order = new QPushButton(QStringLiteral("🔼"), middle_container);
    btn_sort_order->setFixedWidth(30);
    connect(btn_sort_order, &QPushButton::clicked, this, &MangaViewer::toggle_sort_order);
    sort_bar_layout->addWidget(btn_sort_order);
    middle_layout->addLayout(sort_bar_layout);

    file_list_widget = new FileModeListWidget;
    connect(file_list_widget, &FileModeListWidget::files_dropped, this, &MangaViewer::_on_files_dropped);
    file_list_widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(file_list_widget, &QListWidget::itemClicked, this, &MangaViewer::file_list_item_clicked);
    connect(file_list_widget, &QWidget::customContextMenuRequested, this, &MangaViewer::show_file_list_menu);
    middle_layout->addWidget(file_list_widget);
}

void MangaViewer::build_canvas_stack()
{
    auto *container = new QWidget;
    auto *right_canvas_layout = new QVBoxLayout(container);
    right_canvas_layout->setContentsMargins(0, 0, 0, 0);
    // The order of the addWidget calls fixes the numbers: 0 is the page canvas, 1 the video
    // container. _on_range_capture_ended switches by number, so a page inserted before the video
    // would break it.
    canvas_stacked_widget = new QStackedWidget(this);
    canvas_stacked_widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    manga_display = new MangaCanvasView(this);
    manga_display->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    _connect_canvas();
    // The wheel over the pages turns them; the window sees it before the canvas scrolls.
    manga_display->viewport()->installEventFilter(this);
    canvas_stacked_widget->addWidget(manga_display);

    video_container = new QWidget;
    // The layout stays empty until ensure_video_player adds the video widget to it.
    auto *video_layout = new QVBoxLayout(video_container);
    video_layout->setContentsMargins(0, 0, 0, 0);
    video_layout->setSpacing(0);
    canvas_stacked_widget->addWidget(video_container);
    canvas_stacked_widget->setCurrentIndex(0);

    right_canvas_layout->addWidget(canvas_stacked_widget);
    right_canvas_container = container;
}

QMediaPlayer *MangaViewer::ensure_video_player()
{
    if (video_player)
        return video_player;
    video_player = new QMediaPlayer(this);
    audio_output = new QAudioOutput(this);
    video_player->setAudioOutput(audio_output);
    connect(video_player, &QMediaPlayer::mediaStatusChanged, this, &MangaViewer::_on_video_media_status_changed);
    connect(video_player, &QMediaPlayer::positionChanged, this, &MangaViewer::_on_video_position_changed);
    if (video_volume_slider)
        on_video_volume_changed(video_volume_slider->value());  // the sound plays at the volume shown

    if (video_container) {
        const QWindowList windows_before = QGuiApplication::allWindows();
        video_widget = new QVideoWidget;
        // The first video waits for the widget's own window to be ready (_start_video).
        for (QWindow *window : QGuiApplication::allWindows()) {
            if (windows_before.contains(window) || !window->inherits("QVideoWindow"))
                continue;
            _video_surface_ready = false;
            new VideoSurfaceWatch(window, this, [this] { _on_video_surface_ready(); });
            break;
        }
        // The surface's window sits in a container that takes every drag and lets its window drop
        // it unopened: over the video, drags go on to the window, which opens what is dropped.
        for (QWidget *part : video_widget->findChildren<QWidget *>())
            part->setAcceptDrops(false);
        video_widget->setFocusPolicy(Qt::StrongFocus);
        video_widget->installEventFilter(this);
        video_widget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        video_container->layout()->addWidget(video_widget);
        video_widget->show();  // at once: the layout would show it only later, too late for focus
        video_player->setVideoOutput(video_widget);
    }
    return video_player;
}

// Plays the file, or only remembers it while the surface is not ready. A later request overwrites
// the remembered path, so of several made during the wait just the last is played. The button
// shows the pause sign at once in either case.
void MangaViewer::_start_video(const QString &path)
{
    if (btn_video_play_pause)
        btn_video_play_pause->setText(QStringLiteral("⏸️"));
    if (!_video_surface_ready) {
        _video_waiting_path = path;
        return;
    }
    // Cleared so that a path remembered earlier cannot start over this one.
    _video_waiting_path.clear();
    QMediaPlayer *player = ensure_video_player();
    player->setSource(QUrl::fromLocalFile(path));
    player->play();
}

void MangaViewer::_on_video_surface_ready()
{
    // Set before _start_video is called, which would otherwise find the surface not ready and
    // merely store the path again.
    _video_surface_ready = true;
    // Left empty when the page was turned away from the video meanwhile.
    const QString path = std::exchange(_video_waiting_path, QString());
    if (!path.isEmpty())
        _start_video(path);
}

// page_pressed has two receivers. Direct connections run in the order they were made, so the
// slideshow timer is reset before the whole pages are requested.
void MangaViewer::_connect_canvas()
{
    connect(manga_display, &MangaCanvasView::page_pressed, this, &MangaViewer::reset_slideshow_timer_on_action);
    // Any turn other than next counts as a step back.
    connect(manga_display, &MangaCanvasView::page_turn_requested, this, [this](canvas_geometry::PageTurn turn) {
        if (turn == canvas_geometry::PageTurn::next)
            next_page();
        else
            prev_page();
    });
    connect(manga_display, &MangaCanvasView::range_captured, this,
            [this](const QPixmap &pixmap) { save_screenshot_pixmap(pixmap, QStringLiteral("crop")); });
    connect(manga_display, &MangaCanvasView::range_capture_ended, this, &MangaViewer::_on_range_capture_ended);
    connect(manga_display, &MangaCanvasView::files_dropped, this, &MangaViewer::_on_files_dropped);
    connect(manga_display, &MangaCanvasView::page_fit_changed, this, &MangaViewer::_on_canvas_fit_changed);
    // A press may become the magnifier, which wants the pages on screen whole.
    connect(manga_display, &MangaCanvasView::page_pressed, this, [this] { _page_show.request_whole_pages(); });
}

void MangaViewer::_on_range_capture_ended()
{
    // A capture taken over a video's frame returns to the playing video.
    const PageList &pages = _book.pages();
    // The bounds are tested first because the page list may be empty or the index may lie outside
    // it. Whether the page is a video is judged by its name alone.
    const bool on_video =
        current_index >= 0 && current_index < pages.size() && is_video_name(pages.at(current_index).display_name);
    if (on_video && canvas_stacked_widget)
        canvas_stacked_widget->setCurrentIndex(1);
    // The short delay lets the events that ended the capture finish before the focus is moved.
    QTimer::singleShot(50, this, &MangaViewer::force_restore_focus);
}

// A drop that names no destination goes to the folder shown in the middle list.
void MangaViewer::_on_files_dropped(const QStringList &paths, const QString &destination, bool is_move)
{
    copy_or_move_files(paths, destination.isEmpty() ? current_middle_folder : destination, is_move);
}

void MangaViewer::build_bottom_bar()
{
    slider_container = new QWidget;
    auto *slider_layout = new QVBoxLayout(slider_container);
    slider_layout->setContentsMargins(15, 5, 15, 5);
    slider_layout->setSpacing(4);

    auto *upper_layout = new QHBoxLayout;
    upper_layout->setContentsMargins(0, 0, 0, 0);
    upper_layout->setSpacing(10);
    lbl_page_counter = new QLabel(QStringLiteral("[0 / 0]"), slider_container);
    upper_layout->addWidget(lbl_page_counter);
    lbl_video_time = new QLabel(QStringLiteral("00:00 / 00:00"), slider_container);
    lbl_video_time->setStyleSheet(QStringLiteral("font-family: 'Courier New', monospace; font-weight: bold;"));
    lbl_video_time->hide();
    upper_layout->addWidget(lbl_video_time);

    video_mini_controls = new QWidget(slider_container);
    auto *mini_layout = new QHBoxLayout(video_mini_controls);
    mini_layout->setContentsMargins(0, 0, 0, 0);
    mini_layout->setSpacing(6);
    auto video_button = [&](const QString &text, const QString &tip, void (MangaViewer::*slot)()) {
        auto *btn = fixed_button(text, 30, 26, video_mini_controls);
        if (!tip.isEmpty())
            btn->setToolTip(tip);
        connect(btn, &QPushButton::clicked, this, slot);
        mini_layout->addWidget(btn);
        return btn;
    };
    btn_video_back = video_button(QStringLiteral("⏪"), QStringLiteral("10秒戻す"), &MangaViewer::skip_video_backward);
    btn_video_play_pause =
        video_button(QStringLiteral("⏸️"), QStringLiteral("再生/一時停止"), &MangaViewer::toggle_video_playback);
    btn_video_forward =
        video_button(QStringLiteral("⏩"), QStringLiteral("10秒進める"), &MangaViewer::skip_video_forward);
    btn_video_mute = video_button(QStringLiteral("🔊"), QString(), &MangaViewer::toggle_video_mute);
    video_volume_slider = new QSlider(Qt::Horizontal, video_mini_controls);
    video_volume_slider->setFixedWidth(80);
    // A slider asks to grow by default, which would make the controls' row claim the bar's free
    // room beside the stretch and spread the controls far apart over it.
    video_volume_slider->setSizePolicy(QSizePolicy::Fixed, video_volume_slider->sizePolicy().verticalPolicy());
    video_volume_slider->setRange(0, 100);
    video_volume_slider->setValue(50);
    connect(video_volume_slider, &QSlider::valueChanged, this, &MangaViewer::on_video_volume_changed);
    on_video_volume_changed(video_volume_slider->value());  // the sound starts at the volume shown
    mini_layout->addWidget(video_volume_slider);
    btn_video_record =
        video_button(QStringLiteral("🎬"), QStringLiteral("部分録画"), &MangaViewer::toggle_video_segment_record);
    video_mini_controls->hide();
    upper_layout->addWidget(video_mini_controls);
    upper_layout->addStretch();
    slider_layout->addLayout(upper_layout);

    auto *lower_layout = new QHBoxLayout;
    lower_layout->setContentsMargins(0, 0, 0, 0);
    lower_layout->setSpacing(10);
    lbl_drag_handle_bl = make_drag_handle();
    lower_layout->addWidget(lbl_drag_handle_bl);
    page_slider = new ClickWarpSlider(Qt::Horizontal, this);
    page_slider->setMinimum(0);
    page_slider->setMaximum(0);
    page_slider->setTickPosition(QSlider::TicksBelow);
    page_slider->setTickInterval(5);
    connect(page_slider, &QSlider::valueChanged, this, &MangaViewer::on_slider_value_changed);
    lower_layout->addWidget(page_slider);
    lbl_drag_handle_br = make_drag_handle();
    lower_layout->addWidget(lbl_drag_handle_br);
    slider_layout->addLayout(lower_layout);
}
