#include "core/shortcut_rules.h"

#include "core/app_constants.h"
#include "core/app_settings.h"

#include <QSettings>

namespace {

const QString KEY_FULL = AppSettings::Key::key_shortcut_full;
const QString KEY_CROP = AppSettings::Key::key_shortcut_crop;

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

QString stored_text(QSettings &settings, const QString &key, const QString &default_text)
{
    return settings.value(key, default_text).toString();
}

} // namespace

bool capture_text_needs_repair(const QString &text)
{
    return blank(text) || text.contains(QLatin1String("Meta+"));
}

void repair_stored_capture_shortcuts(QSettings &settings)
{
    if (capture_text_needs_repair(stored_text(settings, KEY_FULL, DEFAULT_FULL_SHORTCUT)))
        settings.setValue(KEY_FULL, DEFAULT_FULL_SHORTCUT);
    if (capture_text_needs_repair(stored_text(settings, KEY_CROP, DEFAULT_CROP_SHORTCUT)))
        settings.setValue(KEY_CROP, DEFAULT_CROP_SHORTCUT);
}

QString read_capture_shortcut(QSettings &settings, const QString &key, const QString &default_text)
{
    const QString text = stored_text(settings, key, default_text);
    return capture_text_needs_repair(text) ? default_text : text;
}

QString bindable_full_capture_text(const QString &text)
{
    if (blank(text) || text.contains(QLatin1String("Meta+Q")) ||
        text.contains(QLatin1String("Ctrl+Q")))
        return DEFAULT_FULL_SHORTCUT;
    return text;
}

QString bindable_crop_capture_text(const QString &text)
{
    if (blank(text) || text.contains(QLatin1String("Meta+W")) ||
        text.contains(QLatin1String("Ctrl+W")))
        return DEFAULT_CROP_SHORTCUT;
    return text;
}

QString normalised_capture_text(const QString &text, const QString &default_text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("Meta+"), QLatin1String("Ctrl+"));
    return normalised.isEmpty() ? default_text : normalised;
}
