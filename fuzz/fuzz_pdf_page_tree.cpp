// The page-tree check over raw bytes: stream lengths, cross-reference tables and /Kids arrays
// read from hostile input, many times faster than a whole PDF opening.
#include "fuzz_support.h"

#include "containers/pdf_page_tree.h"

VARNOCK_FUZZ_INIT(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)pdf_page_tree_has_cycle(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
