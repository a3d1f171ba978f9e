#include "protocol/http_authentication.h"
#include "protocol/http_request_writer.h"
#include "protocol/http_response_parser.h"

#include "compressed.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

using namespace rtu;
using State = HttpResponseParser::State;
using Failure = HttpResponseParser::Failure;

Q_DECLARE_METATYPE(HttpResponseParser::State)
Q_DECLARE_METATYPE(HttpResponseParser::Failure)

namespace {

HttpResponseParser::Limits smallLimits()
{
    HttpResponseParser::Limits limits;
    limits.maxBodyBytes = 100;
    return limits;
}

// Feeds the bytes in pieces of the given size, as a socket might deliver them.
State feedInPieces(HttpResponseParser &parser, const QByteArray &bytes, int piece)
{
    State state = parser.state();
    for (int at = 0; at < bytes.size(); at += piece)
        state = parser.feed(bytes.mid(at, piece));
    return state;
}

QByteArray headOfLines(int lines, int lineBytes)
{
    QByteArray head = "HTTP/1.1 200 OK\r\n";
    const QByteArray prefix = "X-Filler: ";
    for (int i = 0; i < lines; ++i)
        head += prefix + QByteArray(lineBytes - prefix.size(), 'a') + "\r\n";
    return head;
}

} // namespace

class TestHttpWire : public QObject
{
    Q_OBJECT

private slots:
    // Every reply is read the same whether it arrives at once or byte by byte.
    void parsesResponses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed"); // the peer closed after the bytes
        QTest::addColumn<State>("state");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("phrase");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepAlive");

        const auto ok = [](const char *name, const QByteArray &bytes, int status, const QByteArray &phrase,
                           const QByteArray &body, bool keepAlive, bool closed = false) {
            QTest::newRow(name) << bytes << closed << State::Complete << Failure::None << status << phrase << body
                                << keepAlive;
        };
        const auto bad = [](const char *name, const QByteArray &bytes, Failure failure, int status = 0,
                            bool closed = false) {
            QTest::newRow(name) << bytes << closed << State::Failed << failure << status << QByteArray()
                                << QByteArray() << false;
        };

