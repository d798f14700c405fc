/*
 * Fills a settings record from a QSettings store, key by key, with each field's initial value as
 * its fallback. Small typed helpers turn the stored variant into an int, a bool or a text. The
 * settings that can also be read singly go through the same static functions inside read(), so
 * both ways give the same answer. A null store yields the defaults throughout.
 */
#include "core/app_settings.h"

#include <QDir>
#include <QSettings>

namespace {

int whole_number(const QSettings &store, QLatin1StringView key, int fallback)
{
    bool ok = false;
    const int n = store.value(key, fallback).toInt(&ok);
    // A failed toInt returns 0, so the flag has to decide: a stored "abc" gives the fallback, a
    // stored "0" gives 0.
    return ok ? n : fallback;
}

bool switch_value(const QSettings &store, QLatin1StringView key, bool fallback)
{
    // The fallback serves an absent key only. A stored text is false when it is empty, "0" or
    // "false", and true otherwise, so "no" reads as true.
    return store.value(key, fallback).toBool();
}

QString text_value(const QSettings &store, QLatin1StringView key, const QString &fallback)
{
    return store.value(key, fallback).toString();
}

}  // namespace

QString AppSettings::default_screenshot_folder()
{
    // Before the application object exists CURRENT_DIR() is empty and this becomes a path relative
    // to the working directory. The folder is not created here.
    return QDir(CURRENT_DIR()).filePath(QStringLiteral("screenshot"));
}

AppSettings AppSettings::read(const QSettings *store)
{
    AppSettings s;
    if (!store)
        return s;
    const QSettings &in = *store;
    // An absent key arrives as an empty text, which names no language, so the default stays.
    s.app_language = language_from_name(in.value(Key::app_language).toString()).value_or(s.app_language);
    s.font_size_sys = whole_number(in, Key::font_size_sys, s.font_size_sys);
    s.font_size_btn = whole_number(in, Key::font_size_btn, s.font_size_btn);
    s.font_size_tree = whole_number(in, Key::font_size_tree, s.font_size_tree);
    s.preload_page_count = read_preload_page_count(store);
    s.solid_mem_limit = whole_number(in, Key::solid_mem_limit, s.solid_mem_limit);
    s.keep_page_until_loaded = read_keep_page_until_loaded(store);
    s.show_hidden_files = switch_value(in, Key::show_hidden_files, s.show_hidden_files);
    s.max_image_dimension = read_max_image_dimension(store);
    s.screenshot_path = text_value(in, Key::screenshot_path, s.screenshot_path);
    s.screenshot_format = text_value(in, Key::screenshot_format, s.screenshot_format);
    s.key_shortcut_full = text_value(in, Key::key_shortcut_full, s.key_shortcut_full);
    s.key_shortcut_crop = text_value(in, Key::key_shortcut_crop, s.key_shortcut_crop);
    s.is_right_to_left = switch_value(in, Key::is_right_to_left, s.is_right_to_left);
    s.app_theme_idx = whole_number(in, Key::app_theme_idx, s.app_theme_idx);
    s.last_path = text_value(in, Key::last_path, s.last_path);
    // An absent key gives 80, but a stored value that does not convert gives nullopt rather than
    // the default. The dereference relies on the field still holding its initial 80.
    bool readable = false;
    const int percent = in.value(Key::key_repeat_speed_percent, *s.key_repeat_speed_percent).toInt(&readable);
    s.key_repeat_speed_percent = readable ? std::optional(percent) : std::nullopt;
    // Left as a variant, because ordered_json_object_from_setting accepts a map as well as a text.
    s.book_page_history_json = in.value(Key::book_page_history_json, s.book_page_history_json);
    s.combo_favorites_groups_json = in.value(Key::combo_favorites_groups_json, s.combo_favorites_groups_json);
    s.last_quick_access_group = text_value(in, Key::last_quick_access_group, s.last_quick_access_group);
    return s;
}

bool AppSettings::read_keep_page_until_loaded(const QSettings *store)
{
    const bool fallback = default_keep_page_until_loaded;
    return store ? switch_value(*store, Key::keep_page_until_loaded, fallback) : fallback;
}

int AppSettings::read_preload_page_count(const QSettings *store)
{
    const int fallback = default_preload_page_count;
    return store ? whole_number(*store, Key::preload_page_count, fallback) : fallback;
}

QString AppSettings::read_max_image_dimension(const QSettings *store)
{
    return store ? text_value(*store, Key::max_image_dimension, UNLIMITED_IMAGE_DIMENSION) : UNLIMITED_IMAGE_DIMENSION;
}
