/*
 * Sets up the process that a fuzz target runs in, and gives the targets a fixed pattern of archive
 * reads and a file that lives as long as its object. init comes first: it redirects the settings
 * folder and picks the offscreen platform before it makes the application object, and it stops the
 * process if no temporary folder can be had for TempFile to write into.
 */
#include "fuzz_support.h"

#include "containers/private_temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

QByteArray &config_folder()
{
    // Built on the first call, which init makes before it registers remove_config_folder. Exit
    // runs such things in reverse order, so the string still exists when the handler reads it.
    static QByteArray folder;
    return folder;
}

void remove_config_folder()
{
    QDir(QString::fromLocal8Bit(config_folder())).removeRecursively();
}

}  // namespace

void init(App app)
{
    // Nothing the targets run may read or write the user's settings: a fresh folder of our own.
    QByteArray &config = config_folder();
    config = QDir::tempPath().toLocal8Bit() + "/varnock-fuzz-config-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so config holds the real folder name
    // afterwards.
    if (!mkdtemp(config.data()))
        std::abort();
    std::atexit(remove_config_folder);
    qputenv("XDG_CONFIG_HOME", config);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    // The application object keeps references to argc and argv, so they are static and outlast
    // init.
    static int argc = 1;
    static char name[] = "varnock-fuzz";
    static char *argv[] = {name, nullptr};
    // Lives for the whole run: libFuzzer never returns to a point where it could go.
    if (app == App::gui)
        new QGuiApplication(argc, argv);
    else
        new QCoreApplication(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("VarnockFuzz"));
    if (PrivateTempDir::path().isEmpty())
        std::abort();
}

void exercise_reader(ArchiveReader &reader)
{
    reader.set_member_size_cap(kMemberCap);
    const QList<MemberInfo> members = reader.list();
    (void)reader.listing_error();
    (void)reader.format();
    for (const MemberInfo &m : members)
        (void)reader.read_member(m.index);
    for (qsizetype i = members.size() - 1; i >= 0; --i)
        (void)reader.read_member(members[i].index);
    (void)reader.read_member(-1);
    (void)reader.read_member(int(members.size()));
    qint64 seen = 0;
    (void)reader.for_each_member([](const MemberInfo &m) { return !m.is_dir; },
                                 [&seen](const MemberInfo &, const QByteArray &bytes) {
                                     seen += bytes.size();
                                     return true;
                                 });
    // Stopping the walk at once must leave the reader usable.
    (void)reader.for_each_member([](const MemberInfo &) { return true; },
                                 [](const MemberInfo &, const QByteArray &) { return false; });
    if (!members.isEmpty())
        (void)reader.read_member(members.first().index);
}

TempFile::TempFile(const QByteArray &bytes, const QString &suffix)
    : path_(PrivateTempDir::write_file(bytes, suffix)) { }

TempFile::~TempFile()
{
    // An empty path means that no file was written.
    if (!path_.isEmpty())
        QFile::remove(path_);
}

}  // namespace fuzz
