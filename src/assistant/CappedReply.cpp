#include "assistant/CappedReply.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

namespace pelu::assistant {

std::shared_ptr<CappedReply> CappedReply::read(QNetworkReply* reply, std::size_t maxBytes) {
    std::shared_ptr<CappedReply> reading(new CappedReply(maxBytes));
    // A length announced past the cap ends the reply before its body comes.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, reading] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!reading->overflowed_ && length.isValid() &&
            length.toULongLong() > reading->maxBytes_) {
            reading->overflowed_ = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, reading] { reading->drain(*reply); });
    return reading;
}

void CappedReply::drain(QNetworkReply& reply) {
    if (overflowed_) {
        return;
    }
    // One byte past the room tells a body that is too long; no more is read than is there.
    const qint64 room = static_cast<qint64>(maxBytes_) - data_.size();
    data_ += reply.read(std::min(room + 1, reply.bytesAvailable()));
    if (data_.size() > static_cast<qsizetype>(maxBytes_)) {
        overflowed_ = true;
        data_.clear();
        reply.abort();
    }
}

QByteArray CappedReply::body(QNetworkReply& reply) {
    drain(reply);
    return overflowed_ ? QByteArray() : data_;
}

} // namespace pelu::assistant
