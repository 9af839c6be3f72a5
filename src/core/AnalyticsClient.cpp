#include "core/AnalyticsClient.h"

#include "bridge/SupportFolder.h"
#include "bridge/Text.h"
#include "platform/Log.h"
#include "platform/LoopbackHost.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>
#include <algorithm>

namespace pelu::core {

using bridge::Json;

namespace {

// An id file longer than this holds no id of ours.
constexpr std::size_t maxIDFileBytes = 256;

} // namespace

std::optional<QUrl> AnalyticsClient::batchEndpoint(std::string_view host) {
    QUrl url(QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size())), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("https") &&
        !(scheme == QStringLiteral("http") && platform::isLoopbackHost(url.host()))) {
        return std::nullopt;
    }
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    url.setPath(path + QStringLiteral("/batch/"));
    return url;
}

AnalyticsClient::AnalyticsClient(Configuration configuration, Options options, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), options_(std::move(options)),
      endpoint_(batchEndpoint(configuration_.host)), network_(new QNetworkAccessManager(this)) {
    options_.batchSize = std::max<std::size_t>(options_.batchSize, 1);
    options_.maxQueued = std::max(options_.maxQueued, options_.batchSize);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &AnalyticsClient::send);
}

AnalyticsClient::~AnalyticsClient() {
    if (reply_) {
        ++generation_;
        reply_->disconnect(this);
        reply_->abort();
    }
}

const std::string& AnalyticsClient::distinctID() {
    if (distinctID_) {
        return *distinctID_;
    }
    const bool standardFile = options_.distinctIDFile.empty();
    const std::filesystem::path file =
        standardFile ? bridge::SupportFolder::file("analytics-id") : options_.distinctIDFile;
    if (const auto stored = bridge::SupportFolder::readFile(file, maxIDFileBytes)) {
        const std::string_view text = bridge::trimWhitespaceAndNewlines(*stored);
        const QUuid uuid =
            QUuid::fromString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        if (!uuid.isNull()) {
            distinctID_ = uuid.toString(QUuid::WithoutBraces).toStdString();
            return *distinctID_;
        }
    }
    distinctID_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    std::error_code error =
        standardFile ? bridge::SupportFolder::securePermissions() : std::error_code();
    if (!error) {
        error = bridge::SupportFolder::writePrivately(*distinctID_ + "\n", file);
    }
    if (error) {
        qCWarning(platform::logAnalytics(), "could not keep the analytics id: %s",
                  error.message().c_str());
    }
    return *distinctID_;
}

void AnalyticsClient::capture(const std::string& event, const Json& properties) {
    if (configuration_.optedOut || !endpoint_) {
        return;
    }
    Json values = properties.is_object() ? properties : Json::object();
    values["$process_person_profile"] = false;
    Json body = {
        {"event", event},
        {"timestamp", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString()},
        {"properties", std::move(values)},
    };
    enqueue(Event{std::move(body)});
}

void AnalyticsClient::logRecord(const std::string& message, LogLevel level,
                                const std::map<std::string, std::string>& attributes) {
    Json properties = Json::object();
    for (const auto& [key, value] : attributes) {
        properties[key] = value;
    }
    properties["message"] = message;
    properties["level"] = level == LogLevel::warning ? "warning" : "info";
    properties["service_name"] = configuration_.serviceName;
    capture("$log", properties);
}

void AnalyticsClient::optIn() {
    configuration_.optedOut = false;
}

void AnalyticsClient::optOut() {
    configuration_.optedOut = true;
    ++generation_;
    queue_.clear();
    inFlight_.clear();
    timer_.stop();
    failures_ = 0;
    if (QNetworkReply* reply = std::exchange(reply_, nullptr)) {
        reply->abort();
    }
}

void AnalyticsClient::enqueue(Event event) {
    queue_.push_back(std::move(event));
    trimQueue();
    if (reply_ || failures_ > 0) {
        return; // the request under way, or the retry already planned, takes it along
    }
    if (queue_.size() >= options_.batchSize) {
        schedule(Milliseconds(0));
    } else if (!timer_.isActive()) {
        schedule(options_.flushInterval);
    }
}

void AnalyticsClient::trimQueue() {
    while (queue_.size() > options_.maxQueued) {
        queue_.pop_front();
    }
}

void AnalyticsClient::schedule(Milliseconds delay) {
    timer_.start(std::max(delay, Milliseconds(0)));
}

void AnalyticsClient::send() {
    if (reply_ || queue_.empty() || !endpoint_) {
        return;
    }
    const std::size_t count = std::min(queue_.size(), options_.batchSize);
    inFlight_.assign(std::make_move_iterator(queue_.begin()),
                     std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(count)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));

    Json batch = Json::array();
    const std::string& id = distinctID();
    for (const Event& event : inFlight_) {
        Json item = event.body;
        item["distinct_id"] = id;
        batch.push_back(std::move(item));
    }
    const std::string payload =
        bridge::encodeCompact(Json{{"api_key", configuration_.token}, {"batch", std::move(batch)}});

    QNetworkRequest request(*endpoint_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(static_cast<int>(options_.requestTimeout.count()));
    // A redirect could lead plain http away from this machine: it counts as a refusal.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    reply_ = network_->post(request, QByteArray::fromStdString(payload));
    const unsigned generation = generation_;
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation] { finished(reply, generation); });
}

void AnalyticsClient::finished(QNetworkReply* reply, unsigned generation) {
    reply->deleteLater();
    if (generation != generation_ || reply != reply_) {
        return; // opted out meanwhile: the batch is already forgotten
    }
    reply_ = nullptr;
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status == 0 || status >= 500) {
        qCDebug(platform::logAnalytics(), "analytics batch failed (status %d, %s); retrying",
                status, qUtf8Printable(reply->errorString()));
        // Back to the front of the queue, in their order.
        queue_.insert(queue_.begin(), std::make_move_iterator(inFlight_.begin()),
                      std::make_move_iterator(inFlight_.end()));
        inFlight_.clear();
        trimQueue();
        retryLater();
        return;
    }
    if (status < 200 || status >= 300) {
        qCWarning(platform::logAnalytics(), "analytics batch of %zu refused with status %d",
                  inFlight_.size(), status);
    }
    inFlight_.clear();
    failures_ = 0;
    if (!queue_.empty()) {
        schedule(queue_.size() >= options_.batchSize ? Milliseconds(0) : options_.flushInterval);
    }
}

void AnalyticsClient::retryLater() {
    ++failures_;
    Milliseconds delay = options_.retryDelay;
    for (unsigned i = 1; i < failures_ && delay < options_.maxRetryDelay; ++i) {
        delay *= 2;
    }
    schedule(std::min(delay, options_.maxRetryDelay));
}

} // namespace pelu::core
