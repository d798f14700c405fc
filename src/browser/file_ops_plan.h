#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One planned copy or move, built on the main thread and carried out on the file-operation
// thread.
struct FileOp {
    QString src;  // the dropped item, absolute and clean
    QString dest;  // destination folder joined with the item's name
    QString action;  // "move"; when copying "copytree" for a folder, "copy2" for a file
    QString pre_remove;  // `dest` when the user chose to overwrite what is (or will be) there
    QString src_real;  // `src` resolved, to make the open paths follow a completed move
};

struct FileOpsPlan {
    QList<FileOp> ops;
    // Names of items refused because the destination lies inside them or because replacing the
    // destination would remove the item itself, in drop order (shown in one warning).
    QStringList refused;
};

// The answer to a name collision. Only the two overwrite answers replace anything: the zero
// value, and any value the program does not know, skip.
enum class CollisionAnswer { skip, skip_all, overwrite, overwrite_all };

struct CollisionQuestion {
    QString name;  // the item's name, not its path
    bool replaces_folder;  // the item in the way is a folder: it would be replaced, not merged
};

// Asks about one collision.
using CollisionChooser = std::function<CollisionAnswer(const CollisionQuestion &)>;

// Plans dropping `file_paths` into `dest_folder`. Missing items and items already in place are
// passed over; folders that would go into themselves, and items that lie inside the destination
// item they would replace, are refused; every name collision, with the destination folder or with
// an earlier item of the same drop, goes to `ask` unless an "all" answer already decided.
FileOpsPlan plan_file_ops(const QStringList &file_paths, const QString &dest_folder, bool is_move,
                          const CollisionChooser &ask);

// True when replacing `dest` (without following a link at `dest` itself) would remove `src`:
// the item at `src`, or what it resolves to, lies inside the item at `dest`.
bool replacing_would_remove_source(const QString &src, const QString &dest);

// The diagnostic line for an item whose planning or operation failed, on standard output.
void print_drop_failure(const QString &path, const QString &error);
