#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

class QCheckBox;
class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

// What the window takes over at once from a save; the rest it reads from the store.
struct SavedSettings {
    QString language;
    QString full_shortcut;
    QString crop_shortcut;
};

// The settings dialog: built afresh for every opening from what the store holds, it writes
// nothing until saved; its texts preview the language chosen in it. A save is confirmed over the
// dialog's parent; without one it goes unconfirmed.
class ScreenshotSettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScreenshotSettingsDialog(QWidget *parent = nullptr, QSettings *settings_obj = nullptr);

    void on_language_preview_changed(const QString &lang);
    void update_dialog_texts(const QString &lang);
    void browse_folder();
    void save_settings();

    QSettings *settings = nullptr;
    QString current_lang;

    QLabel *lbl_lang = nullptr;
    QComboBox *combo_lang = nullptr;
    QPushButton *btn_save = nullptr;
    QPushButton *btn_close = nullptr;
    QLabel *lbl_font_sys = nullptr;
    QComboBox *combo_font_sys = nullptr;
    QLabel *lbl_font_btn = nullptr;
    QComboBox *combo_font_btn = nullptr;
    QLabel *lbl_font_tree = nullptr;
    QComboBox *combo_font_tree = nullptr;
    QLabel *lbl_preload_count = nullptr;
    QComboBox *combo_preload = nullptr;
    QLabel *lbl_solid_mem = nullptr;
    QComboBox *combo_solid_mem = nullptr;
    QCheckBox *chk_keep_current = nullptr;
    QCheckBox *chk_show_hidden = nullptr;
    QLabel *lbl_max_size = nullptr;
    QComboBox *combo_max_size = nullptr;
    QLabel *lbl_save_path = nullptr;
    QLineEdit *path_edit = nullptr;
    QPushButton *btn_browse = nullptr;
    QLabel *lbl_format = nullptr;
    QComboBox *combo_format = nullptr;
    QLabel *lbl_shortcut = nullptr;
    QLabel *lbl_full_shot = nullptr;
    QKeySequenceEdit *key_edit_full = nullptr;
    QLabel *lbl_crop_shot = nullptr;
    QKeySequenceEdit *key_edit_crop = nullptr;

    // Tests answer the confirmation box; unset, it closes itself after 2000 ms.
    int confirmation_ms = 2000;

Q_SIGNALS:
    // The language chosen in the dialog, shown by its own texts only.
    void language_previewed(const QString &lang);
    // Written to the store (or tried: the store may have failed to write them); emitted before
    // the confirmation.
    void settings_saved(const SavedSettings &saved);

private:
    QComboBox *preset_combo(const QStringList &items, const QString &stored);
    // What saving writes for a box: its current text, or the kept stored value.
    QString chosen_text(const QComboBox *box) const;

    // Boxes preset from a stored value none of their choices shows, with that value, until the
    // user picks a choice.
    QHash<const QComboBox *, QString> kept_values;
};
