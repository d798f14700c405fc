#pragma once

#include "core/language.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Writes `image` in the image writer's format `format` ("PNG", "JPEG", "WEBP") as a new file at
// `path`; a file already there is never replaced. Empty on success; otherwise why not, in a few
// words of `language` ("permission denied", "no such folder"), and nothing is left at `path`.
QString write_screenshot_file(const QImage &image, const QString &path, const QByteArray &format, Language language);
