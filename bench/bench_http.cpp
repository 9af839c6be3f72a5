// A connection's buffer is read again after every 64 KiB received; these measure the whole
// sequence of readings for a request of the largest size accepted.
#include "bridge/HTTPRequest.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>

namespace {

using pelu::bridge::HTTPParseResult;
using pelu::bridge::HTTPRequest;
using pelu::bridge::maxRequestBytes;

constexpr std::size_t chunkSize = 65536;

// A "/permission" request of exactly 1 MiB: the usual headers and a JSON-ish body.
std::string largestRequest() {
    const std::string head = "POST /permission HTTP/1.1\r\n"
                             "Content-Type: application/json\r\n"
                             "x-pelu-token: 4f1c2a9e7b3d4c5e8f9a0b1c2d3e4f5a\r\n"
                             "x-pelu-agent: claude\r\n"
                             "x-pelu-app: com.mitchellh.ghostty\r\n"
                             "x-pelu-tty: /dev/pts/3\r\n"
                             "Content-Length: ";
    const std::size_t bodySize = maxRequestBytes - head.size() - 7 - 4;
    std::string request = head + std::to_string(bodySize) + "\r\n\r\n";
    std::string body = "{\"tool_input\":{\"content\":\"";
    while (body.size() < bodySize - 3) {
        body += "line of a file being written\\n";
    }
    body.resize(bodySize - 3);
    body += "\"}}";
    return request + body;
}

void readInChunks(benchmark::State& state, const std::string& bytes, HTTPParseResult::Kind kind) {
    for (auto _ : state) {
        std::string buffer;
        HTTPParseResult result;
        for (std::size_t offset = 0; offset < bytes.size(); offset += chunkSize) {
            buffer.append(bytes, offset, chunkSize);
            result = HTTPRequest::parse(buffer);
            benchmark::DoNotOptimize(result);
        }
        if (result.kind != kind) {
            state.SkipWithError("unexpected verdict");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The target case: 1 MiB with small headers, complete after the sixteenth chunk.
void BM_LargestRequestInChunks(benchmark::State& state) {
    static const std::string request = largestRequest();
    readInChunks(state, request, HTTPParseResult::Kind::complete);
}
BENCHMARK(BM_LargestRequestInChunks)->Unit(benchmark::kMillisecond);

// No end of the header section ever arrives, and the text keeps the search busy: "\r\n\r"
// repeated matches three of the four bytes everywhere.
void BM_EndlessHeadersInChunks(benchmark::State& state) {
    std::string bytes;
    while (bytes.size() + 3 <= maxRequestBytes) {
        bytes += "\r\n\r";
    }
    readInChunks(state, bytes, HTTPParseResult::Kind::incomplete);
}
BENCHMARK(BM_EndlessHeadersInChunks)->Unit(benchmark::kMillisecond);

// Half a MiB of headers (with non-ASCII values to decode and trim), then the body arrives
// chunk by chunk, so the whole header section is read again each time.
void BM_LargeHeaderSectionInChunks(benchmark::State& state) {
    std::string bytes = "POST /event HTTP/1.1\r\n";
    for (int i = 0; bytes.size() < maxRequestBytes / 2; ++i) {
        bytes += "X-Header-" + std::to_string(i) + ":\xE3\x80\x80 caf\xC3\xA9 \xE2\x80\xAF\r\n";
    }
    const std::size_t bodySize = maxRequestBytes - bytes.size() - 30;
    bytes += "Content-Length: " + std::to_string(bodySize) + "\r\n\r\n";
    bytes += std::string(bodySize, 'b');
    readInChunks(state, bytes, HTTPParseResult::Kind::complete);
}
BENCHMARK(BM_LargeHeaderSectionInChunks)->Unit(benchmark::kMillisecond);

} // namespace
