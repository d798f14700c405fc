#include "seven_zip_tool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <climits>
#include <numeric>
#include <unistd.h>

namespace {

bool is_runnable_file(const QString &path)
{
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

QStringList search_path_folders()
{
    QStringList folders;
    QString path;
    if (!qEnvironmentVariableIsSet("PATH")) {
        char buf[1024];
        const size_t n = ::confstr(_CS_PATH, buf, sizeof buf);
        path = n > 0 && n <= sizeof buf ? QString::fromLocal8Bit(buf) : QStringLiteral("/bin:/usr/bin");
    } else {
        path = qEnvironmentVariable("PATH");
    }
    for (const QString &f : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // A relative entry names the current folder (or one below it): never searched.
        if (QDir::isAbsolutePath(f) && !folders.contains(f))
            folders.append(f);
    }
    return folders;
}

struct ToolRun {
    QByteArray out;
    bool completed = false;  // ended by itself, in time, within the size cap
    bool fatal = true;  // crashed or ended with a fatal status (2 and above)
};

ToolRun run_tool(const QString &exe, const QStringList &args, int timeout_ms, qint64 cap)
{
    ToolRun run;
    QProcess p;
    p.setProgram(exe);
    p.setArguments(args);
    // No input: a tool that asks for a password gets end-of-file instead of waiting.
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(timeout_ms);
    p.start();
    if (!p.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        return run;
    bool too_much = false;
    while (p.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || too_much) {
            p.kill();
            p.waitForFinished(5000);
            return run;
        }
        const int slice = int(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime())));
        if (!p.waitForReadyRead(slice))
            p.waitForFinished(slice);
        run.out += p.readAllStandardOutput();
        too_much = run.out.size() > cap;
    }
    run.out += p.readAllStandardOutput();
    if (run.out.size() > cap)
        return run;
    run.completed = true;
    run.fatal = p.exitStatus() != QProcess::NormalExit || p.exitCode() >= 2;
    return run;
}

bool is_listing_space(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x20) || u == 0x85 || u == 0xA0 || u == 0x1680
           || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

QString trimmed_listing(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && is_listing_space(s[b]))
        ++b;
    while (e > b && is_listing_space(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Python-style quoted literal of a name, for the guard's message.
QString quoted_literal(const QString &s)
{
    const QChar quote =
        s.contains(QLatin1Char('\'')) && !s.contains(QLatin1Char('"')) ? QLatin1Char('"') : QLatin1Char('\'');
    QString out(quote);
    const QList<uint> code_points = s.toUcs4();
    for (const uint cp : code_points) {
        if (cp == '\\' || cp == quote.unicode()) {
            out += QLatin1Char('\\') + QChar(cp);
        } else if (cp == '\n') {
            out += QLatin1String("\\n");
        } else if (cp == '\r') {
            out += QLatin1String("\\r");
        } else if (cp == '\t') {
            out += QLatin1String("\\t");
        } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && !QChar::isPrint(char32_t(cp)))) {
            if (cp <= 0xFF)
                out += QStringLiteral("\\x%1").arg(cp, 2, 16, QLatin1Char('0'));
            else if (cp <= 0xFFFF)
                out += QStringLiteral("\\u%1").arg(cp, 4, 16, QLatin1Char('0'));
            else
                out += QStringLiteral("\\U%1").arg(cp, 8, 16, QLatin1Char('0'));
        } else {
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1);
        }
    }
    return out + quote;
}

QString link_target(const QString &path)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf);
    return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
}

// Made absolute, links followed, "." and ".." folded; parts that do not exist stay as given.
QStringList resolved_components(const QString &path)
{
    const QString absolute = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList todo = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList done;
    int links = 0;
    while (!todo.isEmpty()) {
        const QString c = todo.takeFirst();
        if (c == QLatin1String("."))
            continue;
        if (c == QLatin1String("..")) {
            if (!done.isEmpty())
                done.removeLast();
            continue;
        }
        const QString here = QLatin1Char('/') + (done + QStringList{c}).join(QLatin1Char('/'));
        const QString target = links < 64 && QFileInfo(here).isSymLink() ? link_target(here) : QString();
        if (target.isEmpty()) {
            done.append(c);
            continue;
        }
        ++links;
        if (QDir::isAbsolutePath(target))
            done.clear();
        todo = target.split(QLatin1Char('/'), Qt::SkipEmptyParts) + todo;
    }
    return done;
}

}  // namespace

QString find_7z_exe()
{
    const QString name = QStringLiteral("7z");
    for (const QString &folder : search_path_folders()) {
        const QString candidate = QDir(folder).filePath(name);
        if (is_runnable_file(candidate))
            return candidate;
    }
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
        if (is_runnable_file(beside))
            return beside;
    }
    return {};
}

QString tool_member_extension(const QString &name)
{
    const QString component = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    for (qsizetype i = 0; i < dot; ++i)
        if (component[i] != QLatin1Char('.'))
            return component.mid(dot).toLower();
    return {};
}

