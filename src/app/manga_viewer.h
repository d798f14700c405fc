#pragma once

#include "containers/page_node.h"

#include <QMainWindow>

// The one main window. All state of a running program lives here; each subsystem defines its
// operations in its own manga_viewer_<subsystem>.cpp.
class MangaViewer : public QMainWindow {
    Q_OBJECT
public:
    explicit MangaViewer(QWidget *parent = nullptr);
    ~MangaViewer() override;

    // ===== Main window and start-up (src/app) =====

    // ===== Containers and page sources (src/containers) =====

    // ===== Page display (src/display) =====

    // ===== Library browser and file management (src/browser) =====

    // ===== Input, slideshow and last state (src/input) =====

    // ===== Settings, languages and themes (src/settings) =====

    // ===== Capture and video (src/capture) =====
};
