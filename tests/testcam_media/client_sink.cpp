/*
 * Feeds messages to the client's dispatcher and records what its callbacks report. The constructor
 * binds the callbacks; deliver notes the transport stream and frame type, then calls the
 * dispatcher, whose callbacks build an entry and pass it to add. There the entry gets the noted
 * values and joins the list that take empties. Neither bind call names a sink, so two must not
 * live at once. The mutex guards the list and the noted values.
 */
#include "client_sink.h"

#include <string.h>

namespace cmt {

namespace {
ClientSink *g_sink = nullptr;
}

ClientSink::ClientSink()
{
    param_.live_data_cb = onLive;
    param_.vod_data_cb = onVod;
    param_.vod_query_cb = onQuery;
    param_.download_data_cb = onDownload;
    g_sink = this;
    vukc_dispatch_bind(&param_, onReply);
}

ClientSink::~ClientSink()
{
    vukc_dispatch_bind(nullptr, nullptr);
    g_sink = nullptr;
}

bool ClientSink::deliver(uint8_t channel, uint8_t stream, uint8_t frameType, const uint8_t *msg, size_t len)
{
    std::vector<uint8_t> copy(msg, msg + len); // the dispatcher takes a writable buffer
    {
        std::lock_guard<std::mutex> lk(mu_);
        wireStream_ = stream;
        wireType_ = frameType;
    }
    // Called with the mutex released, because the callbacks end in add, which locks it again. The
    // sink goes in twice: onReply finds it as the session, the others as user.
    _func_recv_data_callback(this, channel, stream, copy.data(), uint32_t(copy.size()), this);
    return true;
}

void ClientSink::add(Got g)
{
    std::lock_guard<std::mutex> lk(mu_);
    g.wireStream = wireStream_;
    g.wireType = wireType_;
    got_.push_back(std::move(g));
}

std::vector<Got> ClientSink::take()
{
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<Got> out;
    out.swap(got_);
    return out;
}

size_t ClientSink::count()
{
    std::lock_guard<std::mutex> lk(mu_);
    return got_.size();
}

static Got frameGot(Got::Kind kind, uint8_t channel, uint32_t id, const vuk_frame_s *frame)
{
    Got g;
    g.kind = kind;
    g.channel = channel;
    g.id = id;
    // A null frame leaves hasFrame false, which is how the end of a playback is recorded.
    if (frame) {
        g.hasFrame = true;
        g.frame = *frame;
        g.data.assign(frame->data, frame->data + frame->length);
        // The bytes were copied above; clearing the pointer keeps an entry from pointing into a
        // buffer it does not own.
        g.frame.data = nullptr;
    }
    return g;
}

void ClientSink::onLive(void *, uint8_t channel, uint8_t stream, vuk_frame_s *frame, void *user)
{
    static_cast<ClientSink *>(user)->add(frameGot(Got::Live, channel, stream, frame));
}

void ClientSink::onVod(void *, uint8_t channel, uint32_t param, vuk_frame_s *frame, void *user)
{
    static_cast<ClientSink *>(user)->add(frameGot(Got::Vod, channel, param, frame));
}

void ClientSink::onDownload(void *, uint8_t channel, uint8_t *data, uint32_t len, void *user)
{
    Got g;
    g.kind = Got::Download;
    g.channel = channel;
    // Null data leaves the entry empty, which marks the end of a file download.
    if (data)
        g.data.assign(data, data + len);
    static_cast<ClientSink *>(user)->add(std::move(g));
}

void ClientSink::onQuery(void *, uint8_t channel, uint32_t param, uint8_t *data, uint32_t len, void *user)
{
    Got g;
    g.kind = Got::Query;
    g.channel = channel;
    g.id = param;
    g.data.assign(data, data + len);
    static_cast<ClientSink *>(user)->add(std::move(g));
}

void ClientSink::onReply(void *session, uint64_t tag, const vuk_msg_header_s *h, const uint8_t *data, uint32_t len)
{
    Got g;
    g.kind = Got::Reply;
    g.tag = tag;
    g.id = h->param;
    g.result = h->result;
    if (data)
        g.data.assign(data, data + len);
    static_cast<ClientSink *>(session)->add(std::move(g));
}

static std::vector<Got> filter(const std::vector<Got> &g, bool audio)
{
    std::vector<Got> out;
    // Descriptions and entries without a frame fall out of both lists; all other non-audio types
    // count as video.
    for (const Got &x : g)
        if (x.hasFrame && (x.frame.type == VUK_FRAME_AUDIO) == audio && x.frame.type != VUK_FRAME_SDP)
            out.push_back(x);
    return out;
}

std::vector<Got> videoOf(const std::vector<Got> &g)
{
    return filter(g, false);
}

std::vector<Got> audioOf(const std::vector<Got> &g)
{
    return filter(g, true);
}

} // namespace cmt
