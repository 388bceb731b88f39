// The HTTP answer reader over a table of answers, each fed whole, byte by
// byte and in pieces of seven, so that every line and chunk size is also
// split across reads.
#include "OnvifHttpParser.h"

#include <gtest/gtest.h>

namespace {

using State = OnvifHttpParser::State;
using Fault = OnvifHttpParser::Fault;

// One answer and what reading it must give. Rows are filled by position, so a field added in the
// middle shifts every row; the last three have defaults and may be left out, but a row that sets
// reset has to spell out both nullptr before it.
struct AnswerRow {
    const char* name;
    QByteArray input;
    State state;          // after the input and then the peer's close or reset
    Fault fault;
    int status;           // 0: not checked
    // Expected even when the answer fails: what was read before the fault stays handed out, as in
    // chunkLongerThanItsSize, which fails and still yields "hel".
    QByteArray body;
    // The challenge row asks for www-authenticate where the camera wrote WWW-Authenticate, so the
    // lookup has to ignore case.
    const char* header = nullptr;   // name and expected value, when given
    const char* value = nullptr;
    bool reset = false;   // the connection is reset instead of closed in order
};

// Takes the character first, the reverse of the QByteArray constructor. A char and an int convert
// into each other silently, so swapped arguments would still compile.
QByteArray repeated(char c, int n)
{
    return QByteArray(n, c);
}

// Ends after the status line, without the blank line that closes a head, so that a row can add its
// own headers and must then close the head itself.
const QByteArray kOk = "HTTP/1.1 200 OK\r\n";
// A finished head: rows append only chunks. It is built from kOk and so has to stay below it, as
// kRows has to stay below both.
const QByteArray kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";

// Where a row turns on a number: chunkSizeBeyondRange gives hexadecimal 1 followed by sixteen
// zeros, which is 2 to the 64th and fits no 64-bit integer. manyHeadersTooLarge sends 5000 lines
// of 17 bytes, 85000 in all, so the limit must hold for the sum and not just for one line.
// chunkLongerThanItsSize takes "hel" for its 3 bytes and then finds "lo" where the line end
// belongs.
const AnswerRow kRows[] = {
    {"byLength", kOk + "Content-Length: 5\r\n\r\nhello", State::Done, Fault::None, 200, "hello"},
    {"bytesAfterTheEndIgnored", kOk + "Content-Length: 2\r\n\r\nokEXTRA", State::Done, Fault::None, 200, "ok"},
    {"chunked", kChunked + "5;ext=1\r\nhello\r\n6 \r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n", State::Done, Fault::None,
     200, "hello world"},
    {"chunkSizeInCapitals", kChunked + "A\r\n0123456789\r\n0\r\n\r\n", State::Done, Fault::None, 200, "0123456789"},
    {"untilClose", "HTTP/1.0 200 OK\r\n\r\n<a/>", State::Done, Fault::None, 200, "<a/>"},
    {"untilCloseThenReset", "HTTP/1.0 200 OK\r\n\r\n<a/>", State::Failed, Fault::CutShort, 200, "<a/>", nullptr,
     nullptr, true},
    {"byLengthThenReset", kOk + "Content-Length: 5\r\n\r\nhello", State::Done, Fault::None, 200, "hello", nullptr,
     nullptr, true},
    {"headCutByReset", kOk + "Content-Len", State::Failed, Fault::CutShort, 200, "", nullptr, nullptr, true},
    {"foldedHeaderLine", kOk + "X-A: 1\r\n  continued\r\n\tand more \r\nContent-Length: 2\r\n\r\nok", State::Done,
     Fault::None, 200, "ok", "X-A", "1 continued and more"},
    {"foldedContentLength", kOk + "Content-Length:\r\n 2\r\n\r\nokEXTRA", State::Done, Fault::None, 200, "ok"},
    {"identityCodingByLength", kOk + "Transfer-Encoding: identity\r\nContent-Length: 2\r\n\r\nokEXTRA", State::Done,
     Fault::None, 200, "ok"},
    {"identityCodingUntilClose", kOk + "Transfer-Encoding: Identity\r\n\r\n<a/>", State::Done, Fault::None, 200,
     "<a/>"},
    {"bareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", State::Done, Fault::None, 200, "ok"},
    {"challenge",
     "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\nContent-Length: 3\r\n\r\n401",
     State::Done, Fault::None, 401, "401", "www-authenticate", "Digest realm=\"cam\", nonce=\"n1\""},
    {"repeatedHeadersJoined", kOk + "X-A: 1\r\nX-A: 2\r\nContent-Length: 0\r\n\r\n", State::Done, Fault::None, 200, "",
     "X-A", "1, 2"},
    {"interimAnswerSkipped", "HTTP/1.1 100 Continue\r\n\r\n" + kOk + "Content-Length: 2\r\n\r\nok", State::Done,
     Fault::None, 200, "ok"},
    {"noContentHasNoBody", "HTTP/1.1 204 No Content\r\n\r\n", State::Done, Fault::None, 204, ""},
    {"equalRepeatedLengths", kOk + "Content-Length: 2, 2\r\n\r\nok", State::Done, Fault::None, 200, "ok"},

    {"badChunkSize", kChunked + "zz\r\nhello\r\n0\r\n\r\n", State::Failed, Fault::Malformed, 200, ""},
    {"negativeChunkSize", kChunked + "-5\r\nhello\r\n0\r\n\r\n", State::Failed, Fault::Malformed, 200, ""},
    {"emptyChunkSize", kChunked + "\r\nhello\r\n0\r\n\r\n", State::Failed, Fault::Malformed, 200, ""},
    {"chunkSizeBeyondRange", kChunked + "10000000000000000\r\nx", State::Failed, Fault::Malformed, 200, ""},
    {"chunkSizeLineTooLong", kChunked + "5;" + repeated('e', 2000) + "\r\nhello\r\n0\r\n\r\n", State::Failed,
     Fault::Malformed, 200, ""},
    {"chunkLongerThanItsSize", kChunked + "3\r\nhello\r\n0\r\n\r\n", State::Failed, Fault::Malformed, 200, "hel"},
    {"headerBlockTooLarge", kOk + "X-Big: " + repeated('b', 70 * 1024) + "\r\n\r\n", State::Failed,
     Fault::HeadTooLarge, 200, ""},
    {"manyHeadersTooLarge", kOk + QByteArray("X-H: 1234567890\r\n").repeated(5000) + "\r\n",
     State::Failed, Fault::HeadTooLarge, 200, ""},
    {"trailersTooLarge", kChunked + "2\r\nok\r\n0\r\nX-T: " + repeated('t', 70 * 1024) + "\r\n\r\n", State::Failed,
     Fault::HeadTooLarge, 200, "ok"},
    {"lastChunkMissingThenClose", kChunked + "5\r\nhello\r\n", State::Failed, Fault::CutShort, 200, "hello"},
    {"chunkCutShortThenClose", kChunked + "a\r\nhello", State::Failed, Fault::CutShort, 200, "hello"},
    {"bodyShorterThanItsLengthThenClose", kOk + "Content-Length: 10\r\n\r\nhello", State::Failed, Fault::CutShort,
     200, "hello"},
    {"headCutShortThenClose", kOk + "Content-Len", State::Failed, Fault::CutShort, 200, ""},
    {"nothingThenClose", "", State::Failed, Fault::CutShort, 0, ""},
    {"notHttp", "ICY 200 OK\r\n\r\n", State::Failed, Fault::Malformed, 0, ""},
    {"otherHttpVersion", "HTTP/2 200 OK\r\n\r\n", State::Failed, Fault::Malformed, 0, ""},
    {"statusOutOfRange", "HTTP/1.1 999 What\r\n\r\n", State::Failed, Fault::Malformed, 0, ""},
    {"badContentLength", kOk + "Content-Length: 12abc\r\n\r\nhello", State::Failed, Fault::Malformed, 200, ""},
    {"differingContentLengths", kOk + "Content-Length: 2, 3\r\n\r\nok", State::Failed, Fault::Malformed, 200, ""},
    {"unknownTransferCoding", kOk + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", State::Failed,
     Fault::Malformed, 200, ""},
    {"foldedLineWithoutAHeader", kOk + "  continued\r\n\r\n", State::Failed, Fault::Malformed, 200, ""},
    {"identityThenUnknownCoding", kOk + "Transfer-Encoding: identity, gzip\r\n\r\n", State::Failed,
     Fault::Malformed, 200, ""},
    {"headerWithoutColon", kOk + "no colon here\r\n\r\n", State::Failed, Fault::Malformed, 200, ""},
    {"headerNameWithBlank", kOk + "X A: 1\r\n\r\n", State::Failed, Fault::Malformed, 200, ""},
};

// GoogleTest finds this through the namespace of AnswerRow, so it has to stay in the same one.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const AnswerRow& row, std::ostream* os)
{
    *os << row.name;
}

// Holds no state: it only ties the row type to TEST_P.
class HttpAnswer : public ::testing::TestWithParam<AnswerRow>
{
};

// The expectations do not depend on the piece size, so a result that changes with the way the
// bytes were split fails under the SCOPED_TRACE of that size.
TEST_P(HttpAnswer, ReadsTheSameInPiecesOfAnySize)
{
    const AnswerRow& row = GetParam();
    // Size plus one passes the whole input in a single feed. An empty input is never fed at any
    // size, so nothingThenClose tests the close alone.
    for (const int piece : {int(row.input.size()) + 1, 1, 7}) {
        SCOPED_TRACE(piece);
        OnvifHttpParser parser;
        QByteArray body;
        // Feeding goes on after the answer is done or has failed, so the rows also check that
        // later bytes neither add to the body nor revive a failed answer.
        for (int at = 0; at < row.input.size(); at += piece)
            parser.feed(row.input.constData() + at, qMin(piece, int(row.input.size()) - at), body);
        // Exactly one ending follows the bytes. It decides the rows without a length: the same
        // "<a/>" is Done after a close and CutShort after a reset.
        if (row.reset)
            parser.connectionLost();
        else
            parser.peerClosed();
        EXPECT_EQ(parser.state(), row.state) << parser.faultDetail().constData();
        EXPECT_EQ(parser.fault(), row.fault) << parser.faultDetail().constData();
        // Rows that fail before a status line is accepted, such as notHttp, give 0 and leave the
        // status open.
        if (row.status != 0) {
            EXPECT_EQ(parser.status(), row.status);
        }
        EXPECT_EQ(body, row.body);
        if (row.header) {
            EXPECT_EQ(parser.header(row.header), QByteArray(row.value));
        }
    }
}

// The row name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores only.
std::string answerName(const ::testing::TestParamInfo<AnswerRow>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Answers, HttpAnswer, ::testing::ValuesIn(kRows), answerName);

// A head is read before its body: the status and headers are there while the body still comes.
TEST(HttpAnswerHead, IsReadBeforeTheBodyEnds)
{
    // Neither a close nor a reset is reported here, so the parser is seen in the middle of an
    // answer.
    OnvifHttpParser parser;
    QByteArray body;
    // Announces 100 MiB and sends none of it; the length has to be known from the head alone.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n";
    parser.feed(head.constData(), head.size(), body);
    EXPECT_TRUE(parser.headRead());
    EXPECT_EQ(parser.state(), State::Body);
    EXPECT_EQ(parser.contentLength(), 104857600);
    EXPECT_TRUE(body.isEmpty());
}

} // namespace
