#pragma once

#include <QSet>
#include <QString>

// File kinds by extension (compared in lower case, with the leading dot).

// The sixteen extensions of files that are pages themselves: images, videos and text.
const QSet<QString> &viewable_extensions();
// Extensions opened as books of their own: archives, PDF and ".epub".
const QSet<QString> &container_extensions();
const QSet<QString> &video_extensions();

// ".jpg" for "a/B.JPG"; empty when the name has no dot.
QString lower_extension(const QString &path);
bool is_video_name(const QString &name);
// An existing regular file that is a page itself (opened with its folder, not catalogued).
bool is_single_page_file(const QString &path);
