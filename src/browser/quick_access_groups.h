#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// The named groups of favourite paths, in the order the combo box shows them, as the settings
// store keeps them: one JSON object from group name to its list of paths. Names are unique;
// paths compare as exact texts and are kept whether or not they still exist.
class QuickAccessGroups {
public:
    struct Group {
        QString name;
        QStringList paths;
    };

    static const QString groups_key;  // "combo_favorites_groups_json"
    static const QString last_group_key;  // "last_quick_access_group"

    // Read tolerantly: a value that does not decode as an object counts as no groups, a member
    // that is not a list counts as an empty group, and elements that are not texts are skipped.
    static QuickAccessGroups from_setting(const QVariant &value);
    static QuickAccessGroups read(const QSettings &settings);
    void write(QSettings &settings) const;
    QString to_json() const;

    const QList<Group> &groups() const { return groups_; }
    QStringList names() const;
    int index_of(const QString &name) const;
    bool contains(const QString &name) const { return index_of(name) >= 0; }
    // The paths of the group so named; none when there is no such group.
    QStringList paths(const QString &name) const;
    bool holds(const QString &name, const QString &path) const;

    // Appends the path unless the group holds it already; a group not there yet is appended
    // holding only this path. False when nothing changed.
    bool add_path(const QString &name, const QString &path);
    // Removes the first equal path. False when the group or the path is not there.
    bool remove_path(const QString &name, const QString &path);
    // Empties the group's list; the group keeps its name and place. False when there is none.
    bool empty_group(const QString &name);
    // Appends an empty group unless one of that name exists. False when it existed.
    bool add_group(const QString &name);

    enum class Rename { renamed, unchanged, empty_name, name_taken, no_such_group };
    // Gives the group `old_name` the new name, trimmed, at the same place with the same paths.
    // Refused when the trimmed name is empty or another group has it already, so that no
    // group's paths are lost.
    Rename rename(const QString &old_name, const QString &new_name);

    // The groups made at start: none at all gives "Home (ホーム)" with the home folder followed by
    // the numbered names 2 to 15; fewer than 15 get the first missing numbered names appended
    // until there are 15. More than 15 stay as they are.
    void complete_defaults(const QString &home_folder);
    static QString numbered_name(int number);
    static QString home_group_name();

private:
    QList<Group> groups_;
};
