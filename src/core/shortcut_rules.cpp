/*
 * Text rules that keep the two capture shortcuts usable, all by substring match without parsing a
 * key sequence. One test finds unusable stored texts; start-up repairs them in place, while
 * usable_capture_text leaves the stored text alone and answers with the default. The bindable
 * functions apply a separate test for reserved keys.
 */
#include "core/shortcut_rules.h"

#include "core/app_constants.h"
#include "core/app_settings.h"

#include <QSettings>

namespace {

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// Changes the field and the store together, so that the value in use and the one read next time
// agree.
void repair(QString &text, QLatin1StringView key, const QString &default_text, QSettings &settings)
{
    if (!capture_text_needs_repair(text))
        return;
    text = default_text;
    settings.setValue(key, default_text);
}

}  // namespace

bool capture_text_needs_repair(const QString &text)
{
    return blank(text) || text.contains(QLatin1String("Meta+"));
}

void repair_stored_capture_shortcuts(AppSettings &stored, QSettings &settings)
{
    repair(stored.key_shortcut_full, AppSettings::Key::key_shortcut_full, DEFAULT_FULL_SHORTCUT, settings);
    repair(stored.key_shortcut_crop, AppSettings::Key::key_shortcut_crop, DEFAULT_CROP_SHORTCUT, settings);
}

QString usable_capture_text(const QString &stored, const QString &default_text)
{
    return capture_text_needs_repair(stored) ? default_text : stored;
}

QString bindable_full_capture_text(const QString &text)
{
    // "Ctrl+Q" is caught, but "Ctrl+Shift+Q" does not contain that text and stays.
    if (blank(text) || text.contains(QLatin1String("Meta+Q")) || text.contains(QLatin1String("Ctrl+Q")))
        return DEFAULT_FULL_SHORTCUT;
    return text;
}

QString bindable_crop_capture_text(const QString &text)
{
    if (blank(text) || text.contains(QLatin1String("Meta+W")) || text.contains(QLatin1String("Ctrl+W")))
        return DEFAULT_CROP_SHORTCUT;
    return text;
}

QString normalised_capture_text(const QString &text, const QString &default_text)
{
    QString normalised = text;
    normalised.replace(QLatin1String("Meta+"), QLatin1String("Ctrl+"));
    return normalised.isEmpty() ? default_text : normalised;
}
