#pragma once

#include <QDateTime>
#include <QString>

// The book part of a screenshot's name: the last component of `target_path` without its last
// extension (a leading dot starts no extension), or "canvas" when no book is open.
QString screenshot_book_name(const QString &target_path);

// prefix + "_" + book name + "_page" + (index + 1) + "_" + yyyyMMdd_hhmmsszzz + "." + extension,
// the extension being `format` lower-cased.
QString screenshot_file_name(const QString &prefix, const QString &target_path, int index, const QDateTime &when,
                             const QString &format);

// `folder` joined with `name`, or, when something is already there (two shots in one
// millisecond), with "_2", "_3", ... put before the extension: a shot never replaces another.
QString unused_screenshot_path(const QString &folder, const QString &name);

// The image writer's format name for a screenshot_format setting: "JPEG" for "JPG".
QString screenshot_writer_format(const QString &format);

// The screenshot folder `folder_setting`, made with its parents when nothing exists there.
// Returns whether it exists afterwards.
bool ensure_screenshot_folder(const QString &folder_setting);
