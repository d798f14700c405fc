#pragma once

#include <QString>

class QSettings;
struct AppSettings;

// Rules for the two capture-shortcut texts. Linux names the Super key "Meta", so the capture keys
// are kept off it at start-up, and off the quit ("Ctrl+Q") and close ("Ctrl+W") keys when bound.

// A stored text that start-up replaces by its default: empty, blank, or containing "Meta+".
bool capture_text_needs_repair(const QString &text);

// Writes the default over each capture text of `stored` that needs repair, in `stored` and in
// the store; usable texts, the defaults included, are left as stored.
void repair_stored_capture_shortcuts(AppSettings &stored, QSettings &settings);

// A stored capture text, with an unusable one read as `default_text`.
QString usable_capture_text(const QString &stored, const QString &default_text);

// The texts that are bound: the full capture never gets the quit key, the range capture never
// the close key; an empty or blank text gets the default.
QString bindable_full_capture_text(const QString &text);
QString bindable_crop_capture_text(const QString &text);

// A text recorded in the settings dialog as it is stored: the Super key ("Meta+") rewritten to
// Ctrl everywhere, an empty text replaced by `default_text`.
QString normalised_capture_text(const QString &text, const QString &default_text);
