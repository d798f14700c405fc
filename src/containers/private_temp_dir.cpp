#include "private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {

QTemporaryDir &process_dir()
{
    // Made once, thread-safely; QTemporaryDir creates it with owner-only permissions.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/varnock-XXXXXX"));
    return dir;
}

} // namespace

QString PrivateTempDir::path()
{
    QTemporaryDir &dir = process_dir();
    return dir.isValid() ? dir.path() : QString();
}

std::unique_ptr<QTemporaryDir> PrivateTempDir::make_folder()
{
    const QString root = path();
    if (root.isEmpty())
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/x-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

QString PrivateTempDir::write_file(const QByteArray &bytes, const QString &suffix)
{
    const QString root = path();
    if (root.isEmpty())
        return {};
    QTemporaryFile file(root + QStringLiteral("/f-XXXXXX") + suffix);
    if (!file.open())
        return {};
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        return {};  // autoRemove deletes the partial file
    }
    file.setAutoRemove(false);
    const QString written = file.fileName();
    file.close();
    return written;
}
