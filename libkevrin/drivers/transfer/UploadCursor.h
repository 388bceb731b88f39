#pragma once
// The data of one transfer as the chunks go out: what is left, and when the
// percentage sent is due for a report. A percentage counts only bytes the
// camera took, so it never goes back and reaches 100 only with the last
// accepted chunk.
#include <stdint.h>

#include <algorithm>
#include <chrono>

class UploadCursor
{
public:
    UploadCursor(const char *data, uint32_t length, int chunkSize, int reportEveryMs)
        : data(data), length(length), chunkSize(uint32_t(chunkSize)), reportEveryMs(reportEveryMs)
    {
    }

    uint32_t left() const { return length - sent; }
    const char *next() const { return data + sent; }
    int nextLength() const { return int(std::min(left(), chunkSize)); }

    // The camera took n bytes; true with the percentage when a report is due.
    bool advance(uint32_t n, unsigned &percent)
    {
        sent += n;
        const auto now = std::chrono::steady_clock::now();
        if (reported && now - lastReport < std::chrono::milliseconds(reportEveryMs))
            return false;
        percent = unsigned(double(sent) * 100.0 / double(length));
        lastPercent = percent;
        lastReport = now;
        reported = true;
        return true;
    }
    // Whether the end of the data still owes its report of 100.
    bool owesFullReport() const { return lastPercent < 100; }

private:
    const char *data;
    uint32_t length;
    uint32_t chunkSize;
    int reportEveryMs;
    uint32_t sent = 0;
    unsigned lastPercent = 0;
    bool reported = false;
    std::chrono::steady_clock::time_point lastReport;
};
