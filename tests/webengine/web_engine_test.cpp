#include "webengine/web_engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/rpcconnect.h"
#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/net/http.h"
#include "support/allocated_bytes.h"
#include "support/web_engine_fixture.h"
#include "webengine/form_data.h"

namespace {

using webengine::Node;
using webengine::ParseUploadBody;
using webengine::Reply;
using webengine::Request;

const std::string kBoundary = "------------------------------1700000000";
const std::string kDelimiter = "--" + kBoundary;

TEST(UploadBody, IsReadAsAStandardMultipartBody) {
    const std::string body =
        kDelimiter + "\r\nContent-Disposition: form-data; name=\"ZORView\"\r\n\r\nAccount View\r\n" +
        kDelimiter + "\r\nContent-Disposition: form-data; name=\"ZORRowIds\"\r\n\r\n\r\n" + kDelimiter +
        "\r\nContent-Disposition: form-data; name=\"k_ZorFileName\"; filename=\"a%20b.txt\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nline 1\r\nline 2\r\n" +
        kDelimiter + "--\r\n";
    const auto parsed = ParseUploadBody(body, kBoundary);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->fields.size(), 2u);
    EXPECT_EQ(parsed->fields[0], std::make_pair(std::u16string(u"ZORView"), std::u16string(u"Account View")));
    EXPECT_EQ(parsed->fields[1], std::make_pair(std::u16string(u"ZORRowIds"), std::u16string()));
    ASSERT_TRUE(parsed->file.has_value());
    EXPECT_EQ(parsed->file->fieldName, "k_ZorFileName");
    EXPECT_EQ(parsed->file->fileName, "a%20b.txt");
    EXPECT_EQ(parsed->file->contentType, "application/octet-stream");
    EXPECT_EQ(parsed->file->content, "line 1\r\nline 2");
}

// What standard writers of the format do besides: a preamble and an epilogue, blanks after a delimiter,
// header names and parameters in other letter cases, parameters as tokens or with quotes quoted.
TEST(UploadBody, ReadsWhatTheStandardAllows) {
    const std::pair<const char*, std::string> cases[] = {
        {"preamble and epilogue", "This is a preamble.\r\n" + kDelimiter +
                                      "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" +
                                      kDelimiter + "--\r\nan epilogue"},
        {"blanks after the delimiter",
         kDelimiter + " \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + kDelimiter + "--"},
        {"letter case and a token",
         kDelimiter + "\r\ncontent-disposition: Form-Data; NAME=a\r\n\r\n1\r\n" + kDelimiter + "--\r\n"},
        {"a quoted quote",
         kDelimiter + "\r\nContent-Disposition: form-data; x=\"\\\"; name=b\"; name=\"a\"\r\n\r\n1\r\n" +
             kDelimiter + "--\r\n"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        const auto parsed = ParseUploadBody(body, kBoundary);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->fields,
                  (webengine::FormFields{std::make_pair(std::u16string(u"a"), std::u16string(u"1"))}));
        EXPECT_FALSE(parsed->file.has_value());
    }
    EXPECT_EQ(webengine::MultipartBoundary("multipart/form-data; Boundary=\"" + kBoundary + "\""), kBoundary);
    EXPECT_EQ(webengine::MultipartBoundary("multipart/form-data; boundary=" + kBoundary + "; charset=x"),
              kBoundary);
}

TEST(UploadBody, OtherLayoutsAreRefused) {
    const std::string part = "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
    const std::string file =
        "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\n\r\n1\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"the boundary itself as the delimiter", kBoundary + part + kBoundary + "--\r\n"},
        {"no closing delimiter", kDelimiter + part},
        {"a part without a name",
         kDelimiter + "\r\nContent-Type: text/plain\r\n\r\n1\r\n" + kDelimiter + "--"},
        {"another boundary",
         "--------------------------------1" + part + "--------------------------------1--"},
        {"two files", kDelimiter + file + kDelimiter + file + kDelimiter + "--"},
        {"text after the delimiter", kDelimiter + "x" + part + kDelimiter + "--"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ParseUploadBody(body, kBoundary).has_value());
    }
}

// The bytes of a raw deflate stream inflated; a stream that does not end well gives "not inflated".
std::string RawInflated(const std::string& deflated, size_t size) {
    std::string out(size + 1, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return "not inflated";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return result == Z_STREAM_END && stream.avail_in == 0 ? out : "not inflated";
}

// A reply's raw deflate inflates back to its bytes, short or long, text or noise that cannot be made
// smaller; a reply after a longer one gets its own bytes only, and one beyond what the compressor keeps
// room for is whole too.
TEST(RawDeflate, InflatesBackToTheSameBytesWhateverTheSize) {
    std::mt19937_64 random(7);
    const auto noise = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        return bytes;
    };
    std::string rows;
    for (int i = 0; rows.size() < 300000; ++i)
        rows +=
            "3*1*1*n3*0*2*OP2*iw2*bc1*15*index" + std::to_string(i) + "1*0*11*FieldValues19*Acme Aerospace";
    const std::vector<std::string> cases = {"",
                                            "payload",
                                            std::string(1023, 'a'),
                                            std::string(1024, 'a'),
                                            rows,
                                            noise(1 << 20),
                                            rows.substr(0, 5000),
                                            noise(size_t{5} << 20) + rows,
                                            rows.substr(1)};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        const std::string deflated = webengine::RawDeflate(bytes);
        EXPECT_EQ(RawInflated(deflated, bytes.size()), bytes);
        if (bytes == rows) {
            EXPECT_LT(deflated.size(), rows.size() / 4);
        }
    }
}

