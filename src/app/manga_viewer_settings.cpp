// The settings dialog, languages and colour themes of the window.
#include "app/manga_viewer.h"

#include "containers/text_pages.h"
#include "core/app_settings.h"
#include "core/translations.h"
#include "display/manga_canvas_view.h"
#include "settings/screenshot_settings_dialog.h"
#include "settings/theme_style.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>

namespace {

// Refills a combo box from a list key, keeping its position; an empty list leaves it untouched.
void refill_combo(QComboBox *box, const QStringList &items)
{
    if (!box || items.isEmpty())
        return;
    // A combo box without a selection reports -1, which is raised to 0 so that the refilled box
    // starts on its first row.
    const int position = std::max(0, box->currentIndex());
    // clear() and addItems() change the current index. Unblocked, those signals would make a mere
    // relabelling look like a choice by the user.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(items);
    // When the new list is too short for the old position, the selection stays where addItems()
    // left it.
    if (position < box->count())
        box->setCurrentIndex(position);
}

// A null button is skipped, so apply_language_to_ui() can run while some widgets do not exist.
void set_text(QAbstractButton *button, const QString &text)
{
    if (button)
        button->setText(text);
}

void set_text(QLabel *label, const QString &text)
{
    if (label)
        label->setText(text);
}

}  // namespace

void MangaViewer::open_settings_dialog()
{
    // The dialog lives on the stack while exec() runs, and its connection ends with it. Saved
    // values arrive through the signal; the result of exec() decides only whether focus is
    // restored.
    ScreenshotSettingsDialog dialog(this, settings);
    connect(&dialog, &ScreenshotSettingsDialog::settings_saved, this, &MangaViewer::apply_saved_settings);
    // After the confirmation, which the save shows before the dialog's loop returns.
    if (dialog.exec() == QDialog::Accepted)
        QTimer::singleShot(50, this, &MangaViewer::force_restore_focus);
}

void MangaViewer::apply_saved_settings(const SavedSettings &saved)
{
    reread_settings();
    // Set before apply_language_to_ui(), which reads current_lang instead of taking a parameter.
    current_lang = saved.language;
    bind_shortcuts(saved.full_shortcut, saved.crop_shortcut);
    apply_language_to_ui();
    apply_theme_qss();
    refresh_cache_limit_config();
    apply_tree_filter_config();
}

// Relabels the window only; shortcuts, theme and cache limit stay as they are, unlike in
// apply_saved_settings().
void MangaViewer::set_language(const QString &lang)
{
    current_lang = lang;
    apply_language_to_ui();
}

void MangaViewer::apply_language_to_ui()
{
    const QString &lang = current_lang;
    // The leading :: is needed: inside this class a plain tr would find the static member
    // inherited from QObject.
    auto text = [&lang](const char *key) { return ::tr(lang, QString::fromLatin1(key)); };
    refill_combo(combo_theme, tr_list(lang, QStringLiteral("themes")));
    refill_combo(combo_view_mode, tr_list(lang, QStringLiteral("views")));
    refill_combo(combo_zoom, tr_list(lang, QStringLiteral("zooms")));
    refill_combo(combo_sort, tr_list(lang, QStringLiteral("sorts")));
    refill_combo(combo_slideshow_interval, tr_list(lang, QStringLiteral("intervals")));

    set_text(btn_fullscreen, text("btn_fullscreen"));
    // Buttons with two states take their label from the present state, so a language change during
    // file mode or right-to-left reading keeps the matching text.
    set_text(btn_direction, text(is_right_to_left ? "btn_direction_r" : "btn_direction_l"));
    set_text(btn_file_mode, text(is_file_mode ? "btn_file_mode_on" : "btn_file_mode_off"));
    set_text(btn_refresh, text("btn_refresh"));
    set_text(btn_capture_all, text("btn_capture_all"));
    set_text(btn_capture_crop, text("btn_capture_crop"));
    set_text(btn_open_folder, text("btn_open_folder"));
    set_text(btn_settings, text("btn_settings"));
    set_text(btn_spread, text(_page_show.spread_mode() ? "btn_spread_on" : "btn_spread_off"));
    set_text(btn_shift, text("btn_shift"));
    // Whether the slideshow runs is read from the button's own checked state; without a button it
    // counts as stopped.
    const bool playing = btn_slideshow_toggle && btn_slideshow_toggle->isChecked();
    set_text(btn_slideshow_toggle, text(playing ? "btn_slideshow_stop" : "btn_slideshow_play"));
    set_text(btn_slideshow_loop, text(is_slideshow_loop ? "btn_slideshow_loop" : "btn_slideshow_single"));
    set_text(lbl_qa, text("qa_title"));
    set_text(lbl_tree, text("tree_title"));
    set_text(lbl_list, text("list_title"));
}

namespace {

QString window_style_sheet(int theme, const AppSettings &stored, bool right_to_left)
{
    const ThemeFonts fonts{stored.font_size_sys, stored.font_size_btn, stored.font_size_tree};
    return theme_style_sheet(theme, fonts, right_to_left) + inverted_slider_rules(theme, right_to_left)
           + theme_menu_rules(theme);
}

}  // namespace

void MangaViewer::apply_theme_qss(int index)
{
    Q_UNUSED(index);
    const int theme = combo_theme ? combo_theme->currentIndex() : 0;
    const QString sheet = window_style_sheet(theme, _app_settings, is_right_to_left);
    setStyleSheet(sheet);
    if (manga_display)
        manga_display->setBackgroundBrush(theme_canvas_colour(theme));
    _remake_text_pages();
}

TextPageStyle MangaViewer::_text_page_style() const
{
    TextPageStyle style;
    if (combo_theme)
        style.theme_index = combo_theme->currentIndex();
    // Text pages are drawn 3 points above the window's text.
    style.font_points = _app_settings.font_size_sys + 3;
    return style;
}

void MangaViewer::_remake_text_pages()
{
    const TextPageStyle style = _text_page_style();
    if (style == _text_pages_style)
        return;
    _text_pages_style = style;
    const QList<int> drawn = text_page_indexes(_book.pages());
    if (drawn.isEmpty())
        return;
    _page_show.drop_pages(drawn);
    const VisiblePages &shown = _page_show.shown_pages();
    if (drawn.contains(shown.left) || drawn.contains(shown.right))
        update_view(-1, true);
}