        ok("Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "OK", "hello", true);
        ok("bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", 200, "OK", "hi", true);
        ok("error body read and dropped", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno", 401,
           "Unauthorized", "", true);
        ok("phrase with blanks", "HTTP/1.1 404 Not Here At All\r\nContent-Length: 0\r\n\r\n", 404,
           "Not Here At All", "", true);
        ok("no phrase, no blank", "HTTP/1.1 302\r\nContent-Length: 0\r\n\r\n", 302, "", "", true);
        ok("no phrase after the blank", "HTTP/1.1 302 \r\nContent-Length: 0\r\n\r\n", 302, "", "", true);
        ok("chunked with extension and trailer",
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;name=x\r\nabcd\r\nA\r\n0123456789\r\n0\r\n"
           "X-Trailer: 1\r\n\r\n",
           200, "OK", "abcd0123456789", true);
        // Framing two readers could take differently: read by its chunks, and
        // the connection then goes, so that no next answer is looked for in it.
        ok("chunked beside Content-Length, then closed",
           "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200,
           "OK", "ok", false);
        ok("identity coding beside Content-Length, then closed",
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 2\r\n\r\nok", 200, "OK", "ok", false);
        ok("HTTP/1.0 chunked, kept alive, then closed",
           "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", 200,
           "OK", "ok", false);
        ok("HTTP/1.0 204 without a length", "HTTP/1.0 204 No Content\r\nConnection: keep-alive\r\n\r\n", 204,
           "No Content", "", false);
        ok("204, then a body", "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 204,
           "No Content", "", false);
        ok("empty body, then an answer", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 200,
           "OK", "", false);
        ok("one length named twice in one field", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", 200, "OK", "ok",
           true);
        ok("body up to the close", "HTTP/1.1 200 OK\r\n\r\nuntil the end", 200, "OK", "until the end", false, true);
        ok("204 ignores Content-Length", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", 204, "No Content",
           "", true);
        ok("interim 100 before the answer",
           "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!", 200, "OK", "!", true);
        ok("Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n", 200, "OK", "",
           false);
        ok("HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "OK", "", false);
        ok("HTTP/1.0 with keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", 200,
           "OK", "", true);
        ok("bytes after the end", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!HTTP/1.1", 200, "OK", "!", false);
        ok("same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", 200, "OK",
           "ok", true);
        ok("identity coding", "HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 1\r\n\r\n!", 200,
           "OK", "!", true);
        ok("body exactly at the limit", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + QByteArray(100, 'b'), 200,
           "OK", QByteArray(100, 'b'), true);

        bad("not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", Failure::Malformed);
        bad("not HTTP, and no line end", "\x16\x03\x01", Failure::Malformed);
        bad("not HTTP, however long the line", "GET / " + QByteArray(9000, 'x') + "\r\n", Failure::Malformed);
        bad("HTTP/2", "HTTP/2 200 OK\r\n\r\n", Failure::Malformed);
        bad("status not three digits", "HTTP/1.1 20 OK\r\n\r\n", Failure::Malformed);
        bad("protocol switch", "HTTP/1.1 101 Switching Protocols\r\n\r\n", Failure::Malformed);
        bad("lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
            Failure::Malformed, 200);
        bad("length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", Failure::Malformed, 200);
        bad("empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", Failure::Malformed, 200);
        bad("empty length in a list", "HTTP/1.1 200 OK\r\nContent-Length: 2,\r\n\r\nok", Failure::Malformed, 200);
        bad("blank before the colon", "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
            Failure::Malformed);
        bad("tab before the colon", "HTTP/1.1 200 OK\r\nContent-Length\t: 2\r\n\r\nok", Failure::Malformed);
        bad("coding that cannot be undone", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 1\r\n\r\n!",
            Failure::Malformed, 200);
        bad("gzip that is not", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 1\r\n\r\n!",
            Failure::Malformed, 200);
        bad("transfer coding not asked for", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
            Failure::Malformed, 200);
        bad("chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", Failure::Malformed,
            200);
        bad("chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n",
            Failure::Malformed, 200);
        bad("announced body over the limit", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 101\r\n\r\n",
            Failure::BodyTooLarge, 401);
        bad("announced length beyond any integer",
            "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", Failure::BodyTooLarge, 200);
        bad("chunks over the limit",
            "HTTP/1.1 401 Unauthorized\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + QByteArray(64, 'x') + "\r\n40\r\n",
            Failure::BodyTooLarge, 401);
        bad("chunk size beyond any integer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFFFFFF\r\n", Failure::BodyTooLarge,
            200);
        bad("body up to the close, over the limit", "HTTP/1.1 302 Found\r\n\r\n" + QByteArray(101, 'b'),
            Failure::BodyTooLarge, 302);
        bad("closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", Failure::Truncated, 0, true);
        bad("closed inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", Failure::Truncated, 200,
            true);
        bad("closed inside the chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok",
            Failure::Truncated, 200, true);
        bad("closed before anything", "", Failure::Truncated, 0, true);
    }

    void parsesResponses()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        QFETCH(State, state);
        QFETCH(Failure, failure);
        QFETCH(int, status);
        QFETCH(QByteArray, phrase);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepAlive);
        for (const int piece : {int(bytes.size()) + 1, 1, 7}) {
            HttpResponseParser parser(smallLimits());
            State reached = feedInPieces(parser, bytes, piece);
            if (closed)
                reached = parser.finish();
            const QByteArray where = "pieces of " + QByteArray::number(piece);
            QVERIFY2(reached == state, where);
            QVERIFY2(parser.failure() == failure, where);
            QVERIFY2((parser.headComplete() ? parser.status() : 0) == status, where);
            if (state == State::Complete) {
                QCOMPARE(parser.reasonPhrase(), phrase);
                QCOMPARE(parser.body(), body);
                QCOMPARE(parser.keepAlive(), keepAlive);
            } else {
                QVERIFY(!parser.keepAlive());
            }
        }
    }

    // However the bytes of a reply are cut into pieces, even broken ones, the
    // parser comes to the same result as when it gets them at once.
    void piecesReadAsWhole()
    {
        QRandomGenerator random(17);
        const QList<QByteArray> seeds{
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x\r\nabcd\r\n0\r\nT: 1\r\n\r\n",
            "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 401 No\r\nConnection: keep-alive\r\n\r\nbody"};
        const QByteArray alphabet("HTP/1. 0123456789\r\n:;,=abcdefxCLTE-");
        HttpResponseParser::Limits limits;
        limits.maxBodyBytes = 64;
        limits.maxLineBytes = 40;
        limits.maxHeadBytes = 200;
        limits.maxHeadLines = 8;
        limits.maxChunkLineBytes = 10;
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes = seeds.at(random.bounded(seeds.size()));
            for (int edits = random.bounded(6); edits > 0; --edits) {
                const int at = random.bounded(bytes.size());
                const char c = alphabet.at(random.bounded(alphabet.size()));
                switch (random.bounded(3)) {
                case 0:
                    bytes[at] = c;
                    break;
                case 1:
                    bytes.insert(at, c);
                    break;
                default:
                    bytes.remove(at, 1);
                }
            }
            HttpResponseParser whole(limits);
            HttpResponseParser pieces(limits);
            whole.feed(bytes);
            for (int at = 0; at < bytes.size();) {
                const int size = 1 + random.bounded(5);
                pieces.feed(bytes.mid(at, size));
                at += size;
            }
            if (round % 2) {
                whole.finish();
                pieces.finish();
            }
            const bool same = whole.state() == pieces.state() && whole.failure() == pieces.failure()
                              && whole.status() == pieces.status() && whole.body() == pieces.body()
                              && whole.keepAlive() == pieces.keepAlive();
            QVERIFY2(same, bytes.toPercentEncoding().constData());
        }
    }