// A stream made in pieces is the same bytes deflated, and each piece ends where all the input before it can
// be inflated, so that a reader can inflate what came while the rest is made. A piece larger than the
// input, up to one of no end, takes room by the input, not by the piece.
TEST(RawDeflate, InPiecesEachPieceInflatesAsItComes) {
    std::string rows;
    for (int i = 0; rows.size() < 200000; ++i)
        rows +=
            "3*1*1*n3*0*2*OP2*iw2*bc1*15*index" + std::to_string(i) + "1*0*11*FieldValues19*Acme Aerospace";
    for (const size_t piece : {size_t{1000}, size_t{16384}, rows.size(), rows.size() + 1, SIZE_MAX}) {
        SCOPED_TRACE(piece);
        const size_t allocated = testsupport::AllocatedBytes();
        z_stream stream{};
        ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
        std::string deflated;
        std::string inflated(rows.size() + 1, '\0');
        stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
        stream.avail_out = static_cast<uInt>(inflated.size());
        int sent = 0;
        int result = Z_OK;
        ASSERT_TRUE(webengine::RawDeflateInPieces(rows, piece, [&](std::string_view part) {
            EXPECT_LT(testsupport::AllocatedBytes() - allocated, size_t{16} << 20);
            deflated += part;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
            stream.avail_in = static_cast<uInt>(part.size());
            result = inflate(&stream, Z_SYNC_FLUSH);
            ++sent;
            EXPECT_EQ(stream.total_out, std::min(rows.size(), sent * piece));
            return true;
        }));
        inflateEnd(&stream);
        EXPECT_EQ(result, Z_STREAM_END);
        EXPECT_EQ(sent, static_cast<int>(rows.size() / piece + (rows.size() % piece != 0)));
        EXPECT_EQ(RawInflated(deflated, rows.size()), rows);
        EXPECT_LT(deflated.size(), rows.size() / 4);
    }
    int calls = 0;
    EXPECT_FALSE(webengine::RawDeflateInPieces(rows, 1000, [&](std::string_view) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);

    // What takes a piece may deflate other replies on the thread, whole or in pieces: each stream is its own.
    std::string outer;
    std::string whole;
    std::string pieces;
    ASSERT_TRUE(webengine::RawDeflateInPieces(rows, 50000, [&](std::string_view part) {
        outer += part;
        whole = webengine::RawDeflate(rows.substr(0, 7000));
        pieces.clear();
        return webengine::RawDeflateInPieces(rows.substr(0, 9000), 4000, [&](std::string_view inner) {
            pieces += inner;
            return true;
        });
    }));
    EXPECT_EQ(RawInflated(outer, rows.size()), rows);
    EXPECT_EQ(RawInflated(whole, 7000), rows.substr(0, 7000));
    EXPECT_EQ(RawInflated(pieces, 9000), rows.substr(0, 9000));
}

TEST(QueryText, DecodesEscapesPlusSignsAndUtf8) {
    const auto fields =
        webengine::ParseQueryText("ZORCmd=Go&ZORIPS=%40a%2Bb+c&name=Gr%C3%BC%C3%9Fe&flag&&last=");
    const webengine::FormFields expected = {
        {u"ZORCmd", u"Go"}, {u"ZORIPS", u"@a+b c"}, {u"name", u"Grüße"}, {u"flag", u""}, {u"last", u""}};
    EXPECT_EQ(fields, expected);
}

// Malformed escapes stay as they are, and the unescaped bytes read as UTF-8 as the platform reads them,
// whether a sequence comes escaped, raw or mixed, and wherever it breaks; long plain runs and runs that
// end at any place of a block decode alike.
TEST(QueryText, MalformedEscapesAndBrokenUtf8) {
    const std::string longRun(40, 'x');
    const std::pair<std::string, std::string> cases[] = {
        // text after "v=", and the bytes it stands for
        {"%", "%"},
        {"%4", "%4"},
        {"%zz1", "%zz1"},
        {"a%2", "a%2"},
        {"%41%4", "A%4"},
        {"%C3", "\xC3"},
        {"%C3A", "\303A"},
        {"%C3%", "\xC3%"},
        {"%C3+", "\xC3 "},
        {"\xC3\xBC", "\xC3\xBC"},
        {"%C3\xBC%BC", "\xC3\xBC\xBC"},
        {"%E2%82", "\xE2\x82"},
        {"%E0%80%80", "\xE0\x80\x80"},
        {"%ED%A0%80", "\xED\xA0\x80"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"%F4%90%80%80", "\xF4\x90\x80\x80"},
        {"%FF%80%C0", "\xFF\x80\xC0"},
        {longRun + "%20" + longRun + "%C3%BC" + longRun, longRun + " " + longRun + "\xC3\xBC" + longRun},
        {longRun + "%C3" + longRun, longRun + "\xC3" + longRun},
        // "v=" and 13 bytes: the escape starts at a block's last byte but two, one on and two on
        {std::string(13, 'x') + "%41" + longRun, std::string(13, 'x') + "A" + longRun},
        {std::string(14, 'x') + "%41" + longRun, std::string(14, 'x') + "A" + longRun},
        {std::string(15, 'x') + "%41" + longRun, std::string(15, 'x') + "A" + longRun},
        {std::string(14, 'x') + "%4" + longRun, std::string(14, 'x') + "%4" + longRun},
        // a sequence broken where a block ends, escaped and raw
        {std::string(13, 'x') + "%C3%41" + longRun, std::string(13, 'x') +
                                                        "\xC3"
                                                        "A" +
                                                        longRun},
        {std::string(15, 'x') + "\xE2\x82" + longRun, std::string(15, 'x') + "\xE2\x82" + longRun},
    };
    for (const auto& [escaped, bytes] : cases) {
        SCOPED_TRACE(escaped);
        const webengine::FormFields expected = {{u"v", platform::FromUtf8(bytes)}, {u"w", u"1"}};
        EXPECT_EQ(webengine::ParseQueryText("v=" + escaped + "&w=1"), expected);
        // The same text at the end of the input.
        const webengine::FormFields last = {{u"w", u"1"}, {u"v", platform::FromUtf8(bytes)}};
        EXPECT_EQ(webengine::ParseQueryText("w=1&v=" + escaped), last);
    }
}

// The vector readers take sixteen, thirty-two or sixty-four bytes at a time; every case is read with its text
// moved across a block's end, in the middle of a value and at the end of the input, and each reader the
// processor runs must give what the portable one gives.
TEST(QueryText, EveryReaderReadsAsThePortableOne) {
    const std::string cases[] = {
        "%",
        "%4",
        "%G1",
        "%zz",
        "%%41",
        "%4%41",
        // the bytes beside the digits' ranges, and bytes past ASCII whose halves are a digit's
        "%/0%:0%@0%G0%`0%g0%0/%0:%0@%0G%0`%0g%9A%fF",
        "%\xB3\xB9%\xC3\xB4%3\xB1",
        // high digits one bit away from "0"-"7", each before a hexadecimal digit
        "%\0201%p2%w3%\264F%\267a%\0277",
        "+",
        "a+b",
        "%2B",
        "%26",
        "%3D",
        "%25",
        "%00",
        "%7f",
        "%80",
        "%FF",
        "%C3%BC",
        "%c3%bc",
        "%C3",
        "%C3%41",
        "%C3%C3%BC",
        "%C3+",
        "%C3&",
        "%C2%80",
        "%DF%BF",
        "%C1%BF",
        "%E2%82%AC",
        "%E2%82",
        "%F0%9F%98%80",
        "%ED%A0%80",
        "\xC3\xBC",
        "\xC3%BC",
        "%C3\xBC",
        "\xE2\x82\xAC",
        "\xFF",
        "=",
        "==",
        "&",
        "&&",
        "=&=",
        "&=v",
        "k=",
        "a=b=c",
        // runs of escapes that fill whole blocks
        "%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20%20",
        "%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC%C3%BC",
        // sequences whose character fits a byte beside others that do not
        "%C3%BC%DF%BF%c2%80%C4%80%C3%BF",
        "Account%2017%20of%20Z%c3%bcrich%20%26%20Partners19*01/01/2024%2000:02:00",
    };
    using webengine::QueryReader;
    const QueryReader readers[] = {QueryReader::kSsse3, QueryReader::kAvx2, QueryReader::kAvx512};
    for (const std::string& text : cases) {
        for (size_t shift = 0; shift <= 70; ++shift) {
            const std::string pad(shift, 'x');
            for (const std::string& query :
                 {"v=" + pad + text + "&w=" + pad + text + pad, "w=1&" + pad + "=" + pad + text}) {
                SCOPED_TRACE(query);
                const auto portable = webengine::ParseQueryText(query, QueryReader::kPortable);
                for (const auto reader : readers) {
                    if (webengine::Supports(reader)) {
                        EXPECT_EQ(webengine::ParseQueryText(query, reader), portable);
                    }
                }
            }
        }
    }
}

// A long part goes out of the reader kQueryPieceUnits code units at a time: escapes and UTF-8 sequences
// (escaped, raw or broken) that cross the end of such a piece, wherever it falls in a block, decode as they
// do anywhere else; a long part that follows a shorter long one, and the short ones after it, keep their own
// units.
TEST(QueryText, LongPartsDecodeAsShortOnes) {
    const std::pair<std::string, std::string> pieces[] = {
        // text, and the bytes it stands for
        {"%41", "A"},
        {"+", " "},
        {"%C3%BC", "\xC3\xBC"},
        {"\xC3\xBC", "\xC3\xBC"},
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"%C3%41",
         "\xC3"
         "A"},
        {"%4", "%4"},
    };
    using webengine::QueryReader;
    for (const auto& [escaped, bytes] : pieces) {
        constexpr size_t kPiece = webengine::kQueryPieceUnits;
        for (size_t pad = kPiece - 70; pad <= kPiece + 70; ++pad) {
            const std::string run(pad, 'x');
            const std::string query = "v=" + run + escaped + run + escaped + "&w=" + escaped;
            SCOPED_TRACE(escaped + " after " + std::to_string(pad));
            const webengine::FormFields expected = {{u"v", platform::FromUtf8(run + bytes + run + bytes)},
                                                    {u"w", platform::FromUtf8(bytes)}};
            for (const auto reader :
                 {QueryReader::kPortable, QueryReader::kSsse3, QueryReader::kAvx2, QueryReader::kAvx512}) {
                if (webengine::Supports(reader)) {
                    EXPECT_EQ(webengine::ParseQueryText(query, reader), expected);
                }
            }
        }
    }
    const std::string medium(5000, 'm');
    const std::string longer(20000, 'l');
    const webengine::FormFields expected = {
        {u"a", platform::FromUtf8(medium)}, {u"b", platform::FromUtf8(longer)}, {u"c", u"z"}};
    EXPECT_EQ(webengine::ParseQueryText("a=" + medium + "&b=" + longer + "&c=z"), expected);
}

