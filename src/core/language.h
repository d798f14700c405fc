#pragma once

#include <QString>

#include <optional>

// The five interface languages, in the order of the settings dialog's language box.
enum class Language { japanese, english, french, spanish, german };

inline constexpr int LANGUAGE_COUNT = 5;

// "日本語", "English", "Français", "Español", "Deutsch". Each name is at once the text table's
// key, the item of the language box and the stored `app_language`.
QString language_name(Language language);

// The language a name stands for (compared exactly); nothing for any other text.
std::optional<Language> language_from_name(const QString &name);

// The language of the texts the program writes itself (warnings, notes, the labels the text
// table does not hold) for a language name: a name outside the five gets the English ones.
Language text_language(const QString &name);
