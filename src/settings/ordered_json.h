#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A JSON object that keeps its members in order, for structured settings values. Text is
// read tolerantly (anything that is not a JSON object gives nothing) and written on one line:
// ", " between members and elements, ": " after a name, and every character outside printable
// ASCII escaped as \uXXXX (lower-case hex, surrogate pairs beyond U+FFFF).
class OrderedJsonObject {
public:
    static std::optional<OrderedJsonObject> parse(const QString &text);

    QString to_text() const;

    bool contains(const QString &name) const;
    QJsonValue value(const QString &name) const;
    // Replaces the value in place, or appends a new member at the end.
    void set(const QString &name, const QJsonValue &value);
    const QList<std::pair<QString, QJsonValue>> &members() const { return members_; }

    // One JSON value in the written form.
    static QString value_text(const QJsonValue &value);
    static QString string_text(const QString &text);

private:
    QList<std::pair<QString, QJsonValue>> members_;
};
