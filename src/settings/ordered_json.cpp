/*
 * Reads a JSON object and writes it back with its top-level members in their order of appearance,
 * which QJsonObject does not keep. parse lets Qt check the text and supply the values, then has
 * NameScanner walk the same text for the names alone; the pairs land in members_, which lookups
 * search from the front. to_text renders each pair through string_text and value_text, giving
 * plain ASCII. Nested objects stay QJsonObject values, so their members come out in Qt's order.
 */
#include "settings/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Scans the member names of a top-level object in the order they appear. The text is known to
// be a valid JSON object (the toolkit's parser said so), which keeps this scanner small.
class NameScanner {
public:
    // Keeps a reference, so the text must outlive the scanner.
    explicit NameScanner(const QString &text) : s_(text) {}

    QList<QString> names()
    {
        QList<QString> out;
        skip_ws();
        if (!eat('{'))
            return out;
        while (true) {
            skip_ws();
            if (at_end() || peek() == '}')
                break;
            const QString name = decode_string(raw_string());
            if (!out.contains(name))
                out.append(name);
            skip_ws();
            eat(':');
            skip_value();
            skip_ws();
            if (!eat(','))
                break;
        }
        return out;
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    QChar peek() const { return s_.at(i_); }
    bool eat(char c)
    {
        if (!at_end() && peek() == QLatin1Char(c)) {
            ++i_;
            return true;
        }
        return false;
    }
    void skip_ws()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++i_;
    }
    QString raw_string()
    {
        const qsizetype start = i_;
        ++i_;  // opening quote
        while (!at_end() && peek() != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            if (peek() == '\\')
                ++i_;
            ++i_;
        }
        ++i_;  // closing quote
        return s_.mid(start, i_ - start);
    }
    static QString decode_string(const QString &raw)
    {
        // Wrapping the literal in a one-element array lets Qt's parser undo the escapes, surrogate
        // pairs included.
        const QJsonDocument doc = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(raw).toUtf8());
        return doc.array().at(0).toString();
    }
    void skip_value()
    {
        skip_ws();
        int depth = 0;
        while (!at_end()) {
            const QChar c = peek();
            // Strings are jumped whole, so brackets and commas inside them are not counted. At
            // depth 0 the string is the value itself.
            if (c == '"') {
                raw_string();
                if (depth == 0)
                    return;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // At depth 0 this bracket closes the enclosing object, so it is left for the
                // caller, as is the comma below.
                if (depth == 0)
                    return;
                if (--depth == 0) {
                    ++i_;
                    return;
                }
            } else if (c == ',' && depth == 0) {
                return;
            }
            ++i_;
        }
    }

    const QString &s_;
    qsizetype i_ = 0;
};

QString number_text(double d)
{
    // Whole numbers are written without fraction or exponent: 3.0 gives 3. The bound is 2 to the
    // power of 53, below which a double holds every whole number exactly.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
        return QString::number(qint64(d));
    if (!std::isfinite(d))
        return QStringLiteral("null");
    // 17 significant digits are enough to read the same double back, though 0.1 is written as
    // 0.10000000000000001.
    return QString::number(d, 'g', 17);
}

}  // namespace

std::optional<OrderedJsonObject> OrderedJsonObject::parse(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Must come before the scan, since raw_string and skip_value do not check the syntax
    // themselves.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    OrderedJsonObject out;
    for (const QString &name : NameScanner(text).names())
        out.members_.append({name, object.value(name)});
    return out;
}

bool OrderedJsonObject::contains(const QString &name) const
{
    for (const auto &member : members_) {
        if (member.first == name)
            return true;
    }
    return false;
}

QJsonValue OrderedJsonObject::value(const QString &name) const
{
    for (const auto &member : members_) {
        if (member.first == name)
            return member.second;
    }
    // Undefined sets an absent member apart from one stored as null.
    return QJsonValue(QJsonValue::Undefined);
}

void OrderedJsonObject::set(const QString &name, const QJsonValue &value)
{
    for (auto &member : members_) {
        if (member.first == name) {
            // Replacing the value in place keeps the member's position; a new name goes to the
            // end.
            member.second = value;
            return;
        }
    }
    members_.append({name, value});
}

QString OrderedJsonObject::to_text() const
{
    QStringList parts;
    for (const auto &member : members_)
        parts.append(string_text(member.first) + QStringLiteral(": ") + value_text(member.second));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString OrderedJsonObject::value_text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return number_text(value.toDouble());
    case QJsonValue::String:
        return string_text(value.toString());
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue &element : value.toArray())
            parts.append(value_text(element));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList parts;
        for (auto it = object.begin(); it != object.end(); ++it)
            parts.append(string_text(it.key()) + QStringLiteral(": ") + value_text(it.value()));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        // Covers Undefined as well as Null.
        return QStringLiteral("null");
    }
}

QString OrderedJsonObject::string_text(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\b': out += QStringLiteral("\\b"); break;
        case u'\f': out += QStringLiteral("\\f"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        default:
            if (u < 0x20 || u > 0x7e)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}
