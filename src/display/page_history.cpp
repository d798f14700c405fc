#include "display/page_history.h"

#include "settings/ordered_json.h"

#include <QJsonValue>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace page_history {

namespace {

std::optional<OrderedJsonObject> history_of(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::QVariantMap) {
        OrderedJsonObject out;
        const QVariantMap map = stored.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.set(it.key(), QJsonValue::fromVariant(it.value()));
        return out;
    }
    if (!stored.isValid())
        return OrderedJsonObject::parse(QStringLiteral("{}"));
    return OrderedJsonObject::parse(stored.toString());
}

int page_of(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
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
    return history ? page_of(history->value(book_path)) : 0;
}

std::optional<QString> record(const QVariant &stored, const QString &book_path, int index)
{
    if (book_path.isEmpty() || index < 0)
        return std::nullopt;
    std::optional<OrderedJsonObject> history = history_of(stored);
    if (!history)
        return std::nullopt;
    history->set(book_path, index);
    return history->to_text();
}

}  // namespace page_history
