/*
 * A small HTTP server on the loopback address that records each complete request and answers it
 * from replies the test has prepared. accept gives every connection a buffer in buffers_, and
 * serve appends what arrives, cuts whole requests off the front and writes the answers. Everything
 * runs from Qt signals without locks, so requests are answered only while the event loop of the
 * server's thread is being served. Replies should be set before the request they are meant for
 * arrives.
 */
#include "HttpCollector.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <sstream>
#include <stdexcept>

namespace pelu::test {

namespace {

// Applies while the blank line that ends the headers is still missing; bodies are not limited by
// it.
constexpr qsizetype maxHeaderSize = 64 * 1024;

// Changes ASCII letters only, whatever the locale. Header names are stored this way because HTTP
// ignores their case.
std::string lowercase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Text made up of blanks alone gives an empty string, as neither search finds anything.
std::string trimmed(const std::string& text) {
    const auto start = text.find_first_not_of(" \t");
    const auto end = text.find_last_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 307:
        return "Temporary Redirect";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 529:
        return "Overloaded";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

// With port 0 the system picks a free one, and port() and url() tell which. Failing to listen
// throws, so an object that exists is listening.
HttpCollector::HttpCollector(quint16 port) {
    if (!server_.listen(QHostAddress::LocalHost, port)) {
        throw std::runtime_error("the collector cannot listen");
    }
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
}

// The signals are cut before abort(), which would otherwise emit `disconnected` and have its
// handler erase entries from buffers_ during this loop.
HttpCollector::~HttpCollector() {
    server_.close();
    for (auto& [socket, buffer] : buffers_) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
}

std::string HttpCollector::url() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

quint16 HttpCollector::port() const {
    return server_.serverPort();
}

// Replaces whatever was still queued; the fixed replies stay. A status of 0 closes the connection
// without an answer.
void HttpCollector::respondWith(std::deque<int> statuses) {
    replies_.clear();
    for (int status : statuses) {
        replies_.push_back(Reply{.status = status});
    }
}

void HttpCollector::replyWith(std::deque<Reply> replies) {
    replies_ = std::move(replies);
}

// A fixed reply is not used up and leaves the queue alone; setting the same method and target
// again replaces it.
void HttpCollector::alwaysReply(std::string method, std::string target, Reply reply) {
    fixedReplies_[{std::move(method), std::move(target)}] = std::move(reply);
}

void HttpCollector::accept() {
    // Takes all connections that are waiting, not just one per signal.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Creates the empty buffer at once, so the destructor also finds connections that have
        // sent nothing.
        buffers_[socket];
        QObject::connect(socket, &QTcpSocket::readyRead, &server_,
                         [this, socket] { serve(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, &server_, [this, socket] {
            buffers_.erase(socket);
            socket->deleteLater();
        });
    }
}

// Answers every whole request in the connection's buffer.
void HttpCollector::serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // One read may bring several requests, or only part of one. Whatever is incomplete stays in
    // the buffer for the next readyRead.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > maxHeaderSize) {
                // abort() can emit `disconnected` right away, which erases the buffer referred to
                // above, so nothing may touch it after this.
                socket->abort();
            }
            return;
        }
        const std::string head = buffer.left(headerEnd).toStdString();
        Request request;
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4 on: "/a".
        const std::size_t firstSpace = requestLine.find(' ');
        const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
        request.method = requestLine.substr(0, firstSpace);
        request.target = firstSpace == std::string::npos
                             ? std::string()
                             : requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        // On the last header lineEnd becomes npos; the count is then huge, substr stops at the end
        // of the text and the loop ends.
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd - start);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // Only the first colon separates, so values may contain more of them. A repeated
                // header keeps its last value.
                request.headers[lowercase(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
            }
        }
        qsizetype length = 0;
        if (const auto it = request.headers.find("content-length"); it != request.headers.end()) {
            length = static_cast<qsizetype>(std::stoll(it->second));
        }
        // With the blank line at 100 and a length of 20, 124 bytes are needed. Until then nothing
        // is recorded or removed, and the headers are parsed again on the next read.
        if (buffer.size() < headerEnd + 4 + length) {
            return; // the body is still on its way
        }
        request.body = buffer.mid(headerEnd + 4, length).toStdString();
        buffer.remove(0, headerEnd + 4 + length);

        Reply reply;
        // A fixed reply goes first and is copied so that it can serve again; next comes the queue,
        // whose front is used up; with neither, a default Reply is sent.
        if (const auto fixed = fixedReplies_.find({request.method, request.target});
            fixed != fixedReplies_.end()) {
            reply = fixed->second;
        } else if (!replies_.empty()) {
            reply = std::move(replies_.front());
            replies_.pop_front();
        }
        // A stalled request is recorded with status 0, as no status was sent. Recording comes
        // before writing, so a client that has its answer finds the request already listed.
        request.status = reply.stall ? 0 : reply.status;
        requests_.push_back(request);
        if (reply.stall) {
            return; // the connection stays open, unanswered
        }
        if (request.status == 0) {
            // The entry goes first and the signals are cut, so the `disconnected` handler does not
            // run as well. `buffer` is gone from here on, hence the return.
            buffers_.erase(socket);
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
            return;
        }
        const std::string& body = reply.body;
        std::string response =
            "HTTP/1.1 " + std::to_string(request.status) + " " + reason(request.status) + "\r\n";
        if (request.status >= 300 && request.status < 400) {
            response += "Location: " + redirectLocation_ + "\r\n";
        }
        response += "Content-Type: " + reply.contentType + "\r\n";
        // Sends half the body as one chunk and never the closing chunk of size 0, so the client
        // goes on waiting for more.
        if (reply.stallAfterFirstChunk) {
            const std::string first = body.substr(0, body.size() / 2);
            std::ostringstream size;
            size << std::hex << first.size();
            response += "Transfer-Encoding: chunked\r\n\r\n" + size.str() + "\r\n" + first + "\r\n";
            socket->write(response.data(), static_cast<qint64>(response.size()));
            return; // the rest never comes
        }
        if (reply.chunked) {
            response += "Transfer-Encoding: chunked\r\n\r\n";
            // Chunk sizes are written in hexadecimal: a body of 40 bytes goes out as two chunks of
            // 20, each announced as "14".
            for (const std::string& chunk : {body.substr(0, body.size() / 2),
                                             body.substr(body.size() / 2)}) {
                std::ostringstream size;
                size << std::hex << chunk.size();
                response += size.str() + "\r\n" + chunk + "\r\n";
            }
            response += "0\r\n\r\n";
            socket->write(response.data(), static_cast<qint64>(response.size()));
            // The connection stays open, and the loop looks for a further request in the buffer.
            continue;
        }
        response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        socket->write(response.data(), static_cast<qint64>(response.size()));
    }
}

} // namespace pelu::test
