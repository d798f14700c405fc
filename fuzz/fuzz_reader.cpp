// One reader opened over the bytes whatever they hold, then every member. Built once per
// reader: FUZZ_READER is zip, seven_zip or rar.
#include "fuzz_support.h"

#include "containers/libarchive_reader.h"
#include "containers/zip_reader.h"

VARNOCK_FUZZ_INIT(fuzz::App::core)

namespace {

template <class R> void exercise(Result<std::unique_ptr<R>> r)
{
    if (r.ok() && r.value)
        fuzz::exercise_reader(*r.value);
}

}  // namespace

#define FUZZ_READER_zip 1
#define FUZZ_READER_seven_zip 2
#define FUZZ_READER_rar 3
#define FUZZ_CAT(a, b) a##b
#define FUZZ_KIND(k) FUZZ_CAT(FUZZ_READER_, k)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::bytes_of(data, size);
#if FUZZ_KIND(FUZZ_READER) == FUZZ_READER_zip
    // libzip with its libarchive fall-back, and the streaming reader that rescues damaged ones.
    exercise(ZipReader::open_memory(bytes));
    exercise(LibarchiveReader::open_memory(bytes, LibarchiveReader::Kind::zip_streaming));
    exercise(LibarchiveReader::open_memory(bytes, LibarchiveReader::Kind::zip_seekable));
#elif FUZZ_KIND(FUZZ_READER) == FUZZ_READER_seven_zip
    exercise(LibarchiveReader::open_memory(bytes, LibarchiveReader::Kind::seven_zip));
#elif FUZZ_KIND(FUZZ_READER) == FUZZ_READER_rar
    exercise(LibarchiveReader::open_memory(bytes, LibarchiveReader::Kind::rar));
#else
#error "FUZZ_READER must be zip, seven_zip or rar"
#endif
    return 0;
}
