#pragma once
// The camera's canned JSON bodies, in the forms the station's parsers read.
#include <stdint.h>

#include <string>

namespace testcam {

// Parameter kinds of get and set (low half of the command number).
enum ParamKind : uint16_t {
    kParamBaseInfo = 0x1000,
    kParamDatetime = 0x1004,
    kParamWifiSignal = 0x101F,
    kParamCellularSignal = 0x1021,
};

// The body of a parameter kind nobody has set.
std::string cannedParam(uint16_t kind);
// Storage card information.
std::string storageInfo();

} // namespace testcam
