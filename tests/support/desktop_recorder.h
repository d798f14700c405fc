#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Records what the window hands to the desktop file browser (installed with
// QDesktopServices::setUrlHandler for "file"), so that no test opens a real one.
class DesktopRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};
