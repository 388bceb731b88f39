/*
 * Turns messages into datagrams and back, and packs the answer context that travels through the
 * caller's hands. A datagram is a 24-byte header with big-endian fields followed by the body,
 * whose length is in the header. encode and decode must agree on the offsets, as must writeContext
 * and readContext. Both readers fill a local value and assign the output only after the last
 * check, so a failed read leaves the caller's object untouched.
 */
#include "sadp_wire.h"

#include <cjson/cJSON.h>
#include <string.h>

namespace sadpwire {
namespace {

// Big-endian on the wire whatever the host: 37310 is 0x91BE and goes out as 0x91, 0xBE.
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
uint16_t get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool carriesJson(uint8_t type)
{
    return type == SearchAnswer || type == Announce || type == SetEthRequest;
}

} // namespace

bool isJsonObject(const std::string& body)
{
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    bool ok = root && cJSON_IsObject(root);
    // cJSON_Delete accepts null, so a failed parse needs no branch of its own.
    cJSON_Delete(root);
    return ok;
}

bool encode(const Message& msg, std::string& out)
{
    // The size bound of 4072 also keeps the length within the 16-bit header field. A NUL is
    // refused because decode rejects it and the body is handed on as C text.
    if (msg.body.size() > kMaxBody || msg.body.find('\0') != std::string::npos)
        return false;
    uint8_t h[kHeaderSize] = {};
    memcpy(h, kMagic, 4);
    h[4] = kVersion;
    h[5] = msg.type;
    put16(h + 6, uint16_t(msg.body.size()));
    put32(h + 8, msg.txid);
    memcpy(h + 12, msg.mac, 6);
    put16(h + 18, msg.port);
    put32(h + 20, uint32_t(msg.value));
    out.assign(reinterpret_cast<const char*>(h), kHeaderSize);
    out += msg.body;
    return true;
}

bool decode(const uint8_t* data, size_t len, Message& msg, const char** why)
{
    // Lets the checks below write a reason without testing for null.
    const char* dummy;
    if (!why)
        why = &dummy;
    if (!data || len < kHeaderSize) { *why = "short datagram"; return false; }
    if (len > kMaxDatagram) { *why = "datagram too long"; return false; }
    if (memcmp(data, kMagic, 4) != 0) { *why = "bad magic"; return false; }
    if (data[4] != kVersion) { *why = "unsupported version"; return false; }
    uint8_t type = data[5];
    if (type < SearchRequest || type > FactoryModeAck) { *why = "unknown type"; return false; }
    size_t bodyLen = get16(data + 6);
    // The length must match exactly: a 30-byte datagram needs a body length of 6, so neither
    // missing nor trailing bytes pass.
    if (bodyLen != len - kHeaderSize) { *why = "length mismatch"; return false; }
    const char* body = reinterpret_cast<const char*>(data + kHeaderSize);
    if (memchr(body, 0, bodyLen)) { *why = "NUL in body"; return false; }
    Message m;
    m.type = type;
    m.txid = get32(data + 8);
    memcpy(m.mac, data + 12, 6);
    m.port = get16(data + 18);
    m.value = int32_t(get32(data + 20));
    m.body.assign(body, bodyLen);
    if (carriesJson(type) && !isJsonObject(m.body)) { *why = "body is not a JSON object"; return false; }
    if (!carriesJson(type) && bodyLen != 0) { *why = "unexpected body"; return false; }
    if ((type == SearchAnswer || type == Announce) && m.port == 0) { *why = "no request port"; return false; }
    msg = std::move(m);
    return true;
}

void writeContext(const Context& ctx, uint8_t out[kContextSize])
{
    memset(out, 0, kContextSize);
    out[0] = kContextVersion;
    memcpy(out + 4, &ctx.cameraAddr, 4);
    put16(out + 8, ctx.cameraPort);
    memcpy(out + 10, ctx.mac, 6);
    // Capped at 15 bytes so that byte 31 stays zero from the memset and ends the name.
    memcpy(out + 16, ctx.adapter.data(), ctx.adapter.size() < 15 ? ctx.adapter.size() : 15);
    memcpy(out + 32, &ctx.ifindex, 4);
    // The kind sits at byte 40 as a little-endian 32-bit value for the caller.
    out[kContextKindOffset] = uint8_t(ctx.kind);
    out[kContextKindOffset + 1] = uint8_t(ctx.kind >> 8);
    out[kContextKindOffset + 2] = uint8_t(ctx.kind >> 16);
    out[kContextKindOffset + 3] = uint8_t(ctx.kind >> 24);
}

// Reads up to byte 43, so in must point to a whole context as writeContext made it.
bool readContext(const uint8_t* in, Context& ctx)
{
    if (!in || in[0] != kContextVersion)
        return false;
    Context c;
    memcpy(&c.cameraAddr, in + 4, 4);
    c.cameraPort = get16(in + 8);
    memcpy(c.mac, in + 10, 6);
    c.adapter.assign(reinterpret_cast<const char*>(in + 16), strnlen(reinterpret_cast<const char*>(in + 16), 15));
    memcpy(&c.ifindex, in + 32, 4);
    c.kind = uint32_t(in[40]) | (uint32_t(in[41]) << 8) | (uint32_t(in[42]) << 16) | (uint32_t(in[43]) << 24);
    // The camera is reached by broadcast on the adapter: its address may be
    // anything (or none), the adapter and port must be known.
    if (c.cameraPort == 0 || (c.adapter.empty() && c.ifindex == 0))
        return false;
    ctx = c;
    return true;
}

} // namespace sadpwire
