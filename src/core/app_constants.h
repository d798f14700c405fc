#pragma once

#include <QString>

// Program-wide constants, fixed during start-up and never changed afterwards.

// Selects the Unix-like side wherever the program distinguishes platforms (tool names without
// ".exe", execute permissions).
inline constexpr bool IS_MAC = true;

// The window's title; the version comes from the build (the project's version in CMake).
inline const QString WINDOW_TITLE = QStringLiteral("Varnock Viewer v" VARNOCK_VERSION);

// Key-sequence texts of the two capture shortcuts, stored and compared as written.
inline const QString DEFAULT_FULL_SHORTCUT = QStringLiteral("Ctrl+Alt+S");
inline const QString DEFAULT_CROP_SHORTCUT = QStringLiteral("Ctrl+Alt+C");

// The folder that holds the running executable: external tools are looked for there and its
// "screenshot" subfolder is the default screenshot folder. Valid once the application object
// exists.
QString CURRENT_DIR();

// Which optional readers this process has. Probed once at start-up; a missing one only switches
// its feature off, silently.
struct OptionalReaders {
    bool pdf = false;  // the PDF renderer
    bool seven_zip = false;  // the in-process 7z reader
    bool image_library = false;  // the AVIF image library
    bool avif_decoder = false;  // its AVIF decoder
    bool avif_conversion() const { return image_library && avif_decoder; }
};

// The readers this process has; probed on the first call. Main thread or any other; the
// answer never changes, except through set_optional_readers.
const OptionalReaders &optional_readers();
// Probes the readers (PDF, 7z, image library with its AVIF decoder) once, at start-up.
void probe_optional_readers();
// Tests switch readers off to exercise the fall-back roads (main thread, no reader running).
void set_optional_readers(const OptionalReaders &readers);
