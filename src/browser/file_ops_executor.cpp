/*
 * Puts one planned item at its destination, directly by rename where a move allows it and
 * otherwise through a temporary name in the same folder. FileOpsExecutor::run turns away
 * operations that cannot work, then hands over to OpRunner, which uses TreeCopier for copies and
 * for moves between volumes. TreeCopier's record of what it copied later decides which source
 * entries a move may delete. The order matters: the new item is completed first, then put in
 * place, and only then are the replaced item and the source removed.
 */
#include "browser/file_ops_executor.h"

#include "browser/path_compare.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Path = QByteArray;

Path encode(const QString &path)
{
    return QFile::encodeName(path);
}

QString decode(const Path &path)
{
    return QFile::decodeName(path);
}

// The error number comes in as an argument so that callers can save it before cleanup calls that
// may overwrite errno.
QString errno_text(const char *what, const Path &path, int err)
{
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(what), decode(path), QString::fromLocal8Bit(std::strerror(err)));
}

Path child(const Path &folder, const Path &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

Path parent_of(const Path &path)
{
    // "/a/b" gives "/a"; "/a" has its slash at 0 and gives "/", as does a name without a slash.
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? Path("/") : path.left(slash);
}

bool lexists(const Path &path)
{
    // lstat looks at the entry itself, so a link whose target is missing still counts as existing.
    struct stat st { };
    return ::lstat(path.constData(), &st) == 0;
}

// A hidden name beside `dest` that nothing uses yet; whatever is created there is created
// exclusively, so a name taken in the meantime fails the step instead of being overwritten.
Path temp_beside(const Path &dest)
{
    Path name;
    do {
        const quint64 token = QRandomGenerator::system()->generate64();
        name = child(parent_of(dest), ".varnock-" + QByteArray::number(token, 16) + ".part");
    } while (lexists(name));
    return name;
}

// Renames without ever replacing an item at `to`; 0 or an errno value (EXDEV across volumes).
int rename_noreplace(const Path &from, const Path &to, bool use_flags)
{
    // With the flags switched off, EINVAL stands in for the kernel's answer and leads into the
    // fallback below.
    const int err = !use_flags                                                                                 ? EINVAL
                    : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0 ? 0
                                                                                                               : errno;
    // Success and final errors such as EEXIST or EXDEV leave here; only an unsupported flag goes
    // on to the fallback.
    if (err != EINVAL && err != ENOSYS)
        return err;
    // The file system does not know the flag: fall back on steps that fail when `to` exists.
    struct stat st { };
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link() fails with EEXIST if the name is taken, which gives the no-replace guarantee. For
        // a moment the file has both names.
        if (::link(from.constData(), to.constData()) != 0)
            return errno;
        // If the old name cannot be removed, the new one is withdrawn, so that a failed rename
        // does not leave the file under two names.
        if (::unlink(from.constData()) != 0) {
            const int unlink_err = errno;
            ::unlink(to.constData());
            return unlink_err;
        }
        return 0;
    }
    // A folder renamed onto an empty folder replaces only that: claim the name with one first.
    if (::mkdir(to.constData(), 0700) != 0)
        return errno;
    // If something was put into the claimed folder meanwhile, rename fails instead of replacing
    // it, and rmdir leaves it alone too. Across volumes this is where EXDEV appears; the empty
    // claim is removed and the caller can still switch to copying.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int rename_err = errno;
        ::rmdir(to.constData());
        return rename_err;
    }
    return 0;
}

// The names in a folder, read in full before anything in it changes; a link is not opened as
// a folder.
QString list_folder(const Path &path, std::vector<Path> *names)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno_text("cannot open folder", path, errno);
    // On success the stream owns the descriptor and closedir() closes it; only on failure must it
    // be closed by hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return errno_text("cannot open folder", path, err);
    }
    // readdir() returns null both at the end and on an error, and only errno tells them apart, so
    // it has to start at zero.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const Path name(entry->d_name);
        if (name != "." && name != "..")
            names->push_back(name);
    }
    // Saved before closedir(), which may change errno.
    const int read_err = errno;
    ::closedir(dir);
    return read_err == 0 ? QString() : errno_text("cannot list folder", path, read_err);
}

