// Qt and GLib (Qt's event dispatcher) are not built with ThreadSanitizer, so
// their own locks are invisible to it: memory and descriptors that their
// threads (event wake-ups, the network, bearer and D-Bus threads) hand to each other
// look raced when their code touches them through an intercepted call
// (memcmp, memcpy, free, write). Those calls from these libraries are not
// checked; every access made by our own code still is.
// The runtime looks the function up in the program's dynamic symbols.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt5Core.so\n"
           "called_from_lib:libQt5Network.so\n"
           "called_from_lib:libQt5DBus.so\n"
           "called_from_lib:libglib-2.0.so\n";
}
