#pragma once

#include <QString>

// The `unrar` executable beside the program, which RAR books need. Looked for in the program
// folder only (never the current folder or a folder taken from the command line); only a
// regular file that the process may already execute counts: the program grants no permission.
class UnrarTool {
public:
    // QCoreApplication::applicationDirPath(), or empty before the application object exists.
    static QString program_folder();
    // `folder`/"unrar" when it is a usable executable (links followed; the link's own path is
    // returned); empty otherwise.
    static QString find(const QString &folder);
    // At start-up: the first usable of "unrar", "UnRAR.exe" and "unrar.exe" in `folder`.
    static QString find_at_start_up(const QString &folder);

    // The executable the RAR reader runs, process-wide; replaced as one unit.
    static void set_tool_path(const QString &path);
    static QString tool_path();

    // The warning shown when it is missing, in `lang` ("日本語" or any other for English).
    static QString missing_title(const QString &lang);
    static QString missing_text(const QString &lang, const QString &folder);
};