// Removes the item at `path` and, for a folder, everything in it, never following a link; it
// opens up read-only folders first. Only for items this program made (temporaries) and items the
// user chose to replace.
QString remove_tree(const Path &path)
{
    struct stat st { };
    // An item that is already gone counts as removed.
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT ? QString() : errno_text("cannot examine", path, errno);
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.constData()) != 0)
            return errno_text("cannot remove", path, errno);
        return {};
    }
    // Listing a folder and deleting its entries need all three owner bits: 0555 becomes 0755. If
    // chmod fails, the steps below report what they could not do.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.constData(), (st.st_mode & 07777) | S_IRWXU);
    std::vector<Path> names;
    if (QString error = list_folder(path, &names); !error.isEmpty())
        return error;
    QString first_error;
    for (const Path &name : names) {
        // A failure does not stop the loop: as much as possible is removed, and the first error is
        // the one reported.
        const QString error = remove_tree(child(path, name));
        if (first_error.isEmpty())
            first_error = error;
    }
    // After a failed child this fails as well because the folder is not empty; the child's error
    // is kept since it names the cause.
    if (::rmdir(path.constData()) != 0 && first_error.isEmpty())
        first_error = errno_text("cannot remove folder", path, errno);
    return first_error;
}

// Device and inode together identify a folder whatever path led to it.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId &) const = default;
};

// Copies an entry with everything below it and remembers each finished source entry with its state
// before copying. Use one instance per operation, since the record is never cleared, and keep the
// hook's owner alive as long as the copier, which holds only a reference.
class TreeCopier {
public:
    explicit TreeCopier(const std::function<void(const QString &)> &hook) : hook_(hook) { }

    // Dispatches on the type found by lstat and calls itself through copy_folder for nested
    // entries. On failure it may leave a partial item at `dst`, which the caller has to remove.
    QString copy_entry(const Path &src, const Path &dst)
    {
        struct stat st { };
        if (::lstat(src.constData(), &st) != 0)
            return errno_text("cannot examine", src, errno);
        QString error;
        if (S_ISREG(st.st_mode))
            error = copy_file(src, dst, st);
        else if (S_ISLNK(st.st_mode))
            error = copy_link(src, dst, st);
        else if (S_ISDIR(st.st_mode))
            error = copy_folder(src, dst, st);
        else if (S_ISFIFO(st.st_mode))
            error = ::mkfifo(dst.constData(), st.st_mode & 07777) == 0 ? QString()
                                                                       : errno_text("cannot create pipe", dst, errno);
        else
            error = errno_text("cannot copy a socket or device", src, ENOTSUP);
        if (!error.isEmpty())
            return error;
        // Recorded only after the copy succeeded, so a folder follows its contents: /a holding x
        // is stored as /a/x, then /a. Removing sources in this same order empties a folder before
        // its rmdir.
        copied_.push_back({src, st});
        // Runs after the entry is recorded, so a change made by the hook counts as a change since
        // the copy.
        if (hook_)
            hook_(decode(src));
        return {};
    }

    // Removes the source entries copied so far, each only as it was when it was copied: an entry
    // that appeared or changed since is kept, and so is the folder holding it.
    QString remove_copied_sources() const
    {
        QString kept;
        for (const Copied &entry : copied_) {  // a folder comes after everything in it
            struct stat now { };
            // A source entry that can no longer be examined is passed over and not reported as
            // kept.
            if (::lstat(entry.path.constData(), &now) != 0)
                continue;
            // A folder is not compared with its old state, because deleting its entries changes
            // its modification time. rmdir protects new content instead, as it fails on a folder
            // that is not empty.
            const bool removed = S_ISDIR(entry.st.st_mode)
                                     ? S_ISDIR(now.st_mode) && ::rmdir(entry.path.constData()) == 0
                                     : unchanged(entry.st, now) && ::unlink(entry.path.constData()) == 0;
            // Names the first entry kept: if /a/x changed, /a/x is reported, and the failing rmdir
            // of /a adds nothing.
            if (!removed && kept.isEmpty())
                kept = decode(entry.path);
        }
        return kept.isEmpty() ? QString()
                              : QStringLiteral("kept %1 and whatever changed there since it was copied").arg(kept);
    }

private:
    struct Copied {
        Path path;
        struct stat st;  // as it was copied
    };

