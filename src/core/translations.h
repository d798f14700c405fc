#pragma once

#include "core/language.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>

// The interface text table: five languages, each with the same keys in the same order. Most
// values are single texts; a few are the item lists of combo boxes.
struct TextValue {
    bool is_list = false;
    QString text;
    QStringList items;
};

struct LanguageTexts {
    QString language;
    QList<std::pair<QString, TextValue>> entries;  // key -> value, in table order
};

// The names of the five languages, in the order of Language (see language_name).
const QStringList &LANGUAGES();

const QList<LanguageTexts> &TRANSLATIONS();

// The text of `key` in `lang`; `default_text` when the language or the key is not in the table
// or the key holds a list. There is no fall-back to another language. Any thread.
QString tr(const QString &lang, const QString &key, const QString &default_text = {});

// The items of the list key `key` in `lang`; `default_items` when there is no such list.
QStringList tr_list(const QString &lang, const QString &key, const QStringList &default_items = {});

// The interface language for a stored `app_language`: a name outside the table would blank every
// caption, so it reads as the first language.
QString readable_language(const QVariant &stored);
