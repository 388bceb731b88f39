/*
 * Turns a JSON query into whole reply messages: the body is parsed, its type selects a time-span
 * or a month answer, and each resulting page of text is encoded as one message. Recordings are
 * worked out from day numbers on demand, so nothing is stored and equal queries get equal answers.
 * An answer starts out as "invalid parameter", which is what the early returns for bad input rely
 * on.
 */
#include "record_query.h"

#include <stdio.h>

#include <cjson/cJSON.h>

#include "media_encode.h"

namespace testcam {

namespace {

constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 lie between 0000-03-01 and 1970-01-01. For 1970-01-01
    // itself: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days, so that the last day of a 4, 100 or 400 year cycle
    // does not spill into the next year.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// Rounds towards minus infinity, where plain division rounds towards zero: second -1 belongs to
// day -1, not day 0.
int64_t floorDiv(int64_t a, int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

bool dayHasRecordings(int64_t day)
{
    // The second modulo keeps the remainder at 0 to 6 for days before 1970 too. Day 3 was a
    // Sunday, so the days without recordings are Sundays.
    return ((day % 7) + 7) % 7 != 3;
}

int daysInMonth(int year, int month)
{
    const int64_t first = daysFromCivil(year, month, 1);
    const int64_t next = month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, month + 1, 1);
    return int(next - first);
}

// Frees the parsed tree on whichever path the function returns; cJSON_Delete accepts null, so a
// failed parse needs no special case.
struct Json {
    cJSON *root;
    ~Json() { cJSON_Delete(root); }
};

cJSON *parseBody(const uint8_t *body, size_t len)
{
    if (!body || len == 0 || len > kMaxQueryBody)
        return nullptr;
    return cJSON_ParseWithLength(reinterpret_cast<const char *>(body), len);
}

bool intField(const cJSON *root, const char *key, int64_t &out)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, key);
    // A missing field gives a null item, which cJSON_IsNumber refuses. Within 1e15 a double holds
    // whole numbers exactly and fits int64_t; a fraction is cut off.
    if (!cJSON_IsNumber(item) || item->valuedouble < -1e15 || item->valuedouble > 1e15)
        return false;
    out = int64_t(item->valuedouble);
    return true;
}

bool timeField(const cJSON *root, const char *key, int64_t &secs)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(root, key);
    return cJSON_IsString(item) && parseRecordTime(item->valuestring, secs);
}

RecordQueryAnswer answerDay(const cJSON *root)
{
    RecordQueryAnswer a;
    int64_t begin = 0, end = 0, page = kDefaultPageSize;
    if (!timeField(root, "BeginTime", begin) || !timeField(root, "EndTime", end) || end < begin ||
        end - begin > kMaxQuerySpanS)
        return a;
    // A missing PageSize leaves the default, but one that is present and bad fails the whole
    // query.
    if (cJSON_GetObjectItemCaseSensitive(root, "PageSize") &&
        (!intField(root, "PageSize", page) || page < 1 || page > kMaxPageSize))
        return a;
    const std::vector<Recording> recs = recordingsBetween(begin, end);
    if (recs.empty()) {
        a.result = kResultQueryNone;
        return a;
    }
    a.result = kResultOk;
    for (size_t i = 0; i < recs.size(); i += size_t(page)) {
        // SumNum is the total over all pages. A full day has 24 fragments, so with 20 per page the
        // texts list 20 and 4, both with SumNum 24.
        std::string text = "{\"SumNum\":" + std::to_string(recs.size()) + ",\"VodList\":[";
        for (size_t k = i; k < recs.size() && k < i + size_t(page); ++k) {
            if (k > i)
                text += ',';
            text += "{\"BeginTime\":\"" + formatRecordTime(recs[k].begin) + "\",\"EndTime\":\"" +
                    formatRecordTime(recs[k].end) + "\"}";
        }
        text += "]}";
        a.pages.push_back(text);
    }
    return a;
}

RecordQueryAnswer answerMonth(const cJSON *root)
{
    RecordQueryAnswer a;
    int64_t month = 0;
    // Month is one number, year times 100 plus month: 202402 gives 2024 and 2.
    if (!intField(root, "Month", month) || month < 100001 || month > 999912 || month % 100 < 1 ||
        month % 100 > 12)
        return a;
    const uint32_t days = recordedDays(int(month / 100), int(month % 100));
    if (!days) {
        a.result = kResultQueryNone;
        return a;
    }
    a.result = kResultOk;
    a.pages.push_back("{\"Days\":" + std::to_string(days) + "}");
    return a;
}

} // namespace