QList<ToolListedEntry> parse_7z_entries(const QByteArray &output)
{
    QString text;
    {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = decoder.decode(output);
    }
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\x1c\x1d\x1e\u0085\u2028\u2029]"));
    QList<ToolListedEntry> entries;
    for (const QString &raw : text.split(breaks)) {
        const QString line = trimmed_listing(raw);
        const QString value = trimmed_listing(line.mid(line.indexOf(QLatin1Char('=')) + 1));
        if (line.startsWith(QLatin1String("Path ="))) {
            entries.append({value});
        } else if (entries.isEmpty()) {
            continue;
        } else if (line.startsWith(QLatin1String("Folder ="))) {
            entries.last().is_folder = value == QLatin1String("+");
        } else if (line.startsWith(QLatin1String("Size ="))) {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            entries.last().size = ok && size >= 0 ? size : -1;
        }
    }
    return entries;
}

QStringList parse_7z_listing(const QByteArray &output, const QSet<QString> &valid_extensions)
{
    QStringList names;
    QSet<QString> seen;
    for (const ToolListedEntry &entry : parse_7z_entries(output)) {
        const QString &name = entry.path;
        // A name that is not UTF-8 cannot be handed back to the tool, so it could not be read.
        if (name.contains(QChar::ReplacementCharacter) || !valid_extensions.contains(tool_member_extension(name)))
            continue;
        // The tool extracts every member of a name at once: only the first of equal names is a
        // page, read as that member alone.
        if (seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

QStringList list_files_with_7z_exe(const QString &archive_path, const QSet<QString> &valid_extensions, int timeout_ms)
{
    const QString exe = find_7z_exe();
    if (exe.isEmpty())
        return {};
    const ToolRun run = run_tool(
        exe, {QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt"), QStringLiteral("--"), archive_path},
        timeout_ms, kDefaultMemberSizeCap);
    // A listing cut short by an error still names the members printed before it.
    if (!run.completed)
        return {};
    return parse_7z_listing(run.out, valid_extensions);
}

QByteArray extract_file_with_7z_exe(const QString &archive_path, const QString &internal_path, int timeout_ms,
                                    qint64 size_cap)
{
    const QString exe = find_7z_exe();
    if (exe.isEmpty())
        return {};
    QElapsedTimer clock;
    clock.start();
    // The tool writes every member that bears the name, one after another, and nothing when the
    // name is not the member's own (a listed name the tool showed altered). Listing the name
    // first says which members come out and how long each is, so the bytes handed on are the
    // first such member's and nobody else's.
    // -spd: the member name is a name, never a wildcard pattern that could select other members.
    const ToolRun listed = run_tool(exe,
                                    {QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt"),
                                     QStringLiteral("-spd"), QStringLiteral("--"), archive_path, internal_path},
                                    timeout_ms, kDefaultMemberSizeCap);
    if (!listed.completed)
        return {};
    QList<qint64> sizes;
    for (const ToolListedEntry &entry : parse_7z_entries(listed.out)) {
        if (entry.path != internal_path)
            continue;
        if (entry.is_folder)
            return {};
        sizes.append(entry.size);
    }
    if (sizes.isEmpty() || (sizes.size() > 1 && sizes.contains(-1)))
        return {};
    const qint64 total = std::accumulate(sizes.begin(), sizes.end(), qint64(0));
    if (total > size_cap)
        return {};
    const int remaining = int(qMax<qint64>(1, timeout_ms - clock.elapsed()));
    const ToolRun run = run_tool(exe,
                                 {QStringLiteral("e"), QStringLiteral("-so"), QStringLiteral("-y"),
                                  QStringLiteral("-spd"), QStringLiteral("--"), archive_path, internal_path},
                                 remaining, sizes.first() >= 0 ? total : size_cap);
    // A fatal status means the bytes may be a part of the member: none are better.
    if (!run.completed || run.fatal)
        return {};
    if (sizes.first() < 0)  // one member of unrecorded length
        return run.out;
    if (run.out.size() != total)
        return {};
    return run.out.left(qsizetype(sizes.first()));
}

Result<QString> safe_join_extract_path(const QString &base_dir, const QString &internal_path)
{
    Result<QString> out;
    const QStringList base = resolved_components(base_dir);
    const QString joined =
        QDir::isAbsolutePath(internal_path) ? internal_path : base_dir + QLatin1Char('/') + internal_path;
    const QStringList target = resolved_components(joined);
    bool inside = target.size() >= base.size();
    for (qsizetype i = 0; inside && i < base.size(); ++i)
        inside = base[i] == target[i];
    if (!inside) {
        out.error = ReadError::damaged;
        out.detail = QStringLiteral("Unsafe archive entry path detected: ") + quoted_literal(internal_path);
        return out;
    }
    out.value = QLatin1Char('/') + target.join(QLatin1Char('/'));
    return out;
}
