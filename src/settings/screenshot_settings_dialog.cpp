/*
 * Builds the settings window from stored values, previews its captions in whichever language is
 * picked, and writes the choices back on saving. The constructor reads the store and hands each
 * choice list to preset_combo, which records in kept_values a stored text that the list lacks.
 * save_settings consults the same map, so a box nobody touched leaves its unusual value in the
 * store. Saving runs in a fixed order: gather and normalise, write and sync, close the dialog,
 * emit settings_saved, then show the outcome over the parent window.
 */
#include "settings/screenshot_settings_dialog.h"

#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/shortcut_rules.h"
#include "core/translations.h"
#include "settings/settings_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Compared as text with the stored size, so each entry must be spelled as the number reads back: a
// stored 12 gives "12" and selects index 2.
const QStringList FONT_SIZES = {"8", "10", "12", "14", "16", "18", "20", "22"};

// The line is a rich-text label; the parent passed in owns it and deletes it.
QLabel *separator(QWidget *parent)
{
    return new QLabel(QStringLiteral("<hr style='border:0; background-color:#444; height:1px;'>"), parent);
}

// The layout starts without a parent, and the addLayout call that receives it takes ownership.
// With stretch, spare width gathers after the widgets; without it, the widgets share the width
// among themselves, as the folder field and its button do.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool stretch = true)
{
    auto *layout = new QHBoxLayout;
    for (QWidget *w : widgets)
        layout->addWidget(w);
    if (stretch)
        layout->addStretch();
    return layout;
}

}  // namespace

