#include "bench_commands.h"

#include "core/app_constants.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>

namespace {

struct Command {
    const char *name;
    const char *usage;
    int arg_count;  // words after the name; -1: the command checks them itself
    std::function<int(const QStringList &)> run;
};

const QList<Command> &commands()
{
    static const QList<Command> list = {
        {"pages", "pages BOOK   the page list as the window would make it", 1, bench_pages},
        {"read", "read BOOK    every page through the page bytes reader, on two threads", 1, bench_read},
        {"open", "open BOOK    milliseconds from opening to the page list installed", 1, bench_open},
        {"turn", "turn BOOK [--pages N] [--every MS] [--spread]   page turns in a window", -1, bench_turn},
        {"make-book",
         "make-book OUT.cbz|OUT.cb7 --pages N --size WxH [--stored-backwards]   a CBZ or solid CB7 of photo-like JPEG "
         "pages",
         -1, bench_make_book},
    };
    return list;
}

int usage()
{
    QTextStream err(stderr);
    err << "usage: varnock-bench COMMAND ...\n";
    for (const Command &c : commands())
        err << "  " << c.usage << "\n";
    return 2;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Leaks inside system libraries the tool does not own (as tests/lsan.supp lists them for the
// tests), so that a sanitizer build reports only the program's own.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Pdf\nleak:libfontconfig\nleak:libdbus\nleak:libglib\nleak:libgobject\n"
           "leak:libgst\nleak:libpulse\n";
}
#endif

// Diagnostic and benchmark tool: drives the reader's own code without showing a window.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tool opens books as the window does, and the window reads and writes the settings
    // store: keep that in a folder of the tool's own, never the user's settings file.
    QTemporaryDir config_home;
    if (!config_home.isValid()) {
        QTextStream(stderr) << "varnock-bench: cannot make a private settings folder\n";
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
    QApplication app(argc, argv);
    // The toolkit holds file names as Unicode text and cannot name a file whose name is not
    // UTF-8 (decoding it replaces the bad bytes): say so rather than "no such file".
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QString::fromUtf8(raw).toUtf8() != raw) {
            QTextStream(stderr) << "varnock-bench: " << QString::fromUtf8(raw)
                                << ": the name is not valid UTF-8; files and folders so named cannot be opened\n";
            return 1;
        }
    }
    probe_optional_readers();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    for (const Command &c : commands()) {
        if (name != QLatin1String(c.name))
            continue;
        if (c.arg_count >= 0 && args.size() != c.arg_count) {
            QTextStream(stderr) << "usage: varnock-bench " << c.usage << "\n";
            return 2;
        }
        return c.run(args);
    }
    return usage();
}
