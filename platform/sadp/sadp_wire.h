#pragma once
// The datagram format shared by the station side and the camera side of the
// search (described in README.md). Everything a peer sends is checked here
// before anyone looks at it.
#include <stddef.h>
#include <stdint.h>
#include <string>

namespace sadpwire {

constexpr char kMagic[4] = {'Z', 'S', 'D', 'P'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 24;
constexpr size_t kMaxDatagram = 4096;
constexpr size_t kMaxBody = kMaxDatagram - kHeaderSize;
constexpr unsigned short kDefaultRequestPort = 37310;

enum Type : uint8_t {
    SearchRequest = 1,
    SearchAnswer = 2,
    Announce = 3,
    SetEthRequest = 4,
    SetEthAck = 5,
    FactoryModeRequest = 6,
    FactoryModeAck = 7,
};

struct Message {
    uint8_t type = 0;
    uint32_t txid = 0;
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
    uint16_t port = 0;   // the camera's request port (answers, announcements)
    int32_t value = 0;   // result in acks, mode in factory-mode requests
    std::string body;    // text without NUL; a JSON object where the type carries one
};

// True when body is one JSON object.
bool isJsonObject(const std::string& body);

// Writes the datagram into out; false when the body is too long or holds a NUL.
bool encode(const Message& msg, std::string& out);

// Checks and reads one received datagram. On failure why names the reason.
bool decode(const uint8_t* data, size_t len, Message& msg, const char** why);

// Answer context handed to the search callback and back to the set-up calls.
constexpr size_t kContextSize = 64;
constexpr size_t kContextKindOffset = 40;
constexpr uint8_t kContextVersion = 1;

struct Context {
    uint32_t cameraAddr = 0;  // network order
    uint16_t cameraPort = 0;  // host order
    uint8_t mac[6] = {0, 0, 0, 0, 0, 0};
    std::string adapter;      // at most 15 bytes
    uint32_t ifindex = 0;
    uint32_t kind = 0;        // 1 broadcast answer, 4 announcement heard by the sniffer
};

void writeContext(const Context& ctx, uint8_t out[kContextSize]);
bool readContext(const uint8_t* in, Context& ctx);

} // namespace sadpwire
