#pragma once
// What the test camera reads from the interface it answers searches on.
#include <stdint.h>

#include <string>

namespace testcam {

struct NicInfo {
    std::string name;
    int ifindex = 0;
    uint32_t addr = 0;       // network order; 0 when the interface has no IPv4 address
    uint32_t mask = 0;       // network order
    bool broadcast = false;  // the link has broadcast (loopback has not)
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
};

// false with a message in err when there is no such interface.
bool lookupNic(const std::string &name, NicInfo &info, std::string &err);

// Dotted text of a network-order address.
std::string ipText(uint32_t addr);
// "02:00:5E:10:00:01"
std::string macText(const uint8_t mac[6]);
// Reads "xx:xx:xx:xx:xx:xx" (either case); false for anything else.
bool parseMac(const std::string &text, uint8_t mac[6]);

} // namespace testcam
