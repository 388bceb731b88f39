// Record queries: which recordings the camera's card holds for a time span
// (in pages) or a month. The caller's thread waits on a pending record that
// the replies, on the library's receive thread, fill.
#include "VUKCDeviceImpl.h"

#include "KMessageParse.h"
#include "Logger.h"
#include "vukc_api.h"

LOGGING_CATEGORY("kevrin")

namespace {

constexpr int kBodySize = 4096;
// The library's answer when the query was not sent.
constexpr int kNotSent = -1;

// Why a wait found no record, if it did not.
void logWaited(bool validChannel, bool waited, unsigned channel, const char *kind)
{
    // An invalid channel also leaves waited false, so the channel is tested first; otherwise it
    // would be logged as a missing record. Both lines are written here because waiting on and
    // releasing an invalid channel report nothing themselves.
    if (!validChannel) {
        LOG_ERROR("(vkdvipl) wait vod qry %s invalid channel %u", kind, channel);
        LOG_ERROR("(vkdvipl) release vod qry %s invalid channel %u", kind, channel);
    } else if (!waited) {
        LOG_ERROR("(vkdvipl) get wait vod qry %s event null", kind);
    }
}

} // namespace

// kind: "day" or "month".
template <class Build, class Create>
int VUKCDeviceImpl::sendVodQuery(unsigned channel, uint32_t id, const char *kind, Build build, Create create,
                                 KRetError &refusal)
{
    // The steps run from what leaves nothing behind to what does: session, body, record, send. A
    // failure in the first two returns before a record exists, so the caller has nothing to
    // release.
    void *session = commandSession(refusal);
    if (!session)
        return kNotSent;
    char body[kBodySize] = {};
    const int length = build(body, kBodySize);
    // A length of 0 counts as a failure just as a negative one does, so an empty body is never
    // sent.
    if (length < 1) {
        LOG_ERROR("(vkdvipl) build vod query %s err %d", kind, length);
        refusal = KRET_BUILD_MSG_FAILED;
        return kNotSent;
    }
    // The record must exist before the query is sent. The reply comes on another thread and may be
    // there before vukc_vod_query returns; handleVodQuery ignores a reply whose id has no record.
    switch (create()) {
    case VodQueryLogs::InvalidChannel:
        // The query still goes out; without a record its wait fails.
        LOG_ERROR("(vkdvipl) create vod qry %s invalid channel %u", kind, channel);
        break;
    case VodQueryLogs::Duplicate:
        LOG_ERROR("(vkdvipl) vod qry id %u of channel %u already pending", id, channel);
        refusal = KRET_INVALID_ARG;
        return kNotSent;
    case VodQueryLogs::Created:
        break;
    }
    // Any value other than kNotSent tells the caller that create() has run, so from here on the
    // caller has to release the record, whether the library took the query or not.
    return vukc_vod_query(session, uint8_t(channel), id, reinterpret_cast<uint8_t *>(body), uint32_t(length));
}

KRetError VUKCDeviceImpl::vodQueryDay(unsigned channel, const VodQueryDay &query, QList<VodFragment> &result,
                                      int timeoutMs)
{
    const uint32_t id = query.RequestId;
    KRetError refusal;
    const int answer = sendVodQuery(
        channel, id, "day", [&](char *b, int n) { return KMessageParse::buildVodQueryDay(query, b, n); },
        [&] { return vodQueryLogs.createDay(channel, query); }, refusal);
    // Returns without a release on purpose: after a Duplicate the record under this id belongs to
    // the query already waiting, and removing it would make that query's replies count as unknown.
    if (answer == kNotSent)
        return refusal;
    if (answer == VUK_OK) {
        // waited says only that the record was found. When the time runs out, waitDay still
        // returns true and result holds the fragments of the pages received so far; vodQueryMonth,
        // by contrast, also asks for completeness.
        const bool waited = vodQueryLogs.waitDay(channel, id, timeoutMs, result);
        logWaited(vodQueryLogs.validChannel(channel), waited, channel, "day");
        // The release comes after the wait has copied the fragments out. A record left behind
        // would make the next query with this RequestId a Duplicate.
        vodQueryLogs.releaseDay(channel, id);
        return waited ? KRET_OK : KRET_FAILED;
    }
    vodQueryLogs.releaseDay(channel, id);
    // A span without recordings is an answer and not an error: the caller gets KRET_OK and an
    // empty list, with nothing left in it from an earlier call.
    if (answer == VUK_ERR_QUERY_RESULT_NONE) {
        LOG_INFO("(vkdvipl) vod query none");
        result.clear();
        return KRET_OK;
    }
    LOG_ERROR("(vkdvipl) vod query day err %d", answer);
    return KRET_LIB_ERROR;
}

