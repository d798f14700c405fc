#pragma once

#include <QSet>
#include <QString>

// A pending request to reveal a path in the folder tree. The tree's model reads folders in the
// background, so a reveal is retried as the folders on the way load. The latest request wins.
// Paths are compared whole component by component, never as text prefixes ("/a/Comics2" does
// not lie below "/a/Comics").
class TreeRevealRequest {
public:
    // Absolute against the working folder, without repeated separators, "." and ".." parts or a
    // trailing separator. Links are not resolved and case is kept.
    static QString normal_form(const QString &path);

    // Replaces any earlier request.
    void request(const QString &path);
    void clear() { pending_.clear(); }

    bool is_pending() const { return !pending_.isEmpty(); }
    // The normal form of the requested path; empty when nothing is pending.
    const QString &path() const { return pending_; }

    // Whether the load of `loaded_folder` can move the pending path's row: the folder is the
    // path itself or lies on its way (an ancestor).
    bool concerns(const QString &loaded_folder) const;

    // Whether the load of `loaded_folder` puts the row in its final place, so that a reveal made
    // now carries the request out: the folder is the path itself or the folder that holds it.
    // A file is never reported as loaded, so a request for a file ends with its folder.
    bool completed_by(const QString &loaded_folder) const;

    // The folder that holds the pending path ("/" for a top-level entry); empty when nothing is
    // pending or the path is the root itself.
    QString holding_folder() const;

    // Remembers that the model has read `folder`, so that a later request whose row is already
    // in its final place is carried out by its first reveal instead of waiting for a load that
    // will not come again.
    void note_loaded(const QString &folder);
    // Whether the folder that holds the pending path (or the path itself) was read already.
    bool is_settled() const;

private:
    QString pending_;
    QSet<QString> loaded_folders_;
};