    // Compares identity, size, mode and modification time to the nanosecond; the contents are not
    // read again.
    static bool unchanged(const struct stat &then, const struct stat &now)
    {
        return then.st_dev == now.st_dev && then.st_ino == now.st_ino && then.st_size == now.st_size
               && then.st_mtim.tv_sec == now.st_mtim.tv_sec && then.st_mtim.tv_nsec == now.st_mtim.tv_nsec
               && then.st_mode == now.st_mode;
    }

    // Sets the times of a link itself, not of its target. The result is ignored, so a file system
    // that cannot store times does not fail the copy.
    static void set_times(const Path &dst, const struct stat &st)
    {
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, dst.constData(), times, AT_SYMLINK_NOFOLLOW);
    }

    static QString copy_bytes(int in, int out, const Path &src, const Path &dst)
    {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got == 0)
                return {};
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno_text("cannot read", src, errno);
            }
            // write() may take less than it was given: if it takes 100000 of 262144 bytes, the
            // next call starts at 100000 with 162144 left.
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(out, buffer.data() + written, size_t(got - written));
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno_text("cannot write", dst, errno);
                }
                written += put;
            }
        }
    }

    static QString copy_file(const Path &src, const Path &dst, const struct stat &st)
    {
        // O_NONBLOCK: should the entry have turned into a pipe since it was examined, opening it
        // must not wait for a writer.
        const int in = ::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return errno_text("cannot open", src, errno);
        // Examines the opened descriptor rather than the path, so the check applies to the very
        // file that will be read.
        struct stat opened { };
        if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(in);
            return errno_text("changed while being copied", src, EAGAIN);
        }
        // Mode 0600 keeps the data private to the owner until the copy is complete. O_EXCL makes
        // an existing name an error.
        const int out = ::open(dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            const int err = errno;
            ::close(in);
            return errno_text("cannot create", dst, err);
        }
        QString error = copy_bytes(in, out, src, dst);
        ::close(in);
        // Done after writing because a write may clear set-user-ID bits. fchmod also ignores the
        // umask, which the mode given to open() does not.
        if (error.isEmpty() && ::fchmod(out, st.st_mode & 07777) != 0)
            error = errno_text("cannot set permissions of", dst, errno);
        // Times come after the last write, which would otherwise set the modification time anew.
        if (error.isEmpty()) {
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out, times);
        }
        // Some file systems report a failed write only on close, so the result counts as part of
        // the copy.
        if (::close(out) != 0 && error.isEmpty())
            error = errno_text("cannot write", dst, errno);
        return error;
    }

    static QString copy_link(const Path &src, const Path &dst, const struct stat &st)
    {
        // One byte more than the expected length lets the loop tell a complete target from a cut
        // one. Where the size is given as 0, it starts with 256 bytes.
        Path target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        for (;;) {
            const ssize_t len = ::readlink(src.constData(), target.data(), size_t(target.size()));
            if (len < 0)
                return errno_text("cannot read link", src, errno);
            // readlink() cuts silently, so a full buffer may hold only part. A 10-byte target fits
            // the 11-byte buffer at once; had it grown to 30, the buffer would go from 11 to 22 to
            // 44.
            if (len < target.size()) {
                target.truncate(len);
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlink(target.constData(), dst.constData()) != 0)
            return errno_text("cannot create link", dst, errno);
        set_times(dst, st);
        return {};
    }

    QString copy_folder(const Path &src, const Path &dst, const struct stat &st)
    {
        // Checks only the folders now being descended through. Meeting one again means endless
        // recursion, while the same folder met in a separate branch is fine.
        const FileId id{st.st_dev, st.st_ino};
        for (const FileId &open : folders_on_way_)
            if (open == id)
                return errno_text("folder contains itself", src, ELOOP);
        // Starts with full owner rights so that entries can be created inside even if the source
        // folder is read-only; the real mode follows at the end.
        if (::mkdir(dst.constData(), 0700) != 0)
            return errno_text("cannot create folder", dst, errno);
        std::vector<Path> names;
        if (QString error = list_folder(src, &names); !error.isEmpty())
            return error;
        folders_on_way_.push_back(id);
        QString error;
        for (const Path &name : names) {
            error = copy_entry(child(src, name), child(dst, name));
            if (!error.isEmpty())
                break;
        }
        // Popped before the error check, so the list matches the current path on failure as well.
        folders_on_way_.pop_back();
        if (!error.isEmpty())
            return error;
        // Mode and times wait until the contents are in place, since each entry created in the
        // folder updates its modification time.
        if (::chmod(dst.constData(), st.st_mode & 07777) != 0)
            return errno_text("cannot set permissions of", dst, errno);
        set_times(dst, st);
        return {};
    }

    const std::function<void(const QString &)> &hook_;
    std::vector<FileId> folders_on_way_;
    std::vector<Copied> copied_;
};

