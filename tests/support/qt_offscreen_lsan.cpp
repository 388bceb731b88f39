// Qt's offscreen platform plugin never frees its screen; the leak checker of
// sanitizer builds is told so. Full stacks on allocation are needed for the
// plugin's frames to show. Add this file to the sources of GUI test binaries.
// The hooks must be visible to the sanitizer runtime, which is a shared library.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

extern "C" __attribute__((visibility("default"))) const char *__lsan_default_options()
{
    return "fast_unwind_on_malloc=0:print_suppressions=0";
}
