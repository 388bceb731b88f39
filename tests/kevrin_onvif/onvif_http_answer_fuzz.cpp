// Any bytes a camera sends, split into pieces of any size and ended by a close
// or a reset, end the answer as read or refused, never yield more body than
// they held, and a reset never completes an answer still being read.
#include "OnvifHttpParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const qint64 piece = (bytes[0] & 0x7f) + 1;
    const bool reset = (bytes[0] & 0x80) != 0;
    const char* data = reinterpret_cast<const char*>(bytes + 1);
    const qint64 total = qint64(size) - 1;
    OnvifHttpParser parser;
    QByteArray body;
    for (qint64 at = 0; at < total; at += piece)
        parser.feed(data + at, qMin(piece, total - at), body);
    const bool doneBefore = parser.state() == OnvifHttpParser::State::Done;
    if (reset)
        parser.connectionLost();
    else
        parser.peerClosed();
    if (reset && !doneBefore && parser.state() == OnvifHttpParser::State::Done)
        std::abort();
    const bool ended = parser.state() == OnvifHttpParser::State::Done
                       || parser.state() == OnvifHttpParser::State::Failed;
    if (!ended || body.size() > total)
        std::abort();
    return 0;
}