// Puts the complete item at `tmp` in place of whatever is at `dest`, in one step where the file
// system allows it. On success `*old_at` names where the replaced item now is (empty when nothing
// was there any more); on failure everything is as it was.
QString replace_item(const Path &tmp, const Path &dest, Path *old_at, bool use_flags)
{
    old_at->clear();
    const int err = !use_flags                                                                                 ? EINVAL
                    : ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, dest.constData(), RENAME_EXCHANGE) == 0 ? 0
                                                                                                               : errno;
    // After an exchange the old item sits under the temporary name, so that is the path the caller
    // must delete.
    if (err == 0) {
        *old_at = tmp;
        return {};
    }
    // Checked before the error is judged, because an exchange also fails when `dest` has vanished;
    // a plain rename is then enough.
    if (!lexists(dest)) {  // nothing to replace any more
        const int placed = rename_noreplace(tmp, dest, use_flags);
        return placed == 0 ? QString() : errno_text("cannot rename into place", dest, placed);
    }
    if (err != EINVAL && err != ENOSYS)
        return errno_text("cannot replace", dest, err);
    // No exchange on this file system: set the old item aside, then put the new one in.
    const Path aside = temp_beside(dest);
    if (const int moved = rename_noreplace(dest, aside, use_flags); moved != 0)
        return errno_text("cannot set aside", dest, moved);
    // If the new item cannot take the name, the old one is put back under it before the failure is
    // reported.
    if (const int placed = rename_noreplace(tmp, dest, use_flags); placed != 0) {
        rename_noreplace(aside, dest, use_flags);
        return errno_text("cannot rename into place", dest, placed);
    }
    *old_at = aside;
    return {};
}

// Runs a single operation. Temporaries lie in the destination's own folder, so the final rename
// does not have to cross volumes.
class OpRunner {
public:
    // `pre_remove` serves only as a yes or no here; the item replaced is the one at `dest`.
    OpRunner(const FileOp &op, const FileOpsExecutor &executor)
        : src_(encode(op.src)),
          dest_(encode(op.dest)),
          replace_(!op.pre_remove.isEmpty()),
          use_flags_(executor.use_rename_flags),
          copier_(executor.after_entry_copied)
    { }

    FileOpOutcome move()
    {
        if (!replace_) {
            const int renamed = rename_noreplace(src_, dest_, use_flags_);
            if (renamed == 0)
                return {true, {}};
            // Only EXDEV leads to copying. Any other error, such as a taken name, ends the move
            // with the source untouched.
            if (renamed != EXDEV)
                return failed("cannot move to", dest_, renamed);
            const Path tmp = temp_beside(dest_);
            if (QString error = copy_to(tmp); !error.isEmpty())
                return {false, error};
            // The name may have been taken during a long copy. Then the copy is discarded and the
            // source, not yet touched, remains.
            if (const int placed = rename_noreplace(tmp, dest_, use_flags_); placed != 0) {
                remove_tree(tmp);
                return failed("cannot rename into place", dest_, placed);
            }
            return remove_source();
        }
        const Path tmp = temp_beside(dest_);
        // Bringing the source to the temporary name first lets replace_item treat a renamed and a
        // copied item alike.
        const int renamed = rename_noreplace(src_, tmp, use_flags_);
        if (renamed != 0 && renamed != EXDEV)
            return failed("cannot move", src_, renamed);
        if (renamed == EXDEV) {
            if (QString error = copy_to(tmp); !error.isEmpty())
                return {false, error};
        }
        Path old_at;
        if (QString error = replace_item(tmp, dest_, &old_at, use_flags_); !error.isEmpty()) {
            // After a copy the temporary is a duplicate and can be deleted. After a rename it is
            // the only instance of the user's item, so it must go back to the source path and
            // never be removed.
            if (renamed == EXDEV) {
                remove_tree(tmp);
            } else if (const int back = rename_noreplace(tmp, src_, use_flags_); back != 0) {
                error += QStringLiteral("; the item is kept at ") + decode(tmp);
            }
            return {false, error};
        }
        // The new item is in place from here on, so the outcome stays done whatever the cleanup
        // yields. Only the first cleanup error is passed on.
        FileOpOutcome outcome = remove_old(old_at);
        if (renamed == EXDEV) {
            const FileOpOutcome source = remove_source();
            if (outcome.error.isEmpty())
                outcome.error = source.error;
        }
        return outcome;
    }

