#pragma once
// The camera's recordings, made up: on every day except every seventh (days
// since 1970 modulo 7 equal to 3), one fragment per hour from hh:00:00 to
// hh:50:00. Times are the camera's local time, written "yyyyMMddTHHmmss";
// here they are counted as seconds of a calendar without time zones.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace testcam {

constexpr uint32_t kResultInvalidParam = 111;
constexpr uint32_t kResultQueryNone = 137;
// Fragments per reply message when the query names no page size, and the
// most it may name.
constexpr int kDefaultPageSize = 20;
constexpr int kMaxPageSize = 100;
// Longest span a time-span query may cover.
constexpr int64_t kMaxQuerySpanS = 31 * 86400;
// Longest request body read.
constexpr size_t kMaxQueryBody = 4096;

// "yyyyMMddTHHmmss" to calendar seconds; false for anything else.
bool parseRecordTime(const std::string &text, int64_t &secs);
std::string formatRecordTime(int64_t secs);
// Calendar seconds of a text field of a JSON body; false when absent or bad.
bool recordTimeField(const uint8_t *body, size_t len, const char *key, int64_t &secs);

struct Recording {
    int64_t begin; // calendar seconds
    int64_t end;
};

// Recordings overlapping [begin, end], cut to it.
std::vector<Recording> recordingsBetween(int64_t begin, int64_t end);
// Bit d-1 set for each day d of the month that has recordings.
uint32_t recordedDays(int year, int month);

// The answer to one record query: result, then the reply texts (one per
// message; a time-span result is split into pages, each carrying the total).
struct RecordQueryAnswer {
    uint32_t result = kResultInvalidParam;
    std::vector<std::string> pages;
};
// body: {"QueryType":0,"BeginTime":..,"EndTime":..[,"PageSize":n]} or
// {"QueryType":1,"Month":yyyymm}.
RecordQueryAnswer answerRecordQuery(const uint8_t *body, size_t len);

// Whole reply messages (0x11031000, param = query id). Only the first echoes
// the request tag; later pages reach the station's record-query callback
// without waking a request again.
std::vector<std::vector<uint8_t>> recordQueryMessages(uint32_t queryId, uint64_t tag, const uint8_t *body,
                                                      size_t len);

} // namespace testcam