ScreenshotSettingsDialog::ScreenshotSettingsDialog(QWidget *parent, QSettings *settings_obj)
    : QDialog(parent), settings(settings_obj)
{
    // Used when no store is handed in, so that the boxes can still be preset. It lives on the
    // stack while the settings member stays null, so store must not be used after the constructor
    // returns, and save_settings then has nothing to write to.
    QSettings fallback(QStringLiteral("Orvandel"), QStringLiteral("Plomwick"));
    QSettings &store = settings ? *settings : fallback;
    const AppSettings stored = AppSettings::read(&store);
    // Supplies what a box starts from when its key is absent from the store.
    const AppSettings defaults;
    // The number and language boxes are preset from the stored text as it stands: a value that is
    // none of their choices ("012", a name outside the five) shows the first choice and is kept.
    auto stored_text = [&store](QLatin1StringView key, const QVariant &def) {
        return store.value(key, def).toString();
    };
    current_lang = stored_text(AppSettings::Key::app_language, language_name(defaults.app_language));
    resize(540, 800);

    auto *layout = new QVBoxLayout(this);
    lbl_lang = new QLabel(this);
    combo_lang = preset_combo(LANGUAGES(), current_lang);
    btn_save = new QPushButton(this);
    btn_close = new QPushButton(this);
    // row has already added its stretch, so the two buttons appended next end up at the right
    // edge.
    auto *top = row({lbl_lang, combo_lang});
    top->addWidget(btn_save);
    top->addWidget(btn_close);
    layout->addLayout(top);
    layout->addWidget(separator(this));

    // Label and box come in as references to pointers, so each call fills the member fields
    // themselves. save_settings and update_dialog_texts later reach the widgets through those
    // members.
    auto font_row = [&](QLabel *&label, QComboBox *&box, QLatin1StringView key, int def) {
        label = new QLabel(this);
        box = preset_combo(FONT_SIZES, stored_text(key, def));
        layout->addLayout(row({label, box}));
    };
    font_row(lbl_font_sys, combo_font_sys, AppSettings::Key::font_size_sys, defaults.font_size_sys);
    font_row(lbl_font_btn, combo_font_btn, AppSettings::Key::font_size_btn, defaults.font_size_btn);
    font_row(lbl_font_tree, combo_font_tree, AppSettings::Key::font_size_tree, defaults.font_size_tree);
    layout->addWidget(separator(this));

    lbl_preload_count = new QLabel(this);
    combo_preload = preset_combo({"2", "5", "8", "10", "12", "15"},
                                 stored_text(AppSettings::Key::preload_page_count, defaults.preload_page_count));
    layout->addLayout(row({lbl_preload_count, combo_preload}));
    lbl_solid_mem = new QLabel(this);
    combo_solid_mem = preset_combo({"100", "250", "500", "1000", "2000", "4000"},
                                   stored_text(AppSettings::Key::solid_mem_limit, defaults.solid_mem_limit));
    layout->addLayout(row({lbl_solid_mem, combo_solid_mem}));
    chk_keep_current = new QCheckBox(this);
    chk_keep_current->setChecked(stored.keep_page_until_loaded);
    layout->addWidget(chk_keep_current);
    chk_show_hidden = new QCheckBox(this);
    chk_show_hidden->setChecked(stored.show_hidden_files);
    layout->addWidget(chk_show_hidden);
    lbl_max_size = new QLabel(this);
    // The unlimited choice comes first, so it is also what the box shows for a stored size outside
    // the list. The value is handled as text here and on saving, unlike the page count and the
    // memory limit.
    combo_max_size =
        preset_combo({UNLIMITED_IMAGE_DIMENSION, "2048", "3072", "4096", "6144"}, stored.max_image_dimension);
    layout->addLayout(row({lbl_max_size, combo_max_size}));
    layout->addWidget(separator(this));

    lbl_save_path = new QLabel(this);
    layout->addWidget(lbl_save_path);
    path_edit = new QLineEdit(stored.screenshot_path, this);
    btn_browse = new QPushButton(this);
    layout->addLayout(row({path_edit, btn_browse}, false));
    lbl_format = new QLabel(this);
    combo_format = preset_combo({"PNG", "JPG", "WEBP"}, stored.screenshot_format);
    layout->addLayout(row({lbl_format, combo_format}));
    layout->addWidget(separator(this));

    lbl_shortcut = new QLabel(this);
    layout->addWidget(lbl_shortcut);
    lbl_full_shot = new QLabel(this);
    key_edit_full = new QKeySequenceEdit(QKeySequence(stored.key_shortcut_full), this);
    lbl_crop_shot = new QLabel(this);
    key_edit_crop = new QKeySequenceEdit(QKeySequence(stored.key_shortcut_crop), this);
    auto *columns = new QHBoxLayout;
    // The first pair spells out its type because nested braces alone give the loop nothing to
    // deduce from. Each pass stacks a label over its editor, and the two columns stand side by
    // side.
    for (auto [label, edit] :
         {std::pair<QLabel *, QKeySequenceEdit *>{lbl_full_shot, key_edit_full}, {lbl_crop_shot, key_edit_crop}}) {
        auto *column = new QVBoxLayout;
        column->addWidget(label);
        column->addWidget(edit);
        columns->addLayout(column);
    }
    layout->addLayout(columns);
    // Takes up leftover height, so the rows stay packed at the top.
    layout->addStretch(1);

    // Connected after the presets, so that presetting the language starts no preview.
    connect(combo_lang, &QComboBox::currentTextChanged, this, &ScreenshotSettingsDialog::on_language_preview_changed);
    connect(btn_save, &QPushButton::clicked, this, &ScreenshotSettingsDialog::save_settings);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_browse, &QPushButton::clicked, this, &ScreenshotSettingsDialog::browse_folder);
    // Runs last because it sets text on the labels, buttons and check boxes, whose pointers are
    // null until they are created above.
    update_dialog_texts(current_lang);
}

// The match is exact and made on text. With the font sizes, "12" selects index 2 and nothing is
// kept; "012" matches nothing, so the box shows "8" while kept_values holds "012".
QComboBox *ScreenshotSettingsDialog::preset_combo(const QStringList &items, const QString &stored)
{
    auto *box = new QComboBox(this);
    box->addItems(items);
    const int match = int(items.indexOf(stored));
    box->setCurrentIndex(match >= 0 ? match : 0);
    if (match < 0) {
        // The box can only show its first choice; until the user picks one, saving keeps the
        // stored value instead of replacing it with what the box shows.
        kept_values.insert(box, stored);
        // Two signals are needed: currentIndexChanged misses a pick of the choice already shown,
        // which activated reports, while activated stays silent when code changes the index. Both
        // are connected after the index is set, so presetting does not count as a pick. Both may
        // fire for one pick, since removing an absent key does nothing.
        auto picked = [this, box] { kept_values.remove(box); };
        connect(box, &QComboBox::currentIndexChanged, this, picked);
        connect(box, &QComboBox::activated, this, picked);
    }
    return box;
}

