#pragma once

#include "containers/archive_reader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Shared set-up of the fuzz targets: a private settings folder, no Qt or program chatter on the
// terminal, the application object the code under test expects.
namespace fuzz {

enum class App { core, gui };

// Once per process, from LLVMFuzzerInitialize.
void init(App app);

inline QByteArray bytes_of(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Decoded members larger than this are refused, so one input stays quick and small in memory.
constexpr qint64 kMemberCap = 16LL * 1024 * 1024;

// Lists the archive and reads every member: in stored order, backwards (the readers that walk
// front to back must start again), out of range, and in one pass.
void exercise_reader(ArchiveReader &reader);

// A file in the process's private temporary folder holding `bytes`, removed when it goes.
class TempFile {
public:
    TempFile(const QByteArray &bytes, const QString &suffix);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const QString &path() const { return path_; }
    bool ok() const { return !path_.isEmpty(); }

private:
    QString path_;
};

}  // namespace fuzz

// The libFuzzer start-up hook of a target that needs nothing more than the set-up above.
#define VARNOCK_FUZZ_INIT(app)                                                                                         \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                                               \
    {                                                                                                                  \
        fuzz::init(app);                                                                                               \
        return 0;                                                                                                      \
    }
