/*
 * Decides, without changing the disk, what a drop should do with each item. plan_file_ops takes
 * the paths in drop order and passes over, refuses or records each one, asking about collisions on
 * the way. The collision answer and the names planned so far carry over from item to item, so
 * order affects the result. The helpers separate an item's own location from what it resolves to,
 * which matters for links.
 */
#include "browser/file_ops_plan.h"

#include "browser/path_compare.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <cstdio>
#include <exception>
#include <optional>
#include <sys/stat.h>

namespace {

// `is_dir` describes the entry itself, so a link to a folder gives false. It is left unchanged
// when nothing exists.
bool lexists(const QString &path, bool *is_dir = nullptr)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (is_dir)
        *is_dir = S_ISDIR(st.st_mode);
    return true;
}

QString clean_absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString join_path(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The item at `path` itself: its folder resolved, a link at the last component not followed.
QString item_location(const QString &path)
{
    const QString clean = clean_absolute(path);
    if (clean == QLatin1String("/"))
        return clean;
    // If /l links to /r, "/l/f" becomes "/r/f" even when f is itself a link.
    const QFileInfo info(clean);
    return join_path(resolved_path(info.path()), info.fileName());
}

}  // namespace

void print_drop_failure(const QString &path, const QString &error)
{
    std::printf("[FILE MODE] drop operation failed for %s: %s\n", qUtf8Printable(path), qUtf8Printable(error));
    // Flushed so that the line appears at once when output goes to a pipe or file.
    std::fflush(stdout);
}

bool replacing_would_remove_source(const QString &src, const QString &dest)
{
    const QString dest_item = item_location(dest);
    // Both views of the source count: a link lying inside `dest` would be deleted itself, and a
    // link elsewhere may point to something inside it.
    return path_is_within(item_location(src), dest_item) || path_is_within(resolved_path(src), dest_item);
}

FileOpsPlan plan_file_ops(const QStringList &file_paths, const QString &dest_folder, bool is_move,
                          const CollisionChooser &ask)
{
    FileOpsPlan plan;
    if (file_paths.isEmpty() || dest_folder.isEmpty() || !QFileInfo(dest_folder).isDir())
        return plan;
    const QString folder = clean_absolute(dest_folder);
    const QString dest_folder_real = resolved_path(folder);
    std::optional<CollisionAnswer> batch_choice;
    QHash<QString, bool> planned_names;  // name -> the planned item is a folder

    for (const QString &path : file_paths) {
        // An exception costs only the item at hand; the rest of the drop is still planned.
        try {
            if (path.isEmpty())
                continue;
            const QString src = clean_absolute(path);
            if (!lexists(src))
                continue;
            const bool src_is_dir = QFileInfo(src).isDir();
            const QString src_real = resolved_path(src);
            // The root has no name to join, so it ends up among the refused with an empty name.
            const QString name = src == QLatin1String("/") ? QString() : QFileInfo(src).fileName();
            const QString dest_path = join_path(folder, name);
            if (src_real == resolved_path(dest_path))
                continue;  // already in place
            bool dest_is_dir = false;
            const bool on_disk = lexists(dest_path, &dest_is_dir);
            // Dropping /a into /a/b is refused here, before the user is asked about any collision.
            if (name.isEmpty() || path_is_within(dest_folder_real, src_real)
                || (on_disk && replacing_would_remove_source(src, dest_path))) {
                plan.refused.append(name);
                continue;
            }
            const auto planned = planned_names.constFind(name);
            // Dropping /x/f and /y/f into an empty folder makes the second collide with the first,
            // though the disk shows nothing yet.
            const bool collides = on_disk || planned != planned_names.cend();
            QString pre_remove;
            if (collides) {
                CollisionAnswer answer;
                if (batch_choice) {
                    answer = *batch_choice;
                } else {
                    // An item planned earlier takes precedence over the disk, because it will be
                    // there when this one runs.
                    const bool folder_in_way = planned != planned_names.cend() ? planned.value() : dest_is_dir;
                    // Without a chooser a collision skips the item, so nothing is overwritten
                    // unasked.
                    answer = ask ? ask({name, folder_in_way}) : CollisionAnswer::skip;
                    if (answer == CollisionAnswer::overwrite_all || answer == CollisionAnswer::skip_all)
                        batch_choice = answer;
                }
                if (answer != CollisionAnswer::overwrite && answer != CollisionAnswer::overwrite_all)
                    continue;
                pre_remove = dest_path;
            }
            const QString action = is_move      ? QStringLiteral("move")
                                   : src_is_dir ? QStringLiteral("copytree")
                                                : QStringLiteral("copy2");
            plan.ops.append({src, dest_path, action, pre_remove, src_real});
            planned_names.insert(name, src_is_dir);
        } catch (const std::exception &e) {
            print_drop_failure(path, QString::fromLocal8Bit(e.what()));
        }
    }
    return plan;
}
