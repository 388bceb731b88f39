#pragma once
// Reads one HTTP/1.1 answer as its bytes arrive, in pieces of any size: the
// status line and headers within a bound, then the body by Content-Length,
// in chunked transfer coding, or until the peer closes. Decoded body bytes
// are handed out as they are read, so the parser itself holds at most one
// line.
#include <QByteArray>
#include <QList>
#include <QPair>

class OnvifHttpParser
{
public:
    static constexpr int kMaxHead = 64 * 1024;     // status line and headers; the trailers alike
    static constexpr int kMaxChunkLine = 1024;     // a chunk size with its extensions

    enum class State { Head, Body, Done, Failed };
    enum class Fault { None, Malformed, HeadTooLarge, CutShort };

    // Takes the next `size` bytes from the peer; decoded body bytes are
    // appended to `body`. Bytes after the end of the answer are ignored.
    void feed(const char* data, qint64 size, QByteArray& body);
    // The peer closed in order: a body read until close ends here, anything
    // else unfinished was cut short.
    void peerClosed();
    // The connection was reset or failed: whatever is unfinished, a body read
    // until close included, was cut short.
    void connectionLost();

    State state() const { return state_; }
    Fault fault() const { return fault_; }
    const QByteArray& faultDetail() const { return detail_; }
    bool headRead() const { return headDone_; }   // the final status line and its headers

    int status() const { return status_; }
    const QByteArray& reason() const { return reason_; }
    const QList<QPair<QByteArray, QByteArray>>& headers() const { return headers_; }
    // The values of every header named `name` (any case), joined by ", ".
    QByteArray header(const QByteArray& name) const;
    qint64 contentLength() const { return length_; }   // -1 when none was given

private:
    enum class Step { StatusLine, HeaderLine, Length, Chunk, ChunkSize, ChunkEnd, Trailer, UntilClose };

    // Gathers one line within its bound; true with it (without CR LF) in line_ once complete.
    bool takeLine(const char*& p, const char* end);
    void onLine();
    void statusLine();
    void headerLine();
    void foldedLine();
    void startBody();
    void fail(Fault fault, const char* detail);

    State state_ = State::Head;
    Step step_ = Step::StatusLine;
    Fault fault_ = Fault::None;
    QByteArray detail_;
    QByteArray line_;
    int headBytes_ = 0;      // of the current head, or of the trailers
    bool headDone_ = false;
    int status_ = 0;
    QByteArray reason_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    qint64 length_ = -1;
    qint64 left_ = 0;        // of the body or of the current chunk
};
