// Operator record files and set-up bodies from the network are outside input
// of the test camera's search record.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "fuzz_memfile.h"
#include "fuzz_quiet.h"
#include "testcam_search_record.h"
#include "utl_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The password key that set-up bodies are checked with (the seeds' own).
    static const bool keyed = fuzzmem::setDeployText("[deploy]\npasswordKey=000102030405060708090a0b0c0d0e0f\n");
    if (!keyed)
        abort();
    // Refused passwords are logged by the client library: not once per input here.
    static const bool quiet = (utl_log_set_callback([](uint8_t, const char *) {}), fuzzmem::quietStdout(), true);
    (void)quiet;
    if (size == 0)
        return 0;
    testcam::NicInfo nic;
    nic.name = "eth0";
    nic.addr = 0x4001a8c0;
    nic.mask = 0x00ffffff;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    testcam::SearchRecord record;
    std::string err;
    if (data[0] & 1) {
        record.build(nic, text, err);
    } else if (record.build(nic, "", err)) {
        record.applyNetwork(text, "admin", "pw");
        record.applyFactoryTestMode(data[0] >> 1);
    }
    record.json();
    return 0;
}
