/*
 * Looks up and updates a book's page in a stored value that may be a settings map, JSON text or
 * unset. Both entry points first normalise it to an ordered object through history_of; read then
 * converts the entry leniently to a number, while record changes one entry and serialises the
 * whole object. Nothing is kept between calls.
 */
#include "display/page_history.h"

#include "core/ordered_json.h"

#include <QJsonValue>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace page_history {

namespace {

// Unset gives an empty object, so a first record can start one; nullopt makes record refuse
// instead of replacing text it could not parse.
std::optional<OrderedJsonObject> history_of(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QVariantMap)
        return ordered_json_object_from_setting(stored);
    if (!stored.isValid())
        return OrderedJsonObject();
    return parse_ordered_json_object(stored.toString());
}

QJsonValue member(const OrderedJsonObject &object, const QString &name)
{
    for (const auto &[key, value] : object) {
        if (key == name)
            return value;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// Replaces the first match, the same entry member finds, so read sees what record wrote.
void set_member(OrderedJsonObject &object, const QString &name, const QJsonValue &value)
{
    for (auto &entry : object) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    object.append({name, value});
}

int page_of(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        // Drops the fraction (12.9 gives 12), then checks the range, because casting an
        // out-of-range double to int is undefined.
        const double d = std::trunc(value.toDouble());
        if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            return 0;
        return int(d);
    }
    case QJsonValue::String: {
        bool ok = false;
        const int n = value.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

}  // namespace

int read(const QVariant &stored, const QString &book_path)
{
    if (book_path.isEmpty())
        return 0;
    const std::optional<OrderedJsonObject> history = history_of(stored);
    return history ? page_of(member(*history, book_path)) : 0;
}

std::optional<QString> record(const QVariant &stored, const QString &book_path, int index)
{
    if (book_path.isEmpty() || index < 0)
        return std::nullopt;
    std::optional<OrderedJsonObject> history = history_of(stored);
    if (!history)
        return std::nullopt;
    set_member(*history, book_path, index);
    return ordered_json_text(*history);
}

}  // namespace page_history
