/*
 * Pins down, byte for byte, how a buffer of received data is read as an HTTP request and how a
 * response is written. HTTPRequest::parse is given the buffer from its start on each call and
 * answers complete, incomplete or invalid; a complete answer carries the method, path, headers and
 * body. Most tests are tables of named rows, run through expectParses when the whole result
 * matters and through a local loop when a row needs its own checks. Small helpers build the
 * requests whose length or content-length is the point. The last two tests compare the text from
 * httpResponse with literal bytes.
 */
#include "bridge/HTTPRequest.h"

#include "bridge/HTTPResponse.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace pelu::bridge {

// Readable failure messages.
void PrintTo(const HTTPParseResult& result, std::ostream* out) {
    // GoogleTest finds this function through the namespace of its argument, so it has to stay in
    // the same namespace as HTTPParseResult.
    switch (result.kind) {
    case HTTPParseResult::Kind::complete:
        *out << "complete";
        break;
    case HTTPParseResult::Kind::incomplete:
        *out << "incomplete";
        break;
    case HTTPParseResult::Kind::invalid:
        *out << "invalid";
        break;
    }
    // Only the first 40 bytes of the body are printed, next to its full size, so a failure with a
    // body of about 1 MiB stays readable.
    if (const auto& request = result.request) {
        *out << " {" << testing::PrintToString(request->method) << " "
             << testing::PrintToString(request->path) << " headers "
             << testing::PrintToString(request->headers) << " body of " << request->body.size()
             << " bytes " << testing::PrintToString(request->body.substr(0, 40)) << "}";
    }
}

} // namespace pelu::bridge

namespace {

using pelu::bridge::HTTPParseResult;
using pelu::bridge::HTTPRequest;
using pelu::bridge::httpResponse;
using pelu::bridge::maxRequestBytes;
using Headers = std::map<std::string, std::string>;

// Builds the result a row expects. Header names must be given trimmed and in lower case, since
// that is how the parser stores them.
HTTPParseResult complete(std::string method, std::string path, Headers headers, std::string body) {
    return HTTPParseResult::complete(
        HTTPRequest{std::move(method), std::move(path), std::move(headers), std::move(body)});
}

const HTTPParseResult incomplete = HTTPParseResult::incomplete();
const HTTPParseResult invalid = HTTPParseResult::invalid();

// data made from a plain literal ends at the first NUL byte, so a row that needs one has to build
// its string with an explicit length.
struct ParseCase {
    std::string name;
    std::string data;
    HTTPParseResult expected;
};

// Compares whole results, request included. A failed row does not stop the loop, and the trace
// names the row it came from.
void expectParses(const std::vector<ParseCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HTTPRequest::parse(c.data), c.expected);
    }
}

// A request to "/event" whose content-length header has the given value, followed by "hello".
std::string withContentLength(const std::string& value) {
    // Five body bytes are there whatever the header says, so the value alone decides the outcome:
    // "2" reads "he", "5" reads "hello", and "6" waits for one more byte.
    return "POST /event HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\nhello";
}

