// The extractor must give the frames a plain reading of the whole stream gives,
// however its input is cut, and never crash or hang on any input.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses the cut sizes; small limits make refusals likely.
    const uint8_t step = data[0];
    const uint32_t maxlen = (data[1] & 1) ? 64 : 0;
    std::string stream(reinterpret_cast<const char *>(data + 2), size - 2);
    std::vector<size_t> cuts;
    for (size_t pos = 0, i = 0; pos < stream.size(); ++i) {
        pos += 1 + ((step >> (i % 8)) & 0x0f);
        cuts.push_back(pos);
    }
    const std::vector<std::string> whole = framing::extract_once(stream, {}, maxlen);
    if (whole != framing::extract_once(stream, cuts, maxlen) || whole != framing::reference_frames(stream, maxlen))
        abort();
    return 0;
}