class WireForms : public testsupport::WebEngineTest {
protected:
    struct Sent {
        std::string body;
        bool chunked = false;
        bool announced = false;
    };
    // The body of the engine's reply to a POST as it came (chunks joined), and how its length was told.
    Sent Post(std::u16string_view acceptEncoding) {
        platform::InternetSession session(u"KarvelTest/1.0");
        platform::HttpConnection connection(session, u"127.0.0.1", engine.port());
        platform::HttpRequest request(connection, u"POST",
                                      platform::FromUtf8(webengine::WebEngine::kPagePath), 0);
        request.AddHeader(u"Accept-Encoding: " + std::u16string(acceptEncoding));
        Sent sent;
        EXPECT_EQ(request.Send("ZORCmd=Ping"), 0u);
        for (;;) {
            char buffer[4096];
            size_t read = 0;
            EXPECT_EQ(request.Read(buffer, read), 0u);
            if (read == 0) break;
            sent.body.append(buffer, read);
        }
        sent.chunked = request.Header(u"Transfer-Encoding") == u"chunked";
        sent.announced = request.Header(u"Content-Length").has_value();
        return sent;
    }
};

// A body longer than the client sends, whatever length it announces within the engine's bound, is refused
// once the connection has no more to give; the engine takes memory for the bytes that come, not for the
// announced length.
TEST_F(WireForms, AnAnnouncedBodyThatDoesNotComeIsRefused) {
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(engine.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request = "POST " + std::string(webengine::WebEngine::kPagePath) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 30000000\r\n\r\nZORCmd=Ping";
    ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    ::shutdown(client, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (ssize_t received; (received = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(received));
    ::close(client);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer.substr(0, 40);
}

// A large compressed reply goes in chunks as it is compressed; a small one, one not compressed, one spoiled
// on purpose or one for a client that takes gzip (which cpp-httplib would compress again) goes whole with
// its length. Either way the body inflates to the reply's text.
TEST_F(WireForms, ALargeCompressedReplyGoesInChunksAndAnyOtherWithItsLength) {
    Node large(u"Rows");
    for (int i = 0; i < 4000; ++i)
        large.Add(Node(u"Row").Set(u"Name", u"Account " + platform::ToU16(int64_t{i}) + u" é"));
    const std::string text = large.EncodeUtf8();
    ASSERT_GT(text.size(), size_t{100000});
    const Node small = Node().Set(u"Result", u"1");
    const auto written = [&large] {
        return Reply::Rpc().AddWritten(
            1, 0, [&large](CKXAxPropertySetUtf8Writer& writer) { writer.Tree(large.set()); });
    };
    struct Case {
        const char* name;
        Reply reply;
        std::string plain;
        bool chunked;
        const char16_t* accepted = u"deflate";
    };
    const Case cases[] = {
        {"a large reply", Reply::Rpc(large).Deflate(), text, true},
        {"a large reply of written children", written().Deflate(), written().body(), true},
        {"a large download", Reply::Bytes(text).Deflate(), text, true},
        {"a small reply", Reply::Rpc(small).Deflate(), small.EncodeUtf8(), false},
        {"a large reply not compressed", Reply::Rpc(large), text, false},
        {"a large reply in pieces", Reply::Rpc(large).Deflate().InPiecesOf(5000), text, false},
        {"a large reply's exact bytes", Reply::Rpc().Deflate().Body(webengine::RawDeflate(text)), text,
         false},
        {"a large reply to a client that takes gzip", Reply::Rpc(large).Deflate(), text, false,
         u"gzip, deflate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.OnOther([&c](const Request&) { return c.reply; });
        const Sent sent = Post(c.accepted);
        EXPECT_EQ(sent.chunked, c.chunked);
        EXPECT_EQ(sent.announced, !c.chunked);
        const Reply::Headers headers = c.reply.headers();
        const bool deflated = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
            return header.first == "Content-Encoding";
        });
        EXPECT_EQ(deflated ? RawInflated(sent.body, c.plain.size()) : sent.body, c.plain);
    }
}

class HeldReplies : public testsupport::WebEngineTest {
protected:
    HeldReplies() {
        engine.OnMethod(u"ExecuteNamedQuery", [](const Request&) {
            return Reply::Rpc().Set(u"Result", u"rows").Hold(Reply::Rpc().Status(u"Cancelled"));
        });
    }

    // Sends on a transport of its own thread, as the asynchronous call thread does.
    std::future<std::u16string> SendElsewhere(std::u16string query, std::u16string cookie = kCookie) {
        return std::async(std::launch::async, [this, query, cookie] { return Send(query, cookie); });
    }

    std::u16string Send(std::u16string_view query, std::u16string_view cookie = kCookie) {
        platform::ComPtr<rpcconnect> rpc = rpcconnect::Create();
        int32_t opened = 0;
        std::u16string reply;
        EXPECT_EQ(rpc->OpenSession(PageUrl(), cookie, u"", opened), S_OK);
        EXPECT_EQ(rpc->Send(query, reply), S_OK);
        return reply;
    }

    static constexpr char16_t kCookie[] = u"KSID=S1";
};

TEST_F(HeldReplies, AHeldReplyGoesOutWhenReleased) {
    auto reply = SendElsewhere(u"ZORCmd=InvokeMethod&ZORMethod=ExecuteNamedQuery&ZORXCancelID=1700000000");
    ASSERT_TRUE(engine.WaitForHeld(1));
    EXPECT_EQ(engine.LastRequest().Form(u"ZORXCancelID"), u"1700000000");
    engine.ReleaseHeld();
    EXPECT_EQ(reply.get(), Node().Set(u"Result", u"rows").Encode());
    EXPECT_EQ(engine.HeldCount(), 0u);
}

TEST_F(HeldReplies, ACancelRequestEndsTheHeldRequestWithTheSameId) {
    auto kept = SendElsewhere(u"ZORCmd=InvokeMethod&ZORMethod=ExecuteNamedQuery&ZORXCancelID=41");
    auto cancelled = SendElsewhere(u"ZORCmd=InvokeMethod&ZORMethod=ExecuteNamedQuery&ZORXCancelID=42");
    ASSERT_TRUE(engine.WaitForHeld(2));

    EXPECT_EQ(Send(u"ZORXCmd=ZORXCancelQuery&ZORXCancelID=42"), Node().Set(u"Status", u"Completed").Encode());
    EXPECT_EQ(cancelled.get(), Node().Set(u"Status", u"Cancelled").Encode());
    EXPECT_EQ(engine.HeldCount(), 1u);
    engine.ReleaseHeld();
    EXPECT_EQ(kept.get(), Node().Set(u"Result", u"rows").Encode());
}

// The cancel id is a time in seconds, easily guessed: a cancel from another session, or from none, reaches
// nothing, and its answer is the one a cancel of an unknown id gets.
TEST_F(HeldReplies, OnlyACancelFromTheRequestsOwnSessionEndsItsHeldReply) {
    engine.OnXCommand(u"ZORXCancelQuery", [](const Request&) { return Reply::Rpc().Status(u"Taken"); });
    const std::u16string unknownAnswer = Send(u"ZORXCmd=ZORXCancelQuery&ZORXCancelID=9");
    for (const std::u16string_view cookie : {u"KSID=S2", u"KSID=S1x", u""}) {
        SCOPED_TRACE(platform::ToUtf8(cookie));
        auto held = SendElsewhere(u"ZORCmd=InvokeMethod&ZORMethod=ExecuteNamedQuery&ZORXCancelID=42");
        ASSERT_TRUE(engine.WaitForHeld(1));
        EXPECT_EQ(Send(u"ZORXCmd=ZORXCancelQuery&ZORXCancelID=42", cookie), unknownAnswer);
        engine.ReleaseHeld();
        EXPECT_EQ(held.get(), Node().Set(u"Result", u"rows").Encode());
    }
    // A held request of no session cannot be cancelled by a cancel of none either.
    auto sessionless = SendElsewhere(u"ZORCmd=InvokeMethod&ZORMethod=ExecuteNamedQuery&ZORXCancelID=43", u"");
    ASSERT_TRUE(engine.WaitForHeld(1));
    EXPECT_EQ(Send(u"ZORXCmd=ZORXCancelQuery&ZORXCancelID=43", u""), unknownAnswer);
    engine.ReleaseHeld();
    EXPECT_EQ(sessionless.get(), Node().Set(u"Result", u"rows").Encode());
}

TEST_F(HeldReplies, ASlowReplyGoesOutByItselfOnceItsTimeHasPassed) {
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock(clock);
    engine.OnMethod(u"RefreshRecords", [](const Request&) {
        return Reply::Rpc().Set(u"Result", u"rows").HoldFor(5000, Reply::Rpc().Status(u"Cancelled"));
    });
    auto reply = SendElsewhere(u"ZORCmd=InvokeMethod&ZORMethod=RefreshRecords&ZORXCancelID=7");
    ASSERT_TRUE(engine.WaitForHeld(1));
    clock.Advance(4999);
    EXPECT_EQ(engine.HeldCount(), 1u);
    clock.Advance(1);
    EXPECT_EQ(reply.get(), Node().Set(u"Result", u"rows").Encode());
}

TEST_F(HeldReplies, StoppingTheEngineAnswersWhatIsHeld) {
    auto reply = SendElsewhere(u"ZORCmd=InvokeMethod&ZORMethod=ExecuteNamedQuery");
    ASSERT_TRUE(engine.WaitForHeld(1));
    engine.Stop();
    EXPECT_EQ(reply.get(), Node().Set(u"Result", u"rows").Encode());
}

// A client that speaks HTTP over a socket of its own, for requests no well-behaved client sends.
class RawClients : public testsupport::WebEngineTest {
protected:
    ~RawClients() override {
        for (const int client : clients)
            ::close(client);
    }

    int Connect() {
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(engine.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // No read of a test waits long for an engine that holds on.
        const timeval wait{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        clients.push_back(client);
        return client;
    }

    // Sends what the engine takes of the text; the engine may close the connection before the end.
    static void Send(int client, std::string_view text) {
        while (!text.empty()) {
            const ssize_t sent = ::send(client, text.data(), text.size(), MSG_NOSIGNAL);
            if (sent <= 0) return;
            text.remove_prefix(static_cast<size_t>(sent));
        }
    }

    // The engine's answer, up to the end of the connection.
    static std::string Answer(int client) {
        std::string answer;
        char buffer[4096];
        for (ssize_t received; (received = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(received));
        return answer;
    }

    // The next head the engine sends, up to its blank line; what came so far when it sends no more.
    static std::string Head(int client) {
        std::string head;
        char byte = 0;
        while (!head.ends_with("\r\n\r\n") && ::recv(client, &byte, 1, 0) == 1)
            head += byte;
        return head;
    }

    // Whether the engine has answered or closed the connection; waits at most this long for it.
    static bool Ended(int client, int waitMs) {
        pollfd entry{client, POLLIN, 0};
        return ::poll(&entry, 1, waitMs) > 0;
    }

    std::vector<int> clients;
};

// Clients that send their requests a byte now and then, each holding a connection.
class SlowClients : public RawClients {
protected:
    // A connection that has sent the start of a request's head, no more.
    int Trickle() {
        const int client = Connect();
        Send(client, "GET /karvel/slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: a");
        return client;
    }
};

// More slow clients than cpp-httplib would have threads for: a plain request is answered beside them,
// while each of them still holds its connection.
TEST_F(SlowClients, APlainRequestIsAnsweredBesideThem) {
    const size_t slow = std::min<size_t>(std::max(8u, std::thread::hardware_concurrency()) + 1,
                                         webengine::WebEngine::kMostConnections - 1);
    for (size_t i = 0; i < slow; ++i)
        Trickle();
    platform::InternetSession session(u"KarvelTest/1.0");
    platform::HttpConnection connection(session, u"127.0.0.1", engine.port());
    platform::HttpRequest request(connection, u"GET", platform::FromUtf8(webengine::WebEngine::kPagePath), 0);
    ASSERT_EQ(request.Send(""), 0u);
    EXPECT_EQ(request.StatusCode(), 200);
    for (const int client : clients)
        EXPECT_FALSE(Ended(client, 0)) << "a slow request was ended before the plain request was answered";
}

// A head that trickles in, each byte well within the read time-out, is ended once the read time-out has
// passed since it began: its bytes hold the connection no longer than silence would.
TEST_F(SlowClients, AHeadNotWholeWithinTheReadTimeOutIsEnded) {
    engine.SetReadTimeout(std::chrono::milliseconds(300));
    const int client = Trickle();
    bool ended = false;
    for (int round = 0; round < 400 && !ended; ++round) {
        const char byte = 'a';
        (void)::send(client, &byte, 1, MSG_NOSIGNAL);
        ended = Ended(client, 50);
    }
    EXPECT_TRUE(ended);
}

// An answer without a body, and the interim answer that a client asking to be told to go on waits for
// before it sends its body, leave at once on a connection that stays open: neither waits for more.
TEST_F(RawClients, AnswersOfAHeadAloneLeaveAtOnce) {
    engine.OnOther([](const Request&) { return Reply::Bytes("", "text/plain"); });
    const int client = Connect();
    Send(client, "GET /karvel/start.zor HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string empty = Head(client);
    EXPECT_TRUE(empty.starts_with("HTTP/1.1 200")) << empty;
    EXPECT_NE(empty.find("Content-Length: 0\r\n"), std::string::npos) << empty;
    Send(client,
         "POST /karvel/start.zor HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
         "Content-Length: 11\r\n\r\n");
    EXPECT_EQ(Head(client), "HTTP/1.1 100 Continue\r\n\r\n");
    Send(client, "ZORCmd=Ping");
    const std::string answer = Head(client);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_EQ(engine.LastRequest().Form(u"ZORCmd"), u"Ping");
}

// A head longer than the engine takes is answered with 431 whatever its lines look like, the rest left
// unread; the engine serves the next client as before.
TEST_F(RawClients, AHeadPastTheBoundIsRefusedWith431) {
    engine.SetLimits({.headBytes = 4096});
    struct Case {
        const char* name;
        std::string head;
    };
    std::string manyLines;
    for (int i = 0; manyLines.size() < 64 * 1024; ++i)
        manyLines += "X-Line-" + std::to_string(i) + ": " + std::string(40, 'a') + "\r\n";
    const Case cases[] = {
        {"many short lines", "GET /karvel/start.zor HTTP/1.1\r\nHost: 127.0.0.1\r\n" + manyLines + "\r\n"},
        {"one long line", "GET /karvel/start.zor HTTP/1.1\r\nX-Long: " + std::string(6000, 'b') + "\r\n\r\n"},
        {"a long head before a body",
         "POST /karvel/start.zor HTTP/1.1\r\nContent-Length: 11\r\n" + manyLines + "\r\nZORCmd=Ping"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const int client = Connect();
        Send(client, test.head);
        ::shutdown(client, SHUT_WR);
        const std::string answer = Answer(client);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 431")) << answer.substr(0, 40);
    }
    const int plain = Connect();
    Send(plain, "GET /karvel/start.zor HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(Answer(plain).starts_with("HTTP/1.1 200"));
}

// A body longer than the engine takes is refused with 413 on its announced length, before a byte of it
// comes; a body of the bound itself is read.
TEST_F(RawClients, ABodyPastTheBoundIsRefusedWith413) {
    engine.SetLimits({.bodyBytes = 1000});
    const struct {
        size_t length;
        const char* status;
    } cases[] = {{1001, "HTTP/1.1 413"}, {size_t{1} << 40, "HTTP/1.1 413"}, {1000, "HTTP/1.1 200"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.length);
        const int client = Connect();
        Send(client, "POST /karvel/start.zor HTTP/1.1\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(test.length) + "\r\n\r\n");
        if (test.length == 1000) Send(client, "ZORCmd=Ping&pad=" + std::string(1000 - 16, 'p'));
        EXPECT_TRUE(Answer(client).starts_with(test.status));
    }
}

// The bodies of all requests in flight hold no more than the engine's total, however many clients send
// them at once: while a slow client's body holds its room, a body that would take the total past it is
// answered 503; the slow one is still served, and once it has gone a body is taken again.
TEST_F(RawClients, BodiesPastTheTotalInFlightAreRefusedWith503) {
    engine.SetLimits({.bodyBytes = 1 << 20, .bodyBytesInFlight = 1 << 20});
    const std::string body = "ZORCmd=Ping&pad=" + std::string(800'000 - 16, 'p');
    const std::string request =
        "POST /karvel/start.zor HTTP/1.1\r\nConnection: close\r\nContent-Length: 800000\r\n\r\n";
    const auto sendWhole = [&] {
        const int client = Connect();
        Send(client, request + body);
        return Answer(client);
    };
    int slow = -1;
    const auto startSlow = [&] {
        slow = Connect();
        Send(slow, request + body.substr(0, body.size() - 1));
    };
    startSlow();
    // The slow body takes its room as the engine reads it; a whole body meanwhile finds none.
    std::string answer = "none";
    for (int round = 0; round < 200 && !answer.starts_with("HTTP/1.1 503"); ++round) {
        // On a busy machine a whole body may hold its room while the slow one grows, and the slow one is then
        // the body refused, as the bound says: it starts again.
        if (Ended(slow, 0)) startSlow();
        answer = sendWhole();
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer.substr(0, 40);
    Send(slow, body.substr(body.size() - 1));
    EXPECT_TRUE(Answer(slow).starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(sendWhole().starts_with("HTTP/1.1 200"));
}

// A body that trickles in is ended once its bytes stop earning it time, at the slowest rate a body may
// come at, however long a body it announced: a long announced length earns it nothing.
TEST_F(RawClients, ATrickledBodyEndsByItsBytesNotItsAnnouncedLength) {
    engine.SetReadTimeout(std::chrono::milliseconds(300));
    engine.SetLimits({.slowestBodyBytesPerSecond = 1000});
    const int client = Connect();
    Send(client, "POST /karvel/start.zor HTTP/1.1\r\nContent-Length: 30000000\r\n\r\n");
    // A byte every 50 ms earns 1 ms each: the body's deadline comes soon after the read time-out. Before,
    // the length announced gave it 30 seconds more.
    bool ended = false;
    for (int round = 0; round < 40 && !ended; ++round) {
        Send(client, "a");
        ended = Ended(client, 50);
    }
    EXPECT_TRUE(ended);
}

class SpoiledReplies : public testsupport::WebEngineTest {
protected:
    SpoiledReplies() {
        engine.OnCommand(u"Ping", [](const Request&) { return Reply::Rpc(kAnswer); });
    }

    // The transport's answer to a "Ping" request and the reply text it got.
    std::pair<HRESULT, std::u16string> Ping(std::u16string_view query = u"ZORCmd=Ping&ZORRPC=1") {
        platform::ComPtr<rpcconnect> rpc = rpcconnect::Create();
        int32_t opened = 0;
        std::u16string reply;
        EXPECT_EQ(rpc->OpenSession(PageUrl(), u"", u"", opened), S_OK);
        const HRESULT hr = rpc->Send(query, reply);
        return {hr, reply};
    }

    static inline const Node kAnswer = Node().Set(u"Result", std::u16string(200, u'r')).Set(u"ZORC", u"3");
};

TEST_F(SpoiledReplies, EachFaultSpoilsTheReplyItsWay) {
    struct Case {
        webengine::Fault fault;
        HRESULT sent;
    };
    // Random and flipped bytes still come as an RPC reply, whose text then differs from the answer.
    const Case cases[] = {{webengine::Fault::DropConnection, E_FAIL},
                          {webengine::Fault::CutShort, E_FAIL},
                          {webengine::Fault::RandomBytes, S_OK},
                          {webengine::Fault::ServerError, E_FAIL},
                          {webengine::Fault::FlippedBytes, S_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(webengine::FaultName(c.fault));
        engine.SpoilReplies({.share = 1, .seed = 7, .faults = {c.fault}, .lateMs = 0, .which = nullptr});
        const auto [sent, reply] = Ping();
        EXPECT_EQ(sent, c.sent);
        EXPECT_NE(reply, kAnswer.Encode());
        ASSERT_FALSE(engine.Spoiled().empty());
        EXPECT_EQ(engine.Spoiled().back().request, "Ping");
        EXPECT_EQ(engine.Spoiled().back().fault, c.fault);
    }
    engine.SpoilReplies({});
    EXPECT_EQ(Ping(), std::make_pair(S_OK, kAnswer.Encode()));
}

TEST_F(SpoiledReplies, ALateAnswerGoesOnceItsDelayHasPassed) {
    platform::FakeClock clock;
    const platform::ScopedClock scopedClock(clock);
    engine.SpoilReplies({.share = 1, .faults = {webengine::Fault::Late}, .lateMs = 3000, .which = nullptr});
    auto reply = std::async(std::launch::async, [this] { return Ping(); });
    // The request has arrived once it is recorded; the late answer then waits on the clock.
    while (engine.Spoiled().empty())
        std::this_thread::yield();
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.Advance(3000);
    EXPECT_EQ(reply.get(), std::make_pair(S_OK, kAnswer.Encode()));
}

TEST_F(SpoiledReplies, TheSeedAndTheShareChooseTheSameRepliesAgainAndOnlyThoseAsked) {
    const auto spoiledOf = [this](uint64_t seed) {
        engine.SpoilReplies(
            {.share = 0.5,
             .seed = seed,
             .faults = {webengine::Fault::ServerError},
             .which = [](const Request& request) { return request.Form(u"ZORRPC") == u"1"; }});
        std::vector<bool> spoiled;
        for (int i = 0; i < 24; ++i)
            spoiled.push_back(Ping() != std::make_pair(S_OK, kAnswer.Encode()));
        // A request the plan leaves out is answered as it is.
        EXPECT_EQ(Ping(u"ZORCmd=Ping"), std::make_pair(S_OK, kAnswer.Encode()));
        return spoiled;
    };
    const std::vector<bool> first = spoiledOf(11);
    EXPECT_EQ(spoiledOf(11), first);
    EXPECT_NE(spoiledOf(12), first);
    const auto count = std::count(first.begin(), first.end(), true);
    EXPECT_GT(count, 4);
    EXPECT_LT(count, 20);
}

}  // namespace
