// Linked into every test executable. The media back-end (GStreamer) runs its streaming work on
// GLib's shared thread pool. An idle thread of that pool ends on its own: 15 s after its last
// task, or half a second after it when two others idle already. At exit such a thread can end
// while LeakSanitizer's tracer is stopping the threads to look for leaks, and the tracer then
// crashes instead of reporting. Idle pool threads here wait for work without a time-out and
// without a limit on their number, so none ends on its own: at exit they sit blocked, as a
// thread must for the tracer. The reader never sets these, so the tests see its own behaviour.
//
// GLib is loaded with the toolkit; its functions are looked up, not linked, so the tests need
// no GLib headers. Without GLib there is no such pool and nothing to do.
#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool lasting_pool_threads = [] {
    using set_max_idle_time = void (*)(unsigned int);
    using set_max_unused_threads = void (*)(int);
    if (auto set_idle = reinterpret_cast<set_max_idle_time>(::dlsym(RTLD_DEFAULT, "g_thread_pool_set_max_idle_time")))
        set_idle(0);  // 0: no time-out
    if (auto set_unused =
            reinterpret_cast<set_max_unused_threads>(::dlsym(RTLD_DEFAULT, "g_thread_pool_set_max_unused_threads")))
        set_unused(-1);  // -1: no limit
    return true;
}();

}  // namespace
