/*
 * Holds the one path waiting to be revealed and a growing set of folders known to be loaded. Every
 * path is brought to `normal_form` on its way in, so plain equality and set lookups are enough.
 * `concerns` and `completed_by` judge a load as it arrives, `is_settled` judges by loads noted
 * earlier; the set outlives `clear` and new requests.
 */
#include "browser/tree_reveal_request.h"

#include "browser/path_compare.h"

#include <QDir>

QString TreeRevealRequest::normal_form(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

void TreeRevealRequest::request(const QString &path)
{
    // An empty path cancels the pending request, because `normal_form` would turn it into the
    // working folder.
    pending_ = path.isEmpty() ? QString() : normal_form(path);
}

bool TreeRevealRequest::concerns(const QString &loaded_folder) const
{
    if (pending_.isEmpty() || loaded_folder.isEmpty())
        return false;
    return path_is_within(pending_, normal_form(loaded_folder));
}

bool TreeRevealRequest::completed_by(const QString &loaded_folder) const
{
    if (pending_.isEmpty() || loaded_folder.isEmpty())
        return false;
    const QString loaded = normal_form(loaded_folder);
    return loaded == pending_ || loaded == holding_folder();
}

QString TreeRevealRequest::holding_folder() const
{
    if (pending_.isEmpty() || pending_ == QLatin1String("/"))
        return {};
    const qsizetype slash = pending_.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a"; "/a" has its only slash at 0 and gives "/".
    return slash <= 0 ? QStringLiteral("/") : pending_.left(slash);
}

void TreeRevealRequest::note_loaded(const QString &folder)
{
    if (!folder.isEmpty())
        loaded_folders_.insert(normal_form(folder));
}

bool TreeRevealRequest::is_settled() const
{
    if (pending_.isEmpty())
        return false;
    // For the root `holding_folder` is empty, and that lookup can't succeed because `note_loaded`
    // never inserts an empty path.
    return loaded_folders_.contains(pending_) || loaded_folders_.contains(holding_folder());
}