// A request of exactly `total` bytes, whose content-length asks for `missing` bytes more than
// the body it carries.
std::string requestOfSize(std::size_t total, std::size_t missing = 0) {
    // Up to the number this is 60 bytes, and the blank line adds 4. With seven digits for the
    // length, the body gets total minus 71 bytes: 1048505 for a request of 1048576.
    const std::string prefix = "POST /event HTTP/1.1\r\nx-pelu-token: secret\r\ncontent-length: ";
    const std::string suffix = "\r\n\r\n";
    // The length has seven digits for every size these tests use.
    const std::size_t bodySize = total - prefix.size() - suffix.size() - 7;
    // The number must keep seven digits or the total is off, so the helper suits only totals from
    // 1000071 up, and a total below 71 would wrap around. The check below catches a wrong digit
    // count.
    const std::string length = std::to_string(bodySize + missing);
    EXPECT_EQ(length.size(), 7u);
    std::string data = prefix + length + suffix;
    // The letters run from a to z and start over, so a body that is shifted or cut differs from
    // the expected one in more than its length.
    for (std::size_t i = 0; i < bodySize; ++i) {
        data.push_back(static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(data.size(), total);
    return data;
}

// The request line must have exactly three words, separated by spaces only; what the third one
// says is not checked. Nothing is judged until the first "\r\n\r\n" has arrived, which is why bare
// line feeds stay incomplete. After that a broken header line is invalid at once, even if the body
// is still on its way.
TEST(HTTPRequestTest, ReadsRequestLineHeadersAndBody) {
    expectParses({
        {"complete", "POST /event HTTP/1.1\r\ncontent-length: 2\r\n\r\nhi",
         complete("POST", "/event", {{"content-length", "2"}}, "hi")},
        {"no blank line yet", "POST /event HTTP/1.1\r\ncontent-length: 2\r\n", incomplete},
        {"blank line cut short", "POST /event HTTP/1.1\r\ncontent-length: 2\r\n\r", incomplete},
        {"nothing yet", "", incomplete},
        {"request line only", "POST /event HTTP/1.1", incomplete},
        {"body short", "POST /event HTTP/1.1\r\ncontent-length: 5\r\n\r\nhi", incomplete},
        {"no header lines", "GET / HTTP/1.1\r\n\r\n", complete("GET", "/", {}, "")},
        {"bytes after the body are ignored",
         "POST /usage HTTP/1.1\r\ncontent-length: 2\r\n\r\n{}POST /event HTTP/1.1\r\n\r\n",
         complete("POST", "/usage", {{"content-length", "2"}}, "{}")},
        {"body may hold blank lines", "POST /e H\r\ncontent-length: 6\r\n\r\n\r\n\r\nab",
         complete("POST", "/e", {{"content-length", "6"}}, "\r\n\r\nab")},
        {"method and path as sent", "post /Event?x=%20y#f HTTP/9\r\n\r\n",
         complete("post", "/Event?x=%20y#f", {}, "")},
        {"any third word", "POST /event whatever\r\n\r\n", complete("POST", "/event", {}, "")},
        {"runs of spaces between and around words", "  POST   /event    HTTP/1.1  \r\n\r\n",
         complete("POST", "/event", {}, "")},
        {"two words", "POST /event\r\n\r\n", invalid},
        {"four words", "POST /event HTTP/1.1 extra\r\n\r\n", invalid},
        {"tab does not separate words", "POST\t/event HTTP/1.1\r\n\r\n", invalid},
        {"empty header section", "\r\n\r\nPOST /event HTTP/1.1\r\n\r\n", invalid},
        {"blank request line before headers", "\r\nPOST /event HTTP/1.1\r\n\r\n", invalid},
        {"header line without colon", "POST /event HTTP/1.1\r\nx-pelu-token abc\r\n\r\n", invalid},
        {"header line without colon, body still to come",
         "POST /event HTTP/1.1\r\ncontent-length: 10\r\nbroken\r\n\r\n", invalid},
        {"header line without colon before a valid one",
         "POST /event HTTP/1.1\r\nbroken\r\ncontent-length: 0\r\n\r\n", invalid},
        {"bare line feeds do not end the headers", "POST /event HTTP/1.1\nx: y\n\n", incomplete},
    });
    // A default string_view has a null data pointer, unlike the empty string in the table, and
    // must read as an empty buffer too.
    EXPECT_EQ(HTTPRequest::parse(std::string_view()), incomplete);
}

// The value is an optional sign followed by ASCII digits up to its end. Anything else counts as 0,
// so the request is complete with no body and "hello" is left over.
TEST(HTTPRequestTest, ReadsBodyLengthFromContentLength) {
    struct Case {
        std::string value;
        HTTPParseResult::Kind kind;
        std::string body; // when complete
    };
    using Kind = HTTPParseResult::Kind;
    // The whole value is checked for digits before its size matters: a long run of nines ending in
    // x is 0, not too large. Leading zeros don't count towards the size, so the long row ending in
    // 5 reads "hello". "9223372036854775807" still fits in a signed 64-bit integer, but adding the
    // header section's size to it would not, so that sum must not overflow. "-0" is zero, not
    // negative.
    const std::vector<Case> cases = {
        {"2", Kind::complete, "he"},
        {"5", Kind::complete, "hello"},
        {"6", Kind::incomplete, ""},
        {"+2", Kind::complete, "he"},
        {"0002", Kind::complete, "he"},
        {"0", Kind::complete, ""},
        {"-0", Kind::complete, ""},
        {"+0", Kind::complete, ""},
        {"", Kind::complete, ""},
        {"-1", Kind::invalid, ""},
        {"-00001", Kind::invalid, ""},
        // Not a decimal integer: read as 0.
        {"abc", Kind::complete, ""},
        {"2x", Kind::complete, ""},
        {"0x2", Kind::complete, ""},
        {"2 3", Kind::complete, ""},
        {"1e1", Kind::complete, ""},
        {"2.0", Kind::complete, ""},
        {"+", Kind::complete, ""},
        {"-", Kind::complete, ""},
        {"+-1", Kind::complete, ""},
        {"--1", Kind::complete, ""},
        {"-x", Kind::complete, ""},
        {"\xD9\xA2", Kind::complete, ""},     // ARABIC-INDIC DIGIT TWO
        {"\xEF\xBC\x92", Kind::complete, ""}, // FULLWIDTH DIGIT TWO
        // Beyond 64 bits: a body that can never arrive, or a negative length.
        {"9223372036854775807", Kind::incomplete, ""},
        {"9223372036854775808", Kind::incomplete, ""},
        {"18446744073709551615", Kind::incomplete, ""},
        {"18446744073709551616", Kind::incomplete, ""},
        {"999999999999999999999999999999999999999", Kind::incomplete, ""},
        {"-9223372036854775808", Kind::invalid, ""},
        {"-18446744073709551616", Kind::invalid, ""},
        {"-999999999999999999999999999999999999999", Kind::invalid, ""},
        {"00000000000000000000000000000000000000005", Kind::complete, "hello"},
        {"99999999999999999999999999x", Kind::complete, ""},
        {"-99999999999999999999999999x", Kind::complete, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("content-length \"" + c.value + "\"");
        const HTTPParseResult result = HTTPRequest::parse(withContentLength(c.value));
        // Must stop the test on a mismatch, because the request is dereferenced below and is there
        // only for a complete result.
        ASSERT_EQ(result.kind, c.kind);
        if (c.kind == Kind::complete) {
            EXPECT_EQ(result.request->body, c.body);
            // The header keeps the text as it was sent: "0002" frames two bytes but is stored as
            // "0002".
            EXPECT_EQ(result.request->headers.at("content-length"), c.value);
        }
    }
}

// Without the header the request ends at the blank line, and "hello" is ignored instead of being
// waited for. The name has to match as a whole, so x-content-length does not frame a body.
TEST(HTTPRequestTest, AbsentContentLengthMeansNoBody) {
    expectParses({
        {"absent", "POST /event HTTP/1.1\r\nhost: x\r\n\r\nhello",
         complete("POST", "/event", {{"host", "x"}}, "")},
        {"other header ending in content-length",
         "POST /event HTTP/1.1\r\nx-content-length: 5\r\n\r\nhello",
         complete("POST", "/event", {{"x-content-length", "5"}}, "")},
    });
}

TEST(HTTPRequestTest, TrimsHeaderNamesAndValuesAndLowerCasesNames) {
    struct Case {
        std::string line;
        std::string name;
        std::string value;
    };
    // Trimming has to go by whole characters. A no-break space is C2 A0 and the letter in X-Tail2
    // is C3 A0, so stripping a lone A0 would break the letter. In the X-Inner row the literal is
    // split before "b", because b is a hex digit and would be taken into the escape. An empty name
    // is allowed, as ": v" shows.
    const std::vector<Case> cases = {
        {"Content-Length:   2   ", "content-length", "2"},
        {"\t X-Pelu-Token \t:\t abc \t", "x-pelu-token", "abc"},
        {"X-Pelu-Agent: Gemini", "x-pelu-agent", "Gemini"}, // values keep their case
        {"x-a: a  b\tc", "x-a", "a  b\tc"},                 // inner blanks stay
        {"Host: a:b: c", "host", "a:b: c"},                 // only the first colon splits
        {": v", "", "v"},
        {"  :  ", "", ""},
        {"X-Empty:", "x-empty", ""},
        // Unicode horizontal spaces at either end.
        {"\xC2\xA0X-Nbsp\xC2\xA0:\xC2\xA0v\xC2\xA0", "x-nbsp", "v"},
        {"X-Ogham:\xE1\x9A\x80v\xE1\x9A\x80", "x-ogham", "v"},
        {"X-En:\xE2\x80\x80v\xE2\x80\x8A", "x-en", "v"},
        {"X-Thin: \xE2\x80\x89 v \xE2\x80\x89 ", "x-thin", "v"},
        {"X-Narrow:\xE2\x80\xAFv\xE2\x81\x9F", "x-narrow", "v"},
        {"X-Ideographic:\xE3\x80\x80v\xE3\x80\x80", "x-ideographic", "v"},
        {"X-Inner: a\xE3\x80\x80"
         "b",
         "x-inner",
         "a\xE3\x80\x80"
         "b"},
        // Not horizontal space: kept.
        {"X-Zwsp: \xE2\x80\x8Bv\xE2\x80\x8B", "x-zwsp", "\xE2\x80\x8Bv\xE2\x80\x8B"},
        {"X-Ls: \xE2\x80\xA8v", "x-ls", "\xE2\x80\xA8v"},
        {"X-Nel: v\xC2\x85", "x-nel", "v\xC2\x85"},
        {"X-Vt: \vv\f", "x-vt", "\vv\f"},
        {"X-Cr: v\r", "x-cr", "v\r"}, // a lone CR is no line break
        // Characters whose last byte looks like part of a space.
        {"X-Tail: \xE2\x82\xA0", "x-tail", "\xE2\x82\xA0"},
        {"X-Tail2: \xC3\xA0", "x-tail2", "\xC3\xA0"},
        // Lower-casing is ASCII only and leaves other letters whole.
        {"X-\xC3\x84RGER: v", "x-\xC3\x84rger", "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        // Each request carries "hi" after the blank line, but only the row that sets
        // content-length to 2 reads it as a body.
        const std::string body = c.name == "content-length" ? "hi" : "";
        EXPECT_EQ(HTTPRequest::parse("POST /event HTTP/1.1\r\n" + c.line + "\r\n\r\nhi"),
                  complete("POST", "/event", {{c.name, c.value}}, body));
    }
}

// Names are compared after trimming and lower-casing, so " x-PELU-token " replaces X-Pelu-Token.
// The earlier value is gone for framing as well: with 5 and then 2, the body is "he"; with 5 and
// then an empty value, there is none.
TEST(HTTPRequestTest, LaterHeaderLineReplacesEarlierOne) {
    expectParses({
        {"same spelling", "POST /event HTTP/1.1\r\nx-pelu-token: a\r\nx-pelu-token: b\r\n\r\n",
         complete("POST", "/event", {{"x-pelu-token", "b"}}, "")},
        {"other letter case and blanks",
         "POST /event HTTP/1.1\r\nX-Pelu-Token: a\r\nhost: h\r\n x-PELU-token :\r\n\r\n",
         complete("POST", "/event", {{"x-pelu-token", ""}, {"host", "h"}}, "")},
        {"content-length: the last one frames the body",
         "POST /event HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 2\r\n\r\nhello",
         complete("POST", "/event", {{"content-length", "2"}}, "he")},
        {"content-length: a later empty one means no body",
         "POST /event HTTP/1.1\r\ncontent-length: 5\r\nContent-Length:\r\n\r\nhello",
         complete("POST", "/event", {{"content-length", ""}}, "")},
        {"content-length: a later negative one is invalid",
         "POST /event HTTP/1.1\r\ncontent-length: 5\r\nContent-Length: -5\r\n\r\nhello", invalid},
    });
}

TEST(HTTPRequestTest, HeaderSectionMustBeValidUTF8) {
    struct Case {
        std::string name;
        std::string bytes;
        bool valid;
    };
    // Many rows sit on either side of a limit: E0 A0 80 is the smallest valid three-byte sequence
    // and E0 9F BF, just below it, is overlong; F4 8F BF BF is the last code point and F4 90 80 80
    // is past it. U+D7FF and U+E000 enclose the surrogates. NUL is built with a count, since a
    // literal would give an empty string.
    const std::vector<Case> cases = {
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"NUL", std::string(1, '\0'), true},
        {"U+0080", "\xC2\x80", true},
        {"U+0800", "\xE0\xA0\x80", true},
        {"U+D7FF", "\xED\x9F\xBF", true},
        {"U+E000", "\xEE\x80\x80", true},
        {"U+FFFF", "\xEF\xBF\xBF", true},
        {"U+10000", "\xF0\x90\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"stray continuation byte", "\x80", false},
        {"stray last continuation byte", "\xBF", false},
        {"overlong slash in two bytes", "\xC0\xAF", false},
        {"overlong U+007F", "\xC1\xBF", false},
        {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", false},
        {"overlong in four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate U+D800", "\xED\xA0\x80", false},
        {"surrogate U+DFFF", "\xED\xBF\xBF", false},
        {"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false},
        {"U+110000", "\xF4\x90\x80\x80", false},
        {"lead F5", "\xF5\x80\x80\x80", false},
        {"lead FE", "\xFE", false},
        {"lead FF", "\xFF", false},
        {"two-byte sequence cut short", "\xC3", false},
        {"three-byte sequence cut short", "\xE2\x82", false},
        {"four-byte sequence cut short", "\xF0\x9F\x98", false},
        {"second byte not a continuation", "\xC3\x28", false},
        {"third byte not a continuation", "\xE2\x82\x28", false},
        {"fourth byte not a continuation", "\xF0\x9F\x98\x28", false},
        {"Latin-1 text", "caf\xE9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In a value, in a name, in the request line, and as the very last bytes of the section,
        // where a cut-short sequence runs into the blank line.
        const std::vector<std::string> requests = {
            "POST /event HTTP/1.1\r\nx-a: <" + c.bytes + ">\r\nhost: h\r\n\r\n",
            "POST /event HTTP/1.1\r\nx-" + c.bytes + ": v\r\n\r\n",
            "POST /ev" + c.bytes + "ent HTTP/1.1\r\n\r\n",
            "POST /event HTTP/1.1\r\nx-a: " + c.bytes + "\r\n\r\n",
        };
        // Only the kind is compared, and valid bytes must be accepted in all four places, even a
        // NUL inside the path.
        for (const auto& request : requests) {
            EXPECT_EQ(HTTPRequest::parse(request).kind,
                      c.valid ? HTTPParseResult::Kind::complete : HTTPParseResult::Kind::invalid)
                << testing::PrintToString(request);
        }
    }
}

// UTF-8 is checked only between the start and the first blank line, and only once that line has
// arrived. FF cannot become valid through later bytes, yet the request stays incomplete until
// then. In the body, and after it, any bytes pass.
TEST(HTTPRequestTest, OnlyTheHeaderSectionIsDecoded) {
    expectParses({
        {"any bytes in the body", "POST /event HTTP/1.1\r\ncontent-length: 3\r\n\r\n\xFF\xC0\x80",
         complete("POST", "/event", {{"content-length", "3"}}, "\xFF\xC0\x80")},
        {"bad bytes before the blank line has arrived", "POST /ev\xFF HTTP/1.1\r\nx: y\r\n",
         incomplete},
        {"bad bytes after the body", "POST /event HTTP/1.1\r\n\r\n\xFF",
         complete("POST", "/event", {}, "")},
    });
}

// The limit applies to the whole buffer, not to the body or to the request found in it. A buffer
// of exactly 1048576 bytes is still read normally; one byte more is invalid, whatever it holds.
TEST(HTTPRequestTest, LimitsTheBufferTo1MiB) {
    const std::string atLimit = requestOfSize(maxRequestBytes);
    const std::string shortOfLimit = requestOfSize(maxRequestBytes - 1);
    // The buffer is full with 1048505 body bytes, while content-length asks for 1048506.
    const std::string needsOneMore = requestOfSize(maxRequestBytes, 1);
    const std::string small = "POST /event HTTP/1.1\r\n\r\n";
    // Asks for far more than the limit allows, so this request cannot complete. It is still
    // incomplete, not invalid, until the buffer itself grows too large.
    const std::string tooLong = withContentLength("99999999");

    const HTTPParseResult read = HTTPRequest::parse(atLimit);
    ASSERT_EQ(read.kind, HTTPParseResult::Kind::complete);
    EXPECT_EQ(read.request->headers.at("x-pelu-token"), "secret");
    // The first blank line ends the headers, and 4 steps over its bytes. The body holds only
    // letters, so no other match is possible.
    EXPECT_EQ(read.request->body, atLimit.substr(atLimit.find("\r\n\r\n") + 4));
    EXPECT_EQ(read.request->body.size(), std::stoul(read.request->headers.at("content-length")));

    struct Case {
        std::string name;
        std::string data;
        HTTPParseResult::Kind kind;
    };
    using Kind = HTTPParseResult::Kind;
    // The size check comes before a complete request at the front is accepted: shortOfLimit with
    // one stray byte makes 1048576 and is complete, with two it makes 1048577 and is invalid. The
    // same holds for the small request followed by a full limit of letters. The byte that would
    // finish needsOneMore is itself one too many.
    const std::vector<Case> cases = {
        {"complete one byte short of the limit", shortOfLimit, Kind::complete},
        {"complete plus one stray byte within the limit", shortOfLimit + "x", Kind::complete},
        {"complete plus stray bytes beyond the limit", shortOfLimit + "xy", Kind::invalid},
        {"complete at the limit plus one byte", atLimit + "x", Kind::invalid},
        {"waiting for one byte at the limit", needsOneMore, Kind::incomplete},
        {"the byte it waited for", needsOneMore + "x", Kind::invalid},
        {"no blank line at the limit", std::string(maxRequestBytes, 'a'), Kind::incomplete},
        {"no blank line beyond the limit", std::string(maxRequestBytes + 1, 'a'), Kind::invalid},
        {"blank line beyond the limit", small + std::string(maxRequestBytes, 'a'), Kind::invalid},
        {"body too long for the limit", tooLong, Kind::incomplete},
        {"body too long for the limit, at the limit",
         tooLong + std::string(maxRequestBytes - tooLong.size(), 'a'), Kind::incomplete},
        {"body too long for the limit, beyond it",
         tooLong + std::string(maxRequestBytes - tooLong.size() + 1, 'a'), Kind::invalid},
        {"invalid header section beyond the limit", std::string(maxRequestBytes + 1, '\xFF'),
         Kind::invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares kinds only and reports the size, as the data is too long to be useful in a
        // message.
        EXPECT_EQ(HTTPRequest::parse(c.data).kind, c.kind) << c.data.size() << " bytes";
    }
}

// The server reads again after every chunk; whatever the split, the request must stay
// incomplete until its last byte and then read the same.
TEST(HTTPRequestTest, EveryPrefixOfACompleteRequestIsIncomplete) {
    // The body is 10 bytes: six up to the quote, two for the line break and two at the end. Its
    // own "\r\n" checks that a line break past the headers is not taken for structure.
    const std::string request =
        "POST /permission HTTP/1.1\r\nX-Pelu-Token: t0k\r\n"
        "Content-Length: 10\r\nx-pelu-agent: claude\r\n\r\n{\"a\":\"\r\n\"}";
    const HTTPParseResult expected =
        complete("POST", "/permission",
                 {{"x-pelu-token", "t0k"}, {"content-length", "10"}, {"x-pelu-agent", "claude"}},
                 "{\"a\":\"\r\n\"}");
    // Starts with the empty prefix and stops one byte short of the whole, so the cuts also fall
    // inside names, numbers, line breaks and the blank line.
    for (std::size_t length = 0; length < request.size(); ++length) {
        EXPECT_EQ(HTTPRequest::parse(std::string_view(request).substr(0, length)), incomplete)
            << length << " of " << request.size() << " bytes";
    }
    EXPECT_EQ(HTTPRequest::parse(request), expected);
    // Bytes after the body change nothing, so a client that sends an extra line break gets the
    // same result.
    EXPECT_EQ(HTTPRequest::parse(request + "\r\n"), expected);
}

TEST(HTTPResponseTest, WritesExactBytesForEachStatus) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // The reason phrase is known for 200, 204, 400, 401 and 404; other numbers, even 201 and 500,
    // get "Error". Content-Type is written only when there is a body. In the row with an accented
    // letter, two quotes and one two-byte character make a length of 4. The last row gives its
    // length explicitly, because its first byte is NUL and would end the string.
    const std::vector<Case> cases = {
        {204, "", "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {400, "", "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {401, "", "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {404, "", "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {200, "", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {500, "", "HTTP/1.1 500 Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {201, "", "HTTP/1.1 201 Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {0, "", "HTTP/1.1 0 Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {-1, "", "HTTP/1.1 -1 Error\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        {200, R"({"behavior":"allow"})",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 20\r\n"
         "Content-Type: application/json\r\n\r\n{\"behavior\":\"allow\"}"},
        // Any body is labelled JSON, whatever the status and the bytes.
        {204, "x",
         "HTTP/1.1 204 No Content\r\nConnection: close\r\nContent-Length: 1\r\n"
         "Content-Type: application/json\r\n\r\nx"},
        // The length counts bytes, and the bytes go out unchanged.
        {200, "\"\xC3\xA9\"",
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n"
         "Content-Type: application/json\r\n\r\n\"\xC3\xA9\""},
        {200, std::string("\0\xFF\r\n", 4),
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n"
         "Content-Type: application/json\r\n\r\n" +
             std::string("\0\xFF\r\n", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(httpResponse(c.status, c.body), c.expected);
    }
}

// The header spells out 1048576 while the body takes its size from maxRequestBytes, so changing
// that constant means changing this text as well.
TEST(HTTPResponseTest, LargeBodyKeepsItsLength) {
    const std::string body(maxRequestBytes, '7');
    const std::string response = httpResponse(200, body);
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1048576\r\n"
                             "Content-Type: application/json\r\n\r\n";
    // Stops here on a wrong size, because substr throws if the response is shorter than the
    // position it starts from.
    ASSERT_EQ(response.size(), head.size() + body.size());
    EXPECT_EQ(response.substr(0, head.size()), head);
    EXPECT_EQ(response.substr(head.size()), body);
}

} // namespace