// Without a complete answer in time the result is 1 and days 0.
KRetError VUKCDeviceImpl::vodQueryMonth(unsigned channel, const VodQueryMonth &query, int &days, int timeoutMs)
{
    const uint32_t id = query.RequestId;
    KRetError refusal;
    const int answer = sendVodQuery(
        channel, id, "month", [&](char *b, int n) { return KMessageParse::buildVodQueryMonth(query, b, n); },
        [&] { return vodQueryLogs.createMonth(channel, query); }, refusal);
    if (answer == kNotSent)
        return refusal;
    if (answer == VUK_OK) {
        // Both start at "nothing received" because waitMonth leaves them untouched when it finds
        // no record.
        int received = 0;
        bool complete = false;
        const bool waited = vodQueryLogs.waitMonth(channel, id, timeoutMs, received, complete);
        logWaited(vodQueryLogs.validChannel(channel), waited, channel, "month");
        vodQueryLogs.releaseMonth(channel, id);
        days = received;
        // The record's existence is not enough here: after a timeout it is still found, but
        // complete is false and the result is KRET_FAILED.
        return waited && complete ? KRET_OK : KRET_FAILED;
    }
    vodQueryLogs.releaseMonth(channel, id);
    if (answer == VUK_ERR_QUERY_RESULT_NONE) {
        days = 0;
        return KRET_OK;
    }
    LOG_ERROR("(vkdvipl) vod query month err %d", answer);
    return KRET_LIB_ERROR;
}

// A reply that does not parse changes nothing; its query waits on.
void VUKCDeviceImpl::handleVodQuery(int channel, uint32_t requestId, const uint8_t *data, uint32_t length)
{
    // Tested on the signed value, since the calls below cast the channel to unsigned.
    if (!vodQueryLogs.validChannel(channel)) {
        LOG_ERROR("(vkdvipl) vod query invalid channel %d", channel);
        return;
    }
    // The kind of the pending record, not the reply, decides which parser reads the data. The lock
    // is not held between this look and the delivery; if the query is released in between, the
    // delivery finds no record and drops the reply.
    const VodQueryLogs::Pending pending = vodQueryLogs.pending(unsigned(channel), requestId);
    // The parsers take the length as an int, so a longer one would turn negative in the cast.
    if (pending == VodQueryLogs::NotPending || !data || length > uint32_t(INT_MAX))
        return;
    const char *text = reinterpret_cast<const char *>(data);
    if (pending == VodQueryLogs::PendingMonth) {
        VodQueryMonthResult reply;
        if (KMessageParse::parseVodQueryMonthResult(text, int(length), reply) == 0)
            vodQueryLogs.deliverMonth(unsigned(channel), requestId, reply);
        return;
    }
    VodQueryDayResult page;
    if (KMessageParse::parseVodQueryDayResult(text, int(length), page) != 0)
        return;
    // Truncated comes back only for the first page that is cut, so a query logs this once however
    // many pages follow.
    if (vodQueryLogs.deliverDay(unsigned(channel), requestId, page) == VodQueryLogs::Truncated)
        LOG_ERROR("(vkdvipl) vod qry %u answers more than %d fragments; the rest is dropped", requestId,
                  int(VodQueryLogs::MaxFragments));
}
