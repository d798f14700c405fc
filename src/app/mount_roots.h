#pragma once

#include <QStringList>

// The folders under which removable and network volumes are mounted: "/media", "/run/media"
// and "/mnt".
QStringList default_mount_roots();

// Reads the entries of each of `roots` once and keeps none of them: reading a mount root wakes
// the automounter for the volumes it serves, so that the folder tree finds what was mounted
// since. A root that is missing or cannot be read is passed over without a word. Returns the
// roots whose entries were read.
QStringList list_mount_roots(const QStringList &roots);
