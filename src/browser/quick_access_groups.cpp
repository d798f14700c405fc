/*
 * Keeps an ordered list of named path groups and converts it to and from the JSON text in the
 * settings. Reading builds a new object; edits change only the list in memory, so nothing is
 * stored until `write` is called. Groups are found by an exact, linear search on their name, and
 * the editing methods use that search to keep names unique. The boolean results and `Rename` tell
 * a caller whether there is a change worth storing.
 */
#include "browser/quick_access_groups.h"

#include "core/app_settings.h"
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QSettings>

const QString QuickAccessGroups::groups_key = AppSettings::Key::combo_favorites_groups_json;
const QString QuickAccessGroups::last_group_key = AppSettings::Key::last_quick_access_group;

namespace {

// Both branches of `complete_defaults` fill up to this count; it is no upper limit for `add_group`
// or `add_path`.
constexpr int full_group_count = 15;

}  // namespace

QuickAccessGroups QuickAccessGroups::from_setting(const QVariant &value)
{
    QuickAccessGroups result;
    for (const auto &[name, member] : ordered_json_object_from_setting(value)) {
        Group group{name, {}};
        // `toArray` gives an empty array for a member of another type, so the group survives with
        // its name and no paths.
        for (const QJsonValue &element : member.toArray()) {
            if (element.isString())
                group.paths.append(element.toString());
        }
        result.groups_.append(std::move(group));
    }
    return result;
}

QuickAccessGroups QuickAccessGroups::read(const QSettings &settings)
{
    return from_setting(AppSettings::read(&settings).combo_favorites_groups_json);
}

void QuickAccessGroups::write(QSettings &settings) const
{
    settings.setValue(groups_key, to_json());
}

QString QuickAccessGroups::to_json() const
{
    OrderedJsonObject object;
    // Groups are appended in list order, which the ordered object keeps; a plain QJsonObject would
    // sort them by name.
    for (const Group &group : groups_)
        object.append({group.name, QJsonArray::fromStringList(group.paths)});
    return ordered_json_text(object);
}

QStringList QuickAccessGroups::names() const
{
    QStringList result;
    for (const Group &group : groups_)
        result.append(group.name);
    return result;
}

int QuickAccessGroups::index_of(const QString &name) const
{
    for (int i = 0; i < groups_.size(); ++i) {
        if (groups_[i].name == name)
            return i;
    }
    return -1;
}

QStringList QuickAccessGroups::paths(const QString &name) const
{
    const int i = index_of(name);
    return i < 0 ? QStringList() : groups_[i].paths;
}

bool QuickAccessGroups::holds(const QString &name, const QString &path) const
{
    const int i = index_of(name);
    return i >= 0 && groups_[i].paths.contains(path);
}

bool QuickAccessGroups::add_path(const QString &name, const QString &path)
{
    const int i = index_of(name);
    if (i < 0) {
        groups_.append({name, {path}});
        return true;
    }
    if (groups_[i].paths.contains(path))
        return false;
    groups_[i].paths.append(path);
    return true;
}

bool QuickAccessGroups::remove_path(const QString &name, const QString &path)
{
    const int i = index_of(name);
    // `index_of` must be tested first, as -1 is no valid position; `removeOne` itself reports
    // whether the path was found.
    return i >= 0 && groups_[i].paths.removeOne(path);
}

bool QuickAccessGroups::empty_group(const QString &name)
{
    const int i = index_of(name);
    if (i < 0)
        return false;
    groups_[i].paths.clear();
    return true;
}

bool QuickAccessGroups::add_group(const QString &name)
{
    if (contains(name))
        return false;
    groups_.append({name, {}});
    return true;
}

// The checks run in a set order and the first that applies decides the answer. Nothing is changed
// until all of them have passed.
QuickAccessGroups::Rename QuickAccessGroups::rename(const QString &old_name, const QString &new_name)
{
    const QString name = new_name.trimmed();
    if (name.isEmpty())
        return Rename::empty_name;
    // This has to come before the `contains` test, which would otherwise find the group itself and
    // report its own name as taken. "A " for the group "A" is therefore unchanged.
    if (name == old_name)
        return Rename::unchanged;
    const int i = index_of(old_name);
    if (i < 0)
        return Rename::no_such_group;
    if (contains(name))
        return Rename::name_taken;
    // Only the name is replaced, so the group's position and paths stay as they are.
    groups_[i].name = name;
    return Rename::renamed;
}

void QuickAccessGroups::complete_defaults(const QString &home_folder)
{
    if (groups_.isEmpty()) {
        groups_.append({home_group_name(), {home_folder}});
        // Counting starts at 2 because the home group takes the first place; together they make
        // 15.
        for (int n = 2; n <= full_group_count; ++n)
            groups_.append({numbered_name(n), {}});
        return;
    }
    // `add_group` refuses names already there, so the loop steps over them. With the two groups
    // "A" and number 1, n = 1 adds nothing and n = 2 to 14 add 13, which makes 15.
    for (int n = 1; n <= full_group_count && groups_.size() < full_group_count; ++n)
        add_group(numbered_name(n));
}

QString QuickAccessGroups::numbered_name(int number)
{
    // Groups are matched by this exact text, also those read back from the settings. With another
    // text, saved groups would no longer be recognised and further ones would be added beside
    // them.
    return QStringLiteral("クイックアクセス ") + QString::number(number);
}

QString QuickAccessGroups::home_group_name()
{
    return QStringLiteral("Home (ホーム)");
}
