/*
 * Reads and writes JSON objects whose outermost members keep the order of the text. Qt parses the
 * text and supplies the values, but QJsonObject orders its members by name, so a second scan
 * collects the names in sequence and each value is looked up by name. That scan checks nothing and
 * relies on Qt having accepted the text first. Writing recurses through nested values and produces
 * a single line of printable ASCII.
 */
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Index of the quote that closes the string opened at `open`.
qsizetype string_end(const QString &text, qsizetype open)
{
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        // Steps over the escaped character too, so the quote in \" does not end the string.
        if (text[i] == QLatin1Char('\\'))
            ++i;
        else if (text[i] == QLatin1Char('"'))
            return i;
    }
    return text.size() - 1;
}

QString decoded_string(const QString &quoted)
{
    // Qt parses documents, not bare strings, so the quoted text is wrapped in an array and its
    // first element taken. This resolves escapes, making the name match the parsed object's key.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + quoted.toUtf8() + "]");
    return doc.array().at(0).toString();
}

// Member names of the outermost object of a text already known to be a valid JSON object.
QStringList top_level_names(const QString &text)
{
    QStringList names;
    int depth = 0;
    bool expect_name = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            const qsizetype end = string_end(text, i);
            // At depth 1 a string is a name only after the opening brace or a comma. In {"a": "b",
            // "c": 1} the flag is off at "b", which is therefore passed over.
            if (depth == 1 && expect_name) {
                const QString name = decoded_string(text.mid(i, end - i + 1));
                // A repeated name keeps its first place and is listed once, so the result has one
                // member per name.
                if (!names.contains(name))
                    names.append(name);
                expect_name = false;
            }
            // Jumping to the closing quote hides braces and commas inside strings from the depth
            // count.
            i = end;
        } else if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
            if (depth == 1)
                expect_name = true;
        } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
            --depth;
        } else if (c == QLatin1Char(',') && depth == 1) {
            expect_name = true;
        }
    }
    return names;
}

QString escaped_string(const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // Each continue goes on to the next character of the loop, past the range test below the
        // switch.
        switch (u) {
        case u'"':
            out += QLatin1String("\\\"");
            continue;
        case u'\\':
            out += QLatin1String("\\\\");
            continue;
        case u'\n':
            out += QLatin1String("\\n");
            continue;
        case u'\r':
            out += QLatin1String("\\r");
            continue;
        case u'\t':
            out += QLatin1String("\\t");
            continue;
        case u'\b':
            out += QLatin1String("\\b");
            continue;
        case u'\f':
            out += QLatin1String("\\f");
            continue;
        default:
            break;
        }
        if (u < 0x20 || u > 0x7e) {
            out += QLatin1String("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(u >> shift) & 0xf]);
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Whole numbers are written without fraction or exponent: 3.0 gives "3", 2.5 gives "2.5". The
// bound lies just under 2^53, below which a double holds every integer exactly. Others get the
// shortest text that reads back as the same double.
QString number_text(double d)
{
    // The range first: converting a double outside qint64's range is undefined.
    if (qAbs(d) < 9.0e15 && d == static_cast<double>(static_cast<qint64>(d)))
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

std::optional<OrderedJsonObject> parse_ordered_json_object(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON with an array outermost is refused as well.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    OrderedJsonObject members;
    for (const QString &name : top_level_names(text))
        members.append({name, object.value(name)});
    return members;
}

OrderedJsonObject ordered_json_object_from_setting(const QVariant &value)
{
    // A QVariantMap is sorted by key, so members from this branch come in name order.
    if (value.typeId() == QMetaType::QVariantMap) {
        OrderedJsonObject members;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            members.append({it.key(), QJsonValue::fromVariant(it.value())});
        return members;
    }
    // Text that does not parse gives an empty object, indistinguishable here from a stored "{}".
    return parse_ordered_json_object(value.toString()).value_or(OrderedJsonObject{});
}

QString json_value_text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return number_text(value.toDouble());
    case QJsonValue::String:
        return escaped_string(value.toString());
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &element : value.toArray())
            parts.append(json_value_text(element));
        return QLatin1Char('[') + parts.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        // A nested object has already lost its text order in QJsonObject: {"z": 1, "a": 2} inside
        // another object is written with "a" first.
        OrderedJsonObject members;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.append({it.key(), it.value()});
        return ordered_json_text(members);
    }
    // Undefined has no JSON form and is written as null, like Null itself.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

QString ordered_json_text(const OrderedJsonObject &object)
{
    QStringList parts;
    // Names are escaped just like string values; an empty object gives "{}", and two members give
    // a text such as {"b": 1, "a": [true, null]}.
    for (const auto &[name, value] : object)
        parts.append(escaped_string(name) + QLatin1String(": ") + json_value_text(value));
    return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
}
