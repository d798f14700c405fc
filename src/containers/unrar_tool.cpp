#include "unrar_tool.h"

#include "core/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cstdio>
#include <unistd.h>

namespace {

QMutex &tool_lock()
{
    static QMutex lock;
    return lock;
}

QString &tool_value()
{
    static QString value;
    return value;
}

// A regular file (after links) that this process may run.
bool usable(const QString &path, bool report)
{
    const QFileInfo fi(path);  // QFileInfo follows links for isFile
    if (!fi.exists() || !fi.isFile())
        return false;
    if (::access(QFile::encodeName(path).constData(), X_OK) != 0) {
        if (report) {
            std::printf("[UNRAR] %s is not executable; it is not used (give it execute permission yourself)\n",
                        qPrintable(path));
            std::fflush(stdout);
        }
        return false;
    }
    return true;
}

}  // namespace

QString UnrarTool::program_folder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString UnrarTool::find(const QString &folder)
{
    if (!QDir::isAbsolutePath(folder))  // a relative folder would mean the current one
        return {};
    const QString candidate = QDir(folder).filePath(QStringLiteral("unrar"));
    return usable(candidate, true) ? candidate : QString();
}

QString UnrarTool::find_at_start_up(const QString &folder)
{
    if (!QDir::isAbsolutePath(folder))
        return {};
    for (const char *name : {"unrar", "UnRAR.exe", "unrar.exe"}) {
        const QString candidate = QDir(folder).filePath(QLatin1String(name));
        if (usable(candidate, false))
            return candidate;
    }
    return {};
}

void UnrarTool::set_tool_path(const QString &path)
{
    QMutexLocker lock(&tool_lock());
    tool_value() = path;
}

QString UnrarTool::tool_path()
{
    QMutexLocker lock(&tool_lock());
    return tool_value();
}

QString UnrarTool::missing_title(const QString &lang)
{
    return text_language(lang) == Language::japanese ? QStringLiteral("⚙️ unrar が見つかりません")
                                                     : QStringLiteral("⚙️ unrar Missing");
}

QString UnrarTool::missing_text(const QString &lang, const QString &folder)
{
    if (text_language(lang) == Language::japanese)
        return QStringLiteral("RAR/CBR形式ファイルを開くために必要な 'unrar' が見つかりません。\n\n"
                              "以下のアプリフォルダ（同階層）の中に 'unrar' を配置してください：\n📂 ")
               + folder
               + QStringLiteral("\n\n※Linux用の適切な unrar 実行ファイル（実行権限付き。Debian では unrar-free "
                                "パッケージの /usr/bin/unrar へのリンクで可）を配置してください。");
    return QStringLiteral("The required executable 'unrar' to open RAR/CBR files is missing.\n\n"
                          "Please place 'unrar' into the following folder:\n📂 ")
           + folder
           + QStringLiteral("\n\nPlease place a valid unrar executable for Linux, with execute permission "
                            "(on Debian a link to /usr/bin/unrar from the unrar-free package will do).");
}
