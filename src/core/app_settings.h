#pragma once

#include "core/app_constants.h"
#include "core/language.h"

#include <QLatin1StringView>
#include <QString>
#include <QVariant>

#include <optional>

class QSettings;

// The text of the maximum image size that sets no limit; stored and shown as it stands.
inline const QString UNLIMITED_IMAGE_DIMENSION = QStringLiteral("無制限 / Unlimited");

// Every setting the program keeps, with its default: each key's name and default are written
// here once. read() takes them from the store in one pass; whoever writes a key writes it under
// its name here, in the form its comment gives, so a stored file keeps its form.
//
// A number is stored as an integer and reads as its default when the stored value is no whole
// number; a switch is stored as a boolean and read through the store's own conversion, which
// also takes the texts "true" and "false"; a choice is stored as the chosen item's text.
struct AppSettings {
    // The keys as the settings file names them.
    struct Key {
        static constexpr QLatin1StringView app_language{"app_language"};
        static constexpr QLatin1StringView font_size_sys{"font_size_sys"};
        static constexpr QLatin1StringView font_size_btn{"font_size_btn"};
        static constexpr QLatin1StringView font_size_tree{"font_size_tree"};
        static constexpr QLatin1StringView preload_page_count{"preload_page_count"};
        static constexpr QLatin1StringView solid_mem_limit{"solid_mem_limit"};
        static constexpr QLatin1StringView keep_page_until_loaded{"keep_page_until_loaded"};
        static constexpr QLatin1StringView show_hidden_files{"show_hidden_files"};
        static constexpr QLatin1StringView max_image_dimension{"max_image_dimension"};
        static constexpr QLatin1StringView screenshot_path{"screenshot_path"};
        static constexpr QLatin1StringView screenshot_format{"screenshot_format"};
        static constexpr QLatin1StringView key_shortcut_full{"key_shortcut_full"};
        static constexpr QLatin1StringView key_shortcut_crop{"key_shortcut_crop"};
        static constexpr QLatin1StringView is_right_to_left{"is_right_to_left"};
        static constexpr QLatin1StringView app_theme_idx{"app_theme_idx"};
        static constexpr QLatin1StringView last_path{"last_path"};
        // Written at close for the page of the last book; nothing reads it back.
        static constexpr QLatin1StringView last_index{"last_index"};
        static constexpr QLatin1StringView key_repeat_speed_percent{"key_repeat_speed_percent"};
        static constexpr QLatin1StringView book_page_history_json{"book_page_history_json"};
        static constexpr QLatin1StringView combo_favorites_groups_json{"combo_favorites_groups_json"};
        static constexpr QLatin1StringView last_quick_access_group{"last_quick_access_group"};
    };

    // The defaults that the single reads below share with the fields.
    static constexpr int default_preload_page_count = 10;
    static constexpr bool default_keep_page_until_loaded = true;

    // Edited in the settings dialog.
    // Stored as its name; a text that names none of the five reads as the first.
    Language app_language = Language::japanese;
    int font_size_sys = 10;  // points
    int font_size_btn = 10;
    int font_size_tree = 10;
    int preload_page_count = default_preload_page_count;
    int solid_mem_limit = 1000;  // megabytes
    bool keep_page_until_loaded = default_keep_page_until_loaded;
    bool show_hidden_files = false;
    // UNLIMITED_IMAGE_DIMENSION or a side in pixels, as text.
    QString max_image_dimension = UNLIMITED_IMAGE_DIMENSION;
    // As stored: not trimmed, and an empty text stays empty.
    QString screenshot_path = default_screenshot_folder();
    QString screenshot_format = QStringLiteral("PNG");
    // Key sequences in the toolkit's portable text form, as stored (repaired only where bound).
    QString key_shortcut_full = DEFAULT_FULL_SHORTCUT;
    QString key_shortcut_crop = DEFAULT_CROP_SHORTCUT;

    // The last state, written at close and read at start.
    bool is_right_to_left = true;
    int app_theme_idx = 0;
    QString last_path;

    // Never written by the program. Nothing when the stored value is no whole number: a held
    // key then never speeds up.
    std::optional<int> key_repeat_speed_percent = 80;

    // JSON texts on one line (core/ordered_json.h), kept as the store hands them back.
    QVariant book_page_history_json = QStringLiteral("{}");
    QVariant combo_favorites_groups_json = QStringLiteral("{}");
    QString last_quick_access_group;

    // `CURRENT_DIR` joined with "screenshot".
    static QString default_screenshot_folder();

    // The settings `store` holds, each absent or unreadable one at its default; every default
    // when there is no store.
    static AppSettings read(const QSettings *store);

    // The settings that every page turn asks for, each read as read() reads it, without the
    // twenty others.
    static bool read_keep_page_until_loaded(const QSettings *store);
    static int read_preload_page_count(const QSettings *store);
    static QString read_max_image_dimension(const QSettings *store);
};
