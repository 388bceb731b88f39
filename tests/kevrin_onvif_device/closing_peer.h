#pragma once
// A peer on a thread of its own that answers one HTTP request with fixed
// bytes and ends the connection as a camera may: its FIN and then, after a
// delay, a reset; or a reset alone. Before it answers, it holds the client's
// thread (the one that made it) busy until the whole ending is sent and half
// a second more has passed, so the client meets the answer, the FIN and the
// reset together, as a loaded station does.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

class ClosingPeer
{
public:
    enum class End { FinOnly, FinThenReset, ResetOnly };

    ClosingPeer(const QByteArray& answer, End end, int resetDelayMs);
    ~ClosingPeer();

    bool listening() const { return listenFd >= 0; }
    QString url(const QString& path) const;
    // The whole ending was sent while the client's thread was held.
    bool endedWhileHeld() const;

private:
    void serve();
    void serveOne();
    void hold();
    void answer(int fd);

    const QByteArray reply;
    const End end;
    const int resetDelayMs;
    int listenFd = -1;
    quint16 port = 0;
    QObject client;   // lives on the client's thread; the hold is queued to it

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool go = false;        // the client's thread is held
    bool sent = false;      // the answer and its ending were sent
    bool finished = false;  // the peer is done, or gave up
    bool heldThrough = false;
    std::thread thread;
};

// How an answer without framing ends, and whether the client takes it whole:
// a FIN before any reset ends it in order, however soon the reset follows; a
// reset before any FIN cuts it short.
struct ClosingEnd {
    const char* name;
    ClosingPeer::End end;
    int resetDelayMs;
    bool whole;
};

inline const ClosingEnd kClosingEnds[] = {
    {"finOnly", ClosingPeer::End::FinOnly, 0, true},
    {"finThenResetAt0ms", ClosingPeer::End::FinThenReset, 0, true},
    {"finThenResetAt1ms", ClosingPeer::End::FinThenReset, 1, true},
    {"finThenResetAt5ms", ClosingPeer::End::FinThenReset, 5, true},
    {"resetBeforeFin", ClosingPeer::End::ResetOnly, 0, false},
};

inline void PrintTo(const ClosingEnd& row, std::ostream* os)
{
    *os << row.name;
}

inline std::string closingEndName(const ::testing::TestParamInfo<ClosingEnd>& info)
{
    return info.param.name;
}