    FileOpOutcome copy()
    {
        // A copy is built under the temporary name even when nothing is replaced, so an unfinished
        // one never shows at the destination.
        const Path tmp = temp_beside(dest_);
        if (QString error = copy_to(tmp); !error.isEmpty())
            return {false, error};
        if (!replace_) {
            if (const int placed = rename_noreplace(tmp, dest_, use_flags_); placed != 0) {
                remove_tree(tmp);
                return failed("cannot copy to", dest_, placed);
            }
            return {true, {}};
        }
        Path old_at;
        if (QString error = replace_item(tmp, dest_, &old_at, use_flags_); !error.isEmpty()) {
            remove_tree(tmp);
            return {false, error};
        }
        return remove_old(old_at);
    }

private:
    static FileOpOutcome failed(const char *what, const Path &path, int err)
    {
        return {false, errno_text(what, path, err)};
    }

    // Leaves either a complete item at `tmp` or an error after clearing away the partial one.
    QString copy_to(const Path &tmp)
    {
        QString error = copier_.copy_entry(src_, tmp);
        if (!error.isEmpty())
            remove_tree(tmp);
        return error;
    }

    FileOpOutcome remove_old(const Path &old_at)
    {
        if (old_at.isEmpty())
            return {true, {}};
        // Failing to delete the old item is reported beside done = true, as the new item has
        // already arrived.
        return {true, remove_tree(old_at)};
    }

    // After a move across volumes: the item is complete at its destination; the source goes,
    // except for anything that appeared or changed in it during the copy.
    FileOpOutcome remove_source() const
    {
        const QString kept = copier_.remove_copied_sources();
        return {true, kept.isEmpty() ? QString() : QStringLiteral("moved, but ") + kept};
    }

    Path src_;
    Path dest_;
    bool replace_;
    bool use_flags_;
    TreeCopier copier_;
};

// Tests the paths again just before the work, as the disk may have changed since planning. An
// empty string means go ahead.
QString refusal(const FileOp &op)
{
    if (!lexists(encode(op.src)))
        return QStringLiteral("the item no longer exists");
    const QString src_real = resolved_path(op.src);
    if (src_real == resolved_path(op.dest))
        return QStringLiteral("the item is already in place");
    // Tests the destination's folder, since the destination itself may not exist yet: moving /a to
    // /a/b/a is refused because /a/b lies in /a.
    if (path_is_within(resolved_path(QFileInfo(op.dest).path()), src_real))
        return QStringLiteral("a folder cannot go into itself");
    // Matters only for an overwrite: putting /d/x/x at /d/x would delete the source along with the
    // old /d/x.
    if (!op.pre_remove.isEmpty() && replacing_would_remove_source(op.src, op.dest))
        return QStringLiteral("the item lies inside the item it would replace");
    return {};
}

}  // namespace

FileOpOutcome FileOpsExecutor::run(const FileOp &op) const
{
    if (op.src.isEmpty() || op.dest.isEmpty())
        return {false, QStringLiteral("incomplete operation")};
    if (const QString refused = refusal(op); !refused.isEmpty())
        return {false, refused};
    OpRunner runner(op, *this);
    // Any action other than "move" copies. "copytree" and "copy2" take the same route because
    // copy_entry looks at the actual type on disk.
    return op.action == QLatin1String("move") ? runner.move() : runner.copy();
}
