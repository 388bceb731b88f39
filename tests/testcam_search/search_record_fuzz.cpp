// Operator record files and set-up bodies from the network are outside input
// of the test camera's search record.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "testcam_search_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
