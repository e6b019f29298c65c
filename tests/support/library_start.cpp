// What the shared libraries allocate while they start, before main, is theirs for the life of the
// process, and LeakSanitizer does not look at it. GLib's first table of quarks is one such block:
// GLib drops it on purpose when the table grows (lookups read it without a lock), and a test that
// loads GStreamer's plugins (the video check, the video fixtures) grows it. Linked into each test
// program, not the support library: the program's own first initializer runs before the libraries'
// and its constructors after them.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

void before_the_libraries() { __lsan_disable(); }
__attribute__((constructor)) void after_the_libraries() { __lsan_enable(); }

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const ignore_library_start)() = before_the_libraries;

// The same for a library a plugin brings in after main: the SRT library, loaded with libavformat by
// GStreamer's libav plugin (the decoders the tests measure against), at times leaves a block of its
// start-up unreachable. Nothing of ours calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsrt-gnutls.so\n"; }
#endif
