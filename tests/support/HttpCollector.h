#pragma once

#include <QTcpServer>
#include <deque>
#include <map>
#include <string>
#include <vector>

class QTcpSocket;

namespace pelu::test {

// A tiny HTTP/1.1 server on 127.0.0.1 (an ephemeral port) that records every request it gets
// and answers with scripted status codes, for clients that post to a collector. It serves on
// the main loop: pump the loop while the client under test talks to it.
class HttpCollector {
public:
    struct Request {
        std::string method, target;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
        int status = 0; // what the collector answered; 0 when it hung up instead
    };

    // Listens on the given port, or on any free one.
    explicit HttpCollector(quint16 port = 0);
    ~HttpCollector();
    HttpCollector(const HttpCollector&) = delete;
    HttpCollector& operator=(const HttpCollector&) = delete;

    // "http://127.0.0.1:<port>"
    std::string url() const;
    quint16 port() const;

    // One scripted answer.
    struct Reply {
        int status = 200; // 0: drop the connection without an answer
        std::string body = R"({"status":1})";
        std::string contentType = "application/json";
        // Never answer, keeping the connection open.
        bool stall = false;
        // Send the head and the first chunk of a chunked body, then nothing more.
        bool stallAfterFirstChunk = false;
        // Send the whole body chunked, in two chunks.
        bool chunked = false;
    };

    // The next requests are answered with these statuses in turn, 0 meaning to drop the
    // connection without an answer; every request after them gets 200.
    void respondWith(std::deque<int> statuses);
    // The next requests get these answers in turn; every request after them gets 200.
    void replyWith(std::deque<Reply> replies);

    // Where 3xx answers point (their Location header).
    void setRedirectLocation(std::string url) { redirectLocation_ = std::move(url); }

    // Requests with this method and target always get this answer, ahead of the scripted ones
    // (a model server's list of models, asked at any time).
    void alwaysReply(std::string method, std::string target, Reply reply);

    const std::vector<Request>& requests() const { return requests_; }

private:
    void accept();
    void serve(QTcpSocket* socket);

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    std::deque<Reply> replies_;
    std::map<std::pair<std::string, std::string>, Reply> fixedReplies_;
    std::vector<Request> requests_;
    std::string redirectLocation_;
};

} // namespace pelu::test
