#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

// A JSON object whose members keep their order. The settings store keeps structured values as
// JSON text on one line, members in the order they were added, so that the order of things the
// user arranged (groups, books) survives a write and a read.
using OrderedJsonObject = QList<std::pair<QString, QJsonValue>>;

// The members of a JSON object text in written order (a repeated name counts once, where it first
// appears, with its last value). Nothing when the text is not a JSON object.
std::optional<OrderedJsonObject> parse_ordered_json_object(const QString &text);

// A settings value read tolerantly: a value the store hands back as a map is used as it is, any
// other is parsed as JSON text; what does not decode as an object counts as an empty object.
OrderedJsonObject ordered_json_object_from_setting(const QVariant &value);

// One line, ", " between members and elements, ": " after a member name, every character outside
// ASCII written as \u and four lower-case hexadecimal digits (two escapes beyond U+FFFF).
QString ordered_json_text(const OrderedJsonObject &object);
QString json_value_text(const QJsonValue &value);
