/*
 * Parses an HTTP/1.x answer incrementally from pieces of any size. feed either copies body bytes
 * or gathers a line through takeLine, and onLine acts on a complete line and moves step_ onward.
 * Once the head is complete, startBody chooses how the body is framed: by length, by chunks or by
 * the close of the connection. state_ goes from Head through Body to Done, or to Failed, and the
 * last two stop all further parsing. The owner must report the end of the connection through
 * peerClosed or connectionLost, as a body framed by the close has no other end.
 */
#include "OnvifHttpParser.h"

#include <cctype>
#include <cstring>

namespace {

bool isTokenChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
           || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The limit on digits lets callers convert without overflow.
bool allDigits(const QByteArray& text, int most)
{
    if (text.isEmpty() || text.size() > most)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

// Repeated headers are joined into one comma-separated list. An absent header and an empty one
// both give an empty result.
QByteArray OnvifHttpParser::header(const QByteArray& name) const
{
    QByteArray joined;
    for (const auto& h : headers_) {
        if (h.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!joined.isEmpty())
            joined += ", ";
        joined += h.second;
    }
    return joined;
}

void OnvifHttpParser::feed(const char* data, qint64 size, QByteArray& body)
{
    const char* p = data;
    const char* const end = data + size;
    // Bytes after the end of the answer are left unread.
    while (p < end && (state_ == State::Head || state_ == State::Body)) {
        switch (step_) {
        case Step::Length:
        case Step::Chunk: {
            // Taking at most left_ bytes leaves the line that follows a chunk to takeLine.
            const qint64 n = qMin<qint64>(left_, end - p);
            body.append(p, int(n));
            p += n;
            left_ -= n;
            if (left_ == 0) {
                if (step_ == Step::Length)
                    state_ = State::Done;
                else
                    step_ = Step::ChunkEnd;
            }
            break;
        }
        case Step::UntilClose:
            body.append(p, int(end - p));
            p = end;
            break;
        default:
            // False means an unfinished line, with all input used up, or a failure; the loop
            // condition ends the loop in both cases.
            if (takeLine(p, end))
                onLine();
        }
    }
}

void OnvifHttpParser::peerClosed()
{
    if (state_ == State::Body && step_ == Step::UntilClose)
        state_ = State::Done;
    else if (state_ == State::Head || state_ == State::Body)
        fail(Fault::CutShort, headDone_ ? "the body ended early" : "no complete head");
}

void OnvifHttpParser::connectionLost()
{
    // A reset fails even a body framed by the close, since it does not show that the body was
    // complete.
    if (state_ == State::Head || state_ == State::Body)
        fail(Fault::CutShort, headDone_ ? "the connection was reset" : "no complete head");
}

bool OnvifHttpParser::takeLine(const char*& p, const char* end)
{
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
    const char* stop = nl ? nl + 1 : end;
    const qint64 n = stop - p;
    const bool inHead = step_ == Step::StatusLine || step_ == Step::HeaderLine || step_ == Step::Trailer;
    // The bound is tested before anything is stored, so line_ cannot outgrow it however the data
    // is cut up. Head lines share one budget, while a chunk line has its own.
    if (inHead && n > kMaxHead - headBytes_) {
        fail(Fault::HeadTooLarge, step_ == Step::Trailer ? "trailers beyond their bound"
                                                          : "header block beyond its bound");
        return false;
    }
    if (!inHead && n > kMaxChunkLine - line_.size()) {
        fail(Fault::Malformed, "chunk size line too long");
        return false;
    }
    if (inHead)
        headBytes_ += int(n);
    line_.append(p, int(n));
    p = stop;
    // The partial line stays in line_ for the next call: "HTTP/1.1 2" and then "00 OK\r\n" make
    // one status line.
    if (!nl)
        return false;
    line_.chop(1);
    if (line_.endsWith('\r'))
        line_.chop(1);
    return true;
}

void OnvifHttpParser::onLine()
{
    switch (step_) {
    case Step::StatusLine:
        // An empty line before the status line is tolerated, as HTTP allows.
        if (!line_.isEmpty())
            statusLine();
        break;
    case Step::HeaderLine:
        if (line_.isEmpty()) {
            // An interim answer (100 Continue) is followed by the real one.
            if (status_ < 200) {
                // headBytes_ is not reset, so a run of interim answers shares one bound with the
                // final head.
                headers_.clear();
                step_ = Step::StatusLine;
            } else {
                headDone_ = true;
                startBody();
            }
        } else if (line_.startsWith(' ') || line_.startsWith('\t')) {
            foldedLine();
        } else {
            headerLine();
        }
        break;
    case Step::ChunkSize: {
        const int extension = line_.indexOf(';');
        QByteArray size = extension < 0 ? line_ : line_.left(extension);
        while (size.endsWith(' ') || size.endsWith('\t'))
            size.chop(1);
        // 15 hex digits are 60 bits, which fit the signed 64-bit left_.
        bool ok = !size.isEmpty() && size.size() <= 15;
        for (char c : size)
            ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        if (!ok) {
            fail(Fault::Malformed, "bad chunk size");
            break;
        }
        // An extension was cut off above, so "1a;x=1" gives 26.
        left_ = size.toLongLong(nullptr, 16);
        if (left_ == 0) {
            // Trailers get a fresh budget of the size the head had.
            headBytes_ = 0;
            step_ = Step::Trailer;
        } else {
            step_ = Step::Chunk;
        }
        break;
    }
    case Step::ChunkEnd:
        // The line break after the chunk's data reads as an empty line here; other text means that
        // size and data disagree.
        if (line_.isEmpty())
            step_ = Step::ChunkSize;
        else
            fail(Fault::Malformed, "chunk longer than its size");
        break;
    case Step::Trailer:
        // Trailer lines are dropped, not added to headers_.
        if (line_.isEmpty())
            state_ = State::Done;
        break;
    default:
        break;
    }
    // takeLine appends, so a line left here would become the start of the next one.
    line_.clear();
}

void OnvifHttpParser::statusLine()
{
    // HTTP/1.x SP 3DIGIT [SP reason]
    const QByteArray& l = line_;
    // The length test comes first and makes the fixed positions valid: in "HTTP/1.1 200 OK" the
    // minor version is at 7, the status at 9 to 11 and the reason from 13.
    const bool ok = l.size() >= 12 && l.startsWith("HTTP/1.") && std::isdigit(static_cast<unsigned char>(l[7]))
                    && l[8] == ' ' && allDigits(l.mid(9, 3), 3) && (l.size() == 12 || l[12] == ' ');
    const int status = ok ? l.mid(9, 3).toInt() : 0;
    if (!ok || status < 100 || status > 599) {
        fail(Fault::Malformed, "bad status line");
        return;
    }
    status_ = status;
    reason_ = l.mid(13);
    step_ = Step::HeaderLine;
}

void OnvifHttpParser::headerLine()
{
    const int colon = line_.indexOf(':');
    // This refuses both a missing colon (-1) and an empty name (0).
    bool ok = colon > 0;
    for (int i = 0; ok && i < colon; ++i)
        ok = isTokenChar(line_[i]);
    // takeLine removed one '\r' at the end, so one found here stands inside the line.
    if (!ok || line_.contains('\r')) {
        fail(Fault::Malformed, "bad header line");
        return;
    }
    headers_.append({line_.left(colon), line_.mid(colon + 1).trimmed()});
}

// A folded line continues the header before it, the fold read as one blank (RFC 7230 section 3.2.4).
void OnvifHttpParser::foldedLine()
{
    if (headers_.isEmpty()) {
        fail(Fault::Malformed, "folded header line without a header");
        return;
    }
    if (line_.contains('\r')) {
        fail(Fault::Malformed, "bad header line");
        return;
    }
    const QByteArray more = line_.trimmed();
    QByteArray& value = headers_.last().second;
    if (!more.isEmpty())
        value += value.isEmpty() ? more : ' ' + more;
}

void OnvifHttpParser::startBody()
{
    state_ = State::Body;
    // These statuses have no body, whatever their headers say.
    if (status_ == 204 || status_ == 304) {
        state_ = State::Done;
        return;
    }
    // "identity" is no coding at all; then the length or the close frames the body.
    QList<QByteArray> codings;
    for (const QByteArray& part : header("Transfer-Encoding").split(',')) {
        const QByteArray coding = part.trimmed();
        if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0)
            codings << coding;
    }
    // A transfer coding takes precedence; Content-Length is then not looked at.
    if (!codings.isEmpty()) {
        // Only chunked is ever asked for; any other coding cannot be read.
        if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(Fault::Malformed, "unsupported transfer coding");
            return;
        }
        step_ = Step::ChunkSize;
        return;
    }
    // header() cannot tell an absent length from an empty one. Absent means reading until the
    // close, while empty fails the digit test below.
    bool given = false;
    for (const auto& h : headers_)
        given = given || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
    if (!given) {
        step_ = Step::UntilClose;
        return;
    }
    // Repeated lengths must agree; anything else frames no body that can be trusted.
    qint64 length = -1;
    for (const QByteArray& part : header("Content-Length").split(',')) {
        const QByteArray value = part.trimmed();
        // "5, 5" is accepted as 5 and "5, 6" is refused; 18 digits fit a qint64.
        if (!allDigits(value, 18) || (length >= 0 && value.toLongLong() != length)) {
            fail(Fault::Malformed, "bad Content-Length");
            return;
        }
        length = value.toLongLong();
    }
    length_ = length;
    left_ = length;
    // feed does nothing without input, so an empty body has to be finished here.
    if (length == 0)
        state_ = State::Done;
    else
        step_ = Step::Length;
}

void OnvifHttpParser::fail(Fault fault, const char* detail)
{
    // This only records the failure, so callers must return or break after it. Clearing line_ also
    // empties the reference statusLine holds to it.
    state_ = State::Failed;
    fault_ = fault;
    detail_ = detail;
    line_.clear();
}
