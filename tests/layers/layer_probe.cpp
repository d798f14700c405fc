// Compiled against one folder's library with one header of the tree: a header of a folder the
// library links has to compile, one of a folder above it (or beside it) has to be missing.
#include VARNOCK_PROBE_HEADER

int varnock_layer_probe()
{
    return 0;
}