    // Lines, the head and the number of header lines are bounded exactly at
    // their limits, whatever the peer sends after.
    void boundsTheHead_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("accepted");
        const HttpResponseParser::Limits limits;
        const int line = limits.maxLineBytes;
        QTest::newRow("header line at the limit") << headOfLines(1, line) << true;
        QTest::newRow("header line one byte over") << headOfLines(1, line + 1) << false;
        QTest::newRow("status line over the limit") << "HTTP/1.1 200 " + QByteArray(line, 'O') + "\r\n" << false;
        // The status line and the Content-Length line count too.
        QTest::newRow("lines at the limit") << headOfLines(limits.maxHeadLines - 2, 20) << true;
        QTest::newRow("one line over") << headOfLines(limits.maxHeadLines - 1, 20) << false;
        QTest::newRow("head over its size") << headOfLines(limits.maxHeadBytes / line + 1, line) << false;
        QTest::newRow("endless interim answers")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(limits.maxHeadLines + 1) << false;
        QTest::newRow("chunk-size line over its limit")
            << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + QByteArray(limits.maxChunkLineBytes, 'e')
                   + "\r\n"
            << false;
    }

    void boundsTheHead()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, accepted);
        HttpResponseParser parser;
        QByteArray bytes = head;
        if (!bytes.contains("chunked"))
            bytes += "Content-Length: 0\r\n\r\n";
        const State state = feedInPieces(parser, bytes, 4096);
        QCOMPARE(state, accepted ? State::Complete : State::Failed);
        if (!accepted)
            QCOMPARE(parser.failure(), Failure::Oversized);
    }

    // An endless line fails as soon as it passes the limit, not when it ends.
    void endlessLineFailsEarly()
    {
        HttpResponseParser parser;
        parser.feed("HTTP/1.1 200 OK\r\nX-Long: ");
        const QByteArray filler(1024, 'a');
        int fed = 0;
        while (parser.state() == State::Incomplete && fed < 1000) {
            parser.feed(filler);
            ++fed;
        }
        QCOMPARE(parser.state(), State::Failed);
        QCOMPARE(parser.failure(), Failure::Oversized);
        QVERIFY2(fed <= HttpResponseParser::Limits().maxLineBytes / filler.size() + 1, QByteArray::number(fed));
    }

    void resetReadsTheNextResponse()
    {
        HttpResponseParser parser;
        QCOMPARE(parser.feed("HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n\r\nno"), State::Complete);
        parser.reset();
        QVERIFY(!parser.started());
        QCOMPARE(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nyes"), State::Complete);
        QCOMPARE(parser.status(), 200);
        QCOMPARE(parser.body(), QByteArray("yes"));
        QCOMPARE(parser.header("content-length"), QByteArray("3"));
    }

    // The request target is the URL's path and query exactly as it encodes
    // them; the host field names the port unless it is 80.
    void writesRequests_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QUrl query(QStringLiteral("http://admin:secret@127.0.0.5:7001/api/configure"));
        query.setQuery(QStringLiteral("systemName=a%25b%2Bc d&local"));
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("GET with a query") << query << QByteArray("GET") << QByteArray("Basic YWRtaW46c2VjcmV0")
                                          << QByteArray()
                                          << QByteArray("GET /api/configure?systemName=a%25b%2Bc%20d&local HTTP/1.1\r\n"
                                                        "Host: 127.0.0.5:7001\r\n"
                                                        "Authorization: Basic YWRtaW46c2VjcmV0\r\n"
                                                        "Accept-Encoding: identity\r\n"
                                                        "Connection: keep-alive\r\n\r\n")
                                          << true;
        QTest::newRow("POST, port 80, no credentials, last on its connection")
            << QUrl(QStringLiteral("http://127.0.0.5:80/api/ifconfig")) << QByteArray("POST") << QByteArray()
            << QByteArray("[]")
            << QByteArray("POST /api/ifconfig HTTP/1.1\r\nHost: 127.0.0.5\r\n"
                          "Content-Type: application/json\r\nContent-Length: 2\r\n"
                          "Accept-Encoding: identity\r\nConnection: close\r\n\r\n[]")
            << false;
        QTest::newRow("no path") << QUrl(QStringLiteral("http://[::1]:7001")) << QByteArray("GET") << QByteArray()
                                 << QByteArray()
                                 << QByteArray("GET / HTTP/1.1\r\nHost: [::1]:7001\r\n"
                                               "Accept-Encoding: identity\r\nConnection: keep-alive\r\n\r\n")
                                 << true;
    }

    void writesRequests()
    {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QFETCH(bool, keepAlive);
        QCOMPARE(HttpRequestWriter::write(method, url, authorization, body, keepAlive), expected);
    }

    // A server may compress although only identity was asked for: gzip and
    // deflate (zlib or raw) come off, in the order applied, with or without
    // chunks; what they expand to is bounded by the body limit.
    void decodesContentCodings_data()
    {
        QTest::addColumn<QByteArray>("codings");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("decoded"); // empty: fails
        QTest::addColumn<Failure>("failure");
        const QByteArray json = R"({"error": "0", "reply": {"systemName": "Lab"}})";
        const QByteArray big = QByteArray(60, 'j');
        const QByteArray bomb = test::gzipped(QByteArray(10 * 1024 * 1024, '\0'));
        QTest::newRow("gzip") << QByteArray("gzip") << test::gzipped(json) << json << Failure::None;
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << test::gzipped(json) << json << Failure::None;
        QTest::newRow("two gzip members") << QByteArray("gzip") << test::gzipped("ab") + test::gzipped("cd")
                                          << QByteArray("abcd") << Failure::None;
        QTest::newRow("deflate as zlib") << QByteArray("deflate") << test::deflated(json, false) << json
                                         << Failure::None;
        QTest::newRow("deflate raw") << QByteArray("deflate") << test::deflated(json, true) << json << Failure::None;
        QTest::newRow("deflate, then gzip") << QByteArray("deflate, gzip")
                                            << test::gzipped(test::deflated(json, false)) << json << Failure::None;
        QTest::newRow("identity beside gzip") << QByteArray("identity, gzip") << test::gzipped(json) << json
                                              << Failure::None;
        QTest::newRow("at the limit once decoded") << QByteArray("gzip") << test::gzipped(QByteArray(100, 'x'))
                                                   << QByteArray(100, 'x') << Failure::None;
        QTest::newRow("one byte over once decoded")
            << QByteArray("gzip") << test::gzipped(QByteArray(101, 'x')) << QByteArray() << Failure::BodyTooLarge;
        QTest::newRow("10 MiB of zeros") << QByteArray("gzip") << bomb << QByteArray() << Failure::BodyTooLarge;
        QTest::newRow("cut short") << QByteArray("gzip") << test::gzipped(big).chopped(4) << QByteArray()
                                   << Failure::Malformed;
        QTest::newRow("garbage after the stream")
            << QByteArray("deflate") << test::deflated(json, false) + "xyz" << QByteArray() << Failure::Malformed;
    }

    void decodesContentCodings()
    {
        QFETCH(QByteArray, codings);
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, decoded);
        QFETCH(Failure, failure);
        HttpResponseParser::Limits limits;
        limits.maxBodyBytes = 100;
        for (const bool chunked : {false, true}) {
            if (encoded.size() > limits.maxBodyBytes)
                limits.maxBodyBytes = encoded.size(); // the compressed body itself fits
            HttpResponseParser parser(limits);
            const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Encoding: " + codings + "\r\n";
            const QByteArray bytes =
                chunked ? head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(encoded.size(), 16) + "\r\n"
                              + encoded + "\r\n0\r\n\r\n"
                        : head + "Content-Length: " + QByteArray::number(encoded.size()) + "\r\n\r\n" + encoded;
            const State state = feedInPieces(parser, bytes, 9);
            QCOMPARE(state, decoded.isEmpty() ? State::Failed : State::Complete);
            QCOMPARE(parser.failure(), failure);
            QCOMPARE(parser.body(), decoded);
            QCOMPARE(parser.keepAlive(), !decoded.isEmpty());
        }
    }

    void basicCredentialsAreUtf8()
    {
        QCOMPARE(basicAuthorization(QStringLiteral("admin"), QStringLiteral("p€1")),
                 "Basic " + QByteArray("admin:p\xE2\x82\xAC" "1").toBase64());
    }

    // Challenges as servers write them: several in one field, quoted values
    // with commas and escapes, odd spacing.
    void parsesChallenges()
    {
        const QList<HttpChallenge> challenges = HttpChallenge::parse(
            "Basic realm=\"a, b\", DIGEST realm=\"x\\\"y\", nonce=abc,qop=\"auth,auth-int\" , Negotiate token68==");
        QCOMPARE(challenges.size(), 3);
        QCOMPARE(challenges.at(0).scheme, QByteArray("basic"));
        QCOMPARE(challenges.at(0).params.value("realm"), QByteArray("a, b"));
        QCOMPARE(challenges.at(1).scheme, QByteArray("digest"));
        QCOMPARE(challenges.at(1).params.value("realm"), QByteArray("x\"y"));
        QCOMPARE(challenges.at(1).params.value("nonce"), QByteArray("abc"));
        QCOMPARE(challenges.at(1).params.value("qop"), QByteArray("auth,auth-int"));
        QCOMPARE(challenges.at(2).scheme, QByteArray("negotiate"));
        QVERIFY(HttpChallenge::parse("\",,= =\"").size() <= 1);
    }

    // The published example answers, with qop "auth" and in the older form;
    // the count of uses goes up with every answer to the same nonce.
    void answersDigest()
    {
        HttpChallenge challenge;
        challenge.scheme = "digest";
        challenge.params = {{"realm", "testrealm@host.com"},
                            {"nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
                            {"qop", "auth,auth-int"},
                            {"opaque", "5ccc069c403ebaf9f0171e9517f40e41"}};
        auto digest = HttpDigest::fromChallenge(challenge);
        QVERIFY(digest);
        const QString user = QStringLiteral("Mufasa");
        const QString password = QStringLiteral("Circle Of Life");
        const QByteArray first = digest->authorization("GET", "/dir/index.html", user, password, "0a4f113b");
        QVERIFY2(first.contains("nc=00000001"), first);
        QVERIFY2(first.contains("response=\"6629fae49393a05397450978507c4ef1\""), first);
        QVERIFY2(first.contains("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), first);
        QVERIFY2(first.contains("uri=\"/dir/index.html\""), first);
        const QByteArray second = digest->authorization("GET", "/dir/index.html", user, password, "0a4f113b");
        QVERIFY2(second.contains("nc=00000002"), second);

        challenge.params.remove("qop");
        auto legacy = HttpDigest::fromChallenge(challenge);
        QVERIFY(legacy);
        const QByteArray old = legacy->authorization("GET", "/dir/index.html", user, password, "0a4f113b");
        QVERIFY2(old.contains("response=\"670fd8c2df070c60b045671b8b24ff02\""), old);
        QVERIFY2(!old.contains("nc="), old);
    }

    // The published examples of SHA-256 and MD5 for one challenge.
    void answersDigestSha256_data()
    {
        QTest::addColumn<QByteArray>("algorithm");
        QTest::addColumn<QByteArray>("response");
        QTest::newRow("SHA-256") << QByteArray("SHA-256")
                                 << QByteArray("753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
        QTest::newRow("MD5") << QByteArray("MD5") << QByteArray("8ca523f5e9506fed4657c9700eebdbec");
    }

    void answersDigestSha256()
    {
        QFETCH(QByteArray, algorithm);
        QFETCH(QByteArray, response);
        const QList<HttpChallenge> parsed = HttpChallenge::parse(
            R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=)" + algorithm
            + R"(, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", )"
              R"(opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")");
        auto digest = HttpDigest::fromChallenge(parsed.value(0));
        QVERIFY(digest);
        const QByteArray value = digest->authorization("GET", "/dir/index.html", QStringLiteral("Mufasa"),
                                                       QStringLiteral("Circle of Life"),
                                                       "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
        QVERIFY2(value.contains("response=\"" + response + '"'), value);
        QVERIFY2(value.contains("algorithm=" + algorithm), value);
    }

    void refusesUnanswerableDigest_data()
    {
        QTest::addColumn<QByteArray>("challenge");
        QTest::newRow("no nonce") << QByteArray("Digest realm=\"r\"");
        QTest::newRow("another algorithm") << QByteArray("Digest realm=\"r\", nonce=\"n\", algorithm=SHA-512-256");
        QTest::newRow("only auth-int") << QByteArray("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"");
        QTest::newRow("control character in the nonce") << QByteArray("Digest realm=\"r\", nonce=\"n\rX: y\"");
        QTest::newRow("not Digest") << QByteArray("Basic realm=\"r\"");
    }

    void refusesUnanswerableDigest()
    {
        QFETCH(QByteArray, challenge);
        const QList<HttpChallenge> parsed = HttpChallenge::parse(challenge);
        QCOMPARE(parsed.size(), 1);
        QVERIFY(!HttpDigest::fromChallenge(parsed.first()));
    }
};

QTEST_GUILESS_MAIN(TestHttpWire)
#include "tst_http_wire.moc"