bool parseRecordTime(const std::string &text, int64_t &secs)
{
    // The length check comes first because the code below indexes up to position 14.
    if (text.size() != 15 || text[8] != 'T')
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 8 && (text[i] < '0' || text[i] > '9'))
            return false;
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v * 10 + (text[at + i] - '0');
        return v;
    };
    const int y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2), s = num(13, 2);
    // The month is checked before the day, so daysInMonth gets a valid month; February 29 passes
    // in leap years only.
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return false;
    secs = daysFromCivil(y, mo, d) * kDay + h * 3600 + mi * 60 + s;
    return true;
}

std::string formatRecordTime(int64_t secs)
{
    const int64_t day = floorDiv(secs, kDay);
    // The floored day keeps this within 0 to 86399, even for negative times.
    const int64_t rest = secs - day * kDay;
    int64_t y;
    int m, d;
    civilFromDays(day, y, m, d);
    char buf[32];
    snprintf(buf, sizeof buf, "%04lld%02d%02dT%02d%02d%02d", static_cast<long long>(y), m, d, int(rest / 3600),
             int(rest / 60 % 60), int(rest % 60));
    return buf;
}

bool recordTimeField(const uint8_t *body, size_t len, const char *key, int64_t &secs)
{
    Json j{parseBody(body, len)};
    return cJSON_IsObject(j.root) && timeField(j.root, key, secs);
}

std::vector<Recording> recordingsBetween(int64_t begin, int64_t end)
{
    std::vector<Recording> out;
    if (end < begin)
        return out;
    for (int64_t day = floorDiv(begin, kDay); day <= floorDiv(end, kDay); ++day) {
        if (!dayHasRecordings(day))
            continue;
        for (int h = 0; h < 24; ++h) {
            const int64_t b = day * kDay + h * 3600, e = b + 50 * 60;
            // Both ends are inclusive, so a span that just touches a fragment still reports it. A
            // query from 10:30:00 to 12:10:00 gives 10:30 to 10:50, 11:00 to 11:50 and 12:00 to
            // 12:10.
            if (e < begin || b > end)
                continue;
            out.push_back({b < begin ? begin : b, e > end ? end : e});
        }
    }
    return out;
}

uint32_t recordedDays(int year, int month)
{
    uint32_t mask = 0;
    const int64_t first = daysFromCivil(year, month, 1);
    // d counts from 0 here, so the first of the month is bit 0 and a 31st is bit 30.
    for (int d = 0; d < daysInMonth(year, month); ++d)
        if (dayHasRecordings(first + d))
            mask |= 1u << d;
    return mask;
}

RecordQueryAnswer answerRecordQuery(const uint8_t *body, size_t len)
{
    Json j{parseBody(body, len)};
    int64_t type = -1;
    if (!cJSON_IsObject(j.root) || !intField(j.root, "QueryType", type))
        return RecordQueryAnswer();
    if (type == 0)
        return answerDay(j.root);
    if (type == 1)
        return answerMonth(j.root);
    return RecordQueryAnswer();
}

std::vector<std::vector<uint8_t>> recordQueryMessages(uint32_t queryId, uint64_t tag, const uint8_t *body,
                                                      size_t len)
{
    const RecordQueryAnswer a = answerRecordQuery(body, len);
    std::vector<std::vector<uint8_t>> out;
    MsgFields m;
    m.cmd = kCmdVodQueryResult;
    m.param = queryId;
    m.result = a.result;
    m.userdata = tag;
    // Errors and empty results still go out, as one message without a body that carries the result
    // code and the tag.
    if (a.pages.empty()) {
        out.emplace_back();
        encodePlain(out.back(), m, nullptr, 0);
        return out;
    }
    for (const std::string &page : a.pages) {
        out.emplace_back();
        // The extra byte sends the text's terminating zero.
        encodePlain(out.back(), m, reinterpret_cast<const uint8_t *>(page.c_str()), page.size() + 1);
        m.userdata = 0;
    }
    return out;
}

} // namespace testcam