// The displayed text is the fallback for a box without an entry. A box showing "8" over a kept
// "012" yields "012"; once a choice is picked the entry is gone and the displayed text counts.
QString ScreenshotSettingsDialog::chosen_text(const QComboBox *box) const
{
    return kept_values.value(box, box->currentText());
}

// The store and current_lang stay as they are during a preview; save_settings takes the language
// from the box.
void ScreenshotSettingsDialog::on_language_preview_changed(const QString &lang)
{
    update_dialog_texts(lang);
    Q_EMIT language_previewed(lang);
}

void ScreenshotSettingsDialog::update_dialog_texts(const QString &lang)
{
    // The leading :: picks the free function that takes a language; a plain tr would find the
    // member that QObject gives every dialog.
    auto text = [&lang](const char *key) { return ::tr(lang, QString::fromLatin1(key)); };
    setWindowTitle(text("dlg_title"));
    lbl_lang->setText(text("lang_label"));
    lbl_font_sys->setText(text("lbl_font_sys"));
    lbl_font_btn->setText(text("lbl_font_btn"));
    lbl_font_tree->setText(text("lbl_font_tree"));
    lbl_preload_count->setText(dialog_own_text(DialogText::preload_count, lang));
    lbl_solid_mem->setText(dialog_own_text(DialogText::solid_memory, lang));
    chk_keep_current->setText(dialog_own_text(DialogText::keep_current, lang));
    chk_show_hidden->setText(dialog_own_text(DialogText::show_hidden, lang));
    lbl_max_size->setText(dialog_own_text(DialogText::max_size, lang));
    lbl_save_path->setText(text("save_path_label"));
    btn_browse->setText(text("btn_browse"));
    lbl_format->setText(text("format_label"));
    lbl_shortcut->setText(text("shortcut_label"));
    lbl_full_shot->setText(text("full_shot_label"));
    lbl_crop_shot->setText(text("crop_shot_label"));
    btn_save->setText(text("btn_save"));
    btn_close->setText(text("btn_close"));
}

void ScreenshotSettingsDialog::browse_folder()
{
    const QString current = path_edit->text();
    // An empty path or one that no longer exists is no place to open the chooser, so it starts at
    // CURRENT_DIR() instead.
    const QString start = QFileInfo::exists(current) ? current : CURRENT_DIR();
    // The title uses the language shown in the box, so it follows a preview not yet saved.
    // Cancelling returns an empty string, and the field then stays unchanged.
    const QString chosen = QFileDialog::getExistingDirectory(
        this, ::tr(combo_lang->currentText(), QStringLiteral("btn_browse")), start, QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty())
        path_edit->setText(QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()));
}

namespace {

// Shown instead of the confirmation when the settings file could not be written.
void warn_settings_not_written(QWidget *parent, const QString &lang, const QString &file)
{
    // Two versions exist: Japanese, and English for every other language.
    const bool ja = text_language(lang) == Language::japanese;
    const QString title =
        ja ? QStringLiteral("⚠️ 設定を保存できません") : QStringLiteral("⚠️ Settings Not Saved");
    const QString text =
        ja ? QStringLiteral("設定ファイルに書き込めませんでした。変更はこのウィンドウを閉じるまで有効ですが、"
                            "次回の起動時には元に戻ります。\n\n設定ファイル：\n")
                 + file
           : QStringLiteral("The settings file could not be written. The changes apply until the program "
                            "closes, but the next start will not have them.\n\nSettings file:\n")
                 + file;
    QMessageBox::warning(parent, title, text);
}

}  // namespace

