#pragma once

// A main window shown and active, for tests whose keys and focus go through the window system.
#include "app/manga_viewer.h"

#include <QtTest>

#include <memory>

inline std::unique_ptr<MangaViewer> shown_window()
{
    auto w = std::make_unique<MangaViewer>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window did not become active");
    return w;
}
