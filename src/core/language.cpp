/*
 * Maps each language to its name and back through one table, indexed by the enum's value.
 */
#include "core/language.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

const std::array<QString, LANGUAGE_COUNT> &names()
{
    // The order must match the enum, since both directions cast between index and Language: index
    // 2 is french and "Français".
    static const std::array<QString, LANGUAGE_COUNT> all = {u"日本語"_s, u"English"_s, u"Français"_s, u"Español"_s,
                                                            u"Deutsch"_s};
    return all;
}

}  // namespace

QString language_name(Language language)
{
    return names()[size_t(language)];
}

std::optional<Language> language_from_name(const QString &name)
{
    for (size_t i = 0; i < names().size(); ++i)
        if (names()[i] == name)
            return Language(i);
    return std::nullopt;
}

Language text_language(const QString &name)
{
    return language_from_name(name).value_or(Language::english);
}