void ScreenshotSettingsDialog::save_settings()
{
    // PortableText does not depend on the platform or the interface language, so the stored text
    // reads the same everywhere. normalised_capture_text then puts Ctrl in place of Meta and the
    // default in place of an empty field: Meta+Shift+K becomes Ctrl+Shift+K.
    const QString full_seq = normalised_capture_text(key_edit_full->keySequence().toString(QKeySequence::PortableText),
                                                     DEFAULT_FULL_SHORTCUT);
    const QString crop_seq = normalised_capture_text(key_edit_crop->keySequence().toString(QKeySequence::PortableText),
                                                     DEFAULT_CROP_SHORTCUT);
    // Blanks alone trim to nothing, and an empty path is skipped below, so the stored folder
    // survives a cleared field.
    const QString target_path = path_edit->text().trimmed();
    // A kept name outside the five would blank every caption: the window reads it as at start-up.
    const QString selected_lang = readable_language(chosen_text(combo_lang));
    // Can turn false only inside the branch that has a store, so the warning at the end may use
    // settings without a null check.
    bool written = true;
    if (settings) {
        QSettings &s = *settings;
        // A stored value that none of a box's choices shows stays as it was until the user picks.
        auto write_choice = [this, &s](QLatin1StringView key, const QComboBox *box, bool as_integer) {
            if (kept_values.contains(box))
                return;
            // Number boxes are stored as integers and the others as text: "12" becomes 12, "JPG"
            // stays as it is. The boxes written as integers list digits only, so toInt cannot fail
            // here.
            const QString text = box->currentText();
            s.setValue(key, as_integer ? QVariant(text.toInt()) : QVariant(text));
        };
        if (!target_path.isEmpty())
            s.setValue(AppSettings::Key::screenshot_path, target_path);
        write_choice(AppSettings::Key::screenshot_format, combo_format, false);
        s.setValue(AppSettings::Key::key_shortcut_full, full_seq);
        s.setValue(AppSettings::Key::key_shortcut_crop, crop_seq);
        write_choice(AppSettings::Key::preload_page_count, combo_preload, true);
        write_choice(AppSettings::Key::solid_mem_limit, combo_solid_mem, true);
        s.setValue(AppSettings::Key::keep_page_until_loaded, chk_keep_current->isChecked());
        write_choice(AppSettings::Key::max_image_dimension, combo_max_size, false);
        write_choice(AppSettings::Key::font_size_sys, combo_font_sys, true);
        write_choice(AppSettings::Key::font_size_btn, combo_font_btn, true);
        write_choice(AppSettings::Key::font_size_tree, combo_font_tree, true);
        s.setValue(AppSettings::Key::show_hidden_files, chk_show_hidden->isChecked());
        write_choice(AppSettings::Key::app_language, combo_lang, false);
        // The confirmation promises the settings are kept: make sure they reached the file. A
        // format error met while reading the file stays in the status although the write
        // succeeds, so only a failed write counts here.
        s.sync();
        written = s.status() != QSettings::AccessError;
    }
    // Comes before the signal, so a handler of settings_saved finds the dialog already accepted
    // and the write already attempted.
    accept();
    Q_EMIT settings_saved({selected_lang, full_seq, crop_seq});
    // The message is shown over the parent because this dialog is hidden by now. The signal has
    // gone out whether or not there is a parent.
    QWidget *window = parentWidget();
    if (!window)
        return;
    if (written) {
        QMessageBox box(window);
        box.setWindowTitle(QStringLiteral("💾 Done"));
        box.setText(::tr(selected_lang, QStringLiteral("save_success")));
        box.setStandardButtons(QMessageBox::Ok);
        // exec runs its own event loop, in which this timer can fire. The box is the timer's
        // context object, so if the user answers first, destroying the box cancels the pending
        // call.
        QTimer::singleShot(confirmation_ms, &box, &QMessageBox::accept);
        box.exec();
    } else {
        warn_settings_not_written(window, selected_lang, settings->fileName());
    }
}
