// The on-device brain's model server: its address, whether it runs the model, and one HTTP
// exchange with it.
#include "assistant/LocalBrainServer.h"

#include "assistant/BrainLimits.h"
#include "assistant/CappedReply.h"
#include "bridge/Time.h"
#include "platform/Background.h"
#include "platform/Log.h"
#include "platform/LoopbackHost.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace pelu::assistant::LocalBrain {

using bridge::Json;

namespace {

// A probe ends by storing one of these through finishProbe; `unknown` is also where setServer
// returns to. reasonOf turns the value into the user's sentence, and `ready` alone lets
// isAvailable say yes.
enum class Status {
    unknown,      // no probe has answered yet
    ready,        // the server lists the model
    down,         // nothing answers at the address
    modelMissing, // the server answers without the model
    failing,      // the server answers, but not as it should
};

// All the brain knows about its server, read and written on the main thread without a lock.
// Starting a probe leaves `status`, `detail` and `provider` as they are, so the last answer stays
// in force until finishProbe replaces it.
struct State {
    Server server;
    Timeouts timeouts;
    Status status = Status::unknown;
    std::string detail;             // for `failing`: what went wrong, as the end of a sentence
    std::string provider;           // the kind of server the probe found
    std::optional<double> probedAt; // steady seconds
    bool probing = false;
    unsigned epoch = 0; // bumped by every change of server: older answers are dropped
    // Callbacks handed to `probe` that still wait for an answer. They outlive a change of server:
    // the new server's probe answers them.
    std::vector<std::function<void()>> waiting;
    std::function<void()> onChange;
};

State& state() {
    static State value;
    return value;
}

// The QPointer empties itself when the parent destroys the manager, so a later call builds a new
// one instead of returning a dangling reference.
QNetworkAccessManager& network() {
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        // Its own thread and host lookups end before the application object does.
        QObject* parent = platform::Background::parent();
        manager = new QNetworkAccessManager(parent ? parent : QCoreApplication::instance());
        // The server is on this computer: what we ask it never goes through a proxy.
        manager->setProxy(QNetworkProxy::NoProxy);
    }
    return *manager;
}

// Strict mode makes a malformed address an invalid QUrl rather than a repaired one, which is what
// addressProblem tests for.
QUrl parsed(const std::string& url) {
    return QUrl(QString::fromStdString(url), QUrl::StrictMode);
}

std::string trimmedSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// The first entry with a known owner decides. Without one, or with an empty object as
// probedProvider passes, the port alone decides; a URL that names no port has port -1 here and so
// counts as "openai-compatible".
std::string providerOfModels(const Json& list, const Server& server) {
    if (const Json* data = bridge::member(list, "data"); data && data->is_array()) {
        for (const Json& entry : *data) {
            const std::string* owner =
                entry.is_object() ? bridge::stringMember(entry, "owned_by") : nullptr;
            if (owner && *owner == "llamacpp") {
                return "llama.cpp";
            }
            if (owner && (*owner == "library" || *owner == "ollama")) {
                return "ollama";
            }
        }
    }
    // Ollama names its own models' owners freely, but its port is its own.
    return parsed(server.url).port() == 11434 ? "ollama" : "openai-compatible";
}

// Whether the model list names the model. Ollama lists "llama3.2:latest" for "llama3.2", and
// llama-server answers with its one model whatever a request names.
bool listsModel(const Json& list, const std::string& model, const std::string& provider) {
    const Json* data = bridge::member(list, "data");
    if (!data || !data->is_array()) {
        return false;
    }
    if (provider == "llama.cpp" && !data->empty()) {
        return true;
    }
    // Only the ":latest" tag is implied: a server listing just "llama3.2:1b" doesn't have
    // "llama3.2".
    for (const Json& entry : *data) {
        const std::string* id = entry.is_object() ? bridge::stringMember(entry, "id") : nullptr;
        if (id && (*id == model || *id == model + ":latest")) {
            return true;
        }
    }
    return false;
}

// The address is judged before the status, so an unusable one gets its own sentence at once, even
// while no probe has answered.
std::optional<std::string> reasonOf(const State& s) {
    if (auto problem = detail::addressProblem(s.server.url)) {
        return problem;
    }
    const std::string address = detail::displayAddress(s.server.url);
    switch (s.status) {
    case Status::ready:
        return std::nullopt;
    case Status::unknown:
        return "I'm still looking for the model server at " + address + ". Try again in a moment.";
    case Status::down:
        return "No model server is answering at " + address +
               ". Start Ollama or llama-server to use the free on-device brain.";
    case Status::modelMissing:
        if (s.provider == "ollama") {
            return "The model server at " + address + " doesn't have " + s.server.model +
                   ". Get it with \u201Collama pull " + s.server.model + "\u201D.";
        }
        return "The model server at " + address + " doesn't have " + s.server.model +
               ". Load it there to use the free on-device brain.";
    case Status::failing:
        return "The model server at " + address + " isn't working right now: " + s.detail + ".";
    }
    return std::nullopt;
}

// Stores a probe's answer, then tells the listeners. `probing` is cleared before any callback
// runs, so a callback that calls `probe` starts a new one instead of joining the finished one.
void finishProbe(Status status, std::string detail, std::string provider) {
    State& s = state();
    const bool wasReady = s.status == Status::ready;
    const std::optional<std::string> before = reasonOf(s);
    s.status = status;
    s.detail = std::move(detail);
    s.provider = std::move(provider);
    s.probedAt = bridge::steadySeconds();
    s.probing = false;
    const std::optional<std::string> after = reasonOf(s);
    // Comparing the sentences also catches changes between two kinds of failure, such as `down` to
    // `modelMissing`. A probe that finds the same as before stays silent.
    if (before != after || wasReady != (status == Status::ready)) {
        qCInfo(platform::logLocalBrain()).noquote() << QString::fromStdString(
            "model server at " + detail::displayAddress(s.server.url) +
            (after ? " can't be used" : " is ready with ") + (after ? "" : s.server.model));
        if (s.onChange) {
            s.onChange();
        }
    }
    // The list is moved out first because a callback may call `probe`, which appends to `waiting`;
    // looping over the member itself could then use invalid iterators.
    auto waiting = std::move(s.waiting);
    s.waiting.clear();
    for (auto& done : waiting) {
        done();
    }
}

// Callers check `probing` first, except setServer, which has just cleared it. The epoch and server
// are copied because the answer comes later, when the state may describe another server.
void startProbe() {
    State& s = state();
    s.probing = true;
    const unsigned epoch = s.epoch;
    const Server server = s.server;
    // Even this answer goes through the event loop, so `done` and the change callback never run
    // inside the call that started the probe.
    if (detail::addressProblem(server.url)) {
        // Nothing to ask: the reason is the address itself.
        QTimer::singleShot(0, QCoreApplication::instance(), [epoch] {
            if (epoch == state().epoch) {
                finishProbe(Status::failing, "its address can't be used", "openai-compatible");
            }
        });
        return;
    }
    detail::send(
        server, "/models", std::nullopt, s.timeouts.probe,
        [epoch, server](detail::Response response) {
            // A probe started at epoch 0 finds epoch 1 after a change of server. It leaves without
            // touching `probing` or `waiting`, which now belong to the new server's probe.
            if (epoch != state().epoch) {
                return; // asked of a server that is no longer the one
            }
            using Fault = detail::Response::Fault;
            switch (response.fault) {
            case Fault::refused:
                // Failures pass the stored provider back, so the kind of server found earlier
                // survives an outage.
                finishProbe(Status::down, {}, state().provider);
                return;
            case Fault::timedOut:
                finishProbe(Status::failing, "it didn't answer in time", state().provider);
                return;
            case Fault::other:
                finishProbe(Status::failing, "it couldn't be reached", state().provider);
                return;
            case Fault::tooLarge:
                finishProbe(Status::failing, "its list of models was too long", state().provider);
                return;
            case Fault::none:
                break;
            }
            // Redirects aren't followed, so a 302 ends here as "it answered HTTP 302".
            if (response.status < 200 || response.status >= 300) {
                finishProbe(Status::failing, "it answered HTTP " + std::to_string(response.status),
                            state().provider);
                return;
            }
            const auto list = bridge::decodeJson(response.data.toStdString());
            if (!list || !list->is_object() || !bridge::member(*list, "data")) {
                finishProbe(Status::failing, "its list of models made no sense", state().provider);
                return;
            }
            // The provider comes first because listsModel accepts any non-empty list from
            // llama.cpp.
            std::string provider = providerOfModels(*list, server);
            const bool present = listsModel(*list, server.model, provider);
            finishProbe(present ? Status::ready : Status::modelMissing, {}, std::move(provider));
        });
}

// No answer yet counts as old. With the default `probeAge` of 5000 ms, an answer from 6 seconds
// ago is asked again and one from 4 seconds ago is kept.
bool isStale(const State& s) {
    return !s.probedAt ||
           bridge::secondsSince(*s.probedAt) > bridge::Seconds(s.timeouts.probeAge).count();
}

} // namespace

// Setting the same server again keeps its status and any probe on its way. For a new one, the
// epoch has to rise before startProbe copies it, or the new answer would be dropped as old.
// Without waiting callbacks no probe starts here; the next question about availability starts it.
void setServer(Server server) {
    State& s = state();
    if (s.server == server) {
        return;
    }
    s.server = std::move(server);
    s.status = Status::unknown;
    s.detail.clear();
    s.provider.clear();
    s.probedAt.reset();
    s.probing = false;
    ++s.epoch;
    if (!s.waiting.empty()) {
        startProbe();
    }
    if (s.onChange) {
        s.onChange();
    }
}

Server server() {
    return state().server;
}

void setTimeouts(Timeouts timeouts) {
    state().timeouts = timeouts;
}

// Answers from the last probe even when it starts another: the very first call says no, and an old
// `ready` still says yes until the new answer arrives.
bool isAvailable() {
    State& s = state();
    if (isStale(s) && !s.probing) {
        startProbe();
    }
    return s.status == Status::ready && !detail::addressProblem(s.server.url);
}

std::optional<std::string> unavailableReason() {
    // Called only to start a probe when the last answer is old; the sentence still comes from the
    // present status.
    isAvailable();
    return reasonOf(state());
}

// Unlike isAvailable, this asks again however fresh the last answer is. The callback is queued
// before the probe starts, and a probe already running will answer it too.
void probe(std::function<void()> done) {
    State& s = state();
    if (done) {
        s.waiting.push_back(std::move(done));
    }
    if (!s.probing) {
        startProbe();
    }
}

void setOnChange(std::function<void()> changed) {
    state().onChange = std::move(changed);
}

namespace detail {

// A query or fragment is refused because `send` appends its path to the text: "/v1?a=1" would
// become "/v1?a=1/models", with the path inside the query.
std::optional<std::string> addressProblem(const std::string& url) {
    const QUrl address = parsed(url);
    const QString scheme = address.scheme();
    if (!address.isValid() || (scheme != "http" && scheme != "https") || address.host().isEmpty() ||
        address.hasQuery() || address.hasFragment()) {
        return "My on-device brain needs a model server address like " +
               std::string(defaultServerURL) + ".";
    }
    if (!platform::isLoopbackHost(address.host())) {
        return "My on-device brain only uses a model server on this computer, and " +
               address.host().toStdString() + " isn't one.";
    }
    return std::nullopt;
}

std::string displayAddress(const std::string& url) {
    const QUrl address = parsed(url);
    QString host = address.host();
    // QUrl gives an IPv6 host without brackets; they are put back so that "::1" reads
    // "[::1]:11434" and the port stays distinct.
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    const int port = address.port(address.scheme() == "https" ? 443 : 80);
    return (host + ':' + QString::number(port)).toStdString();
}

// The address isn't checked here: startProbe runs addressProblem before calling. The timer belongs
// to the reply and goes away with it.
void send(const Server& server, const char* path, std::optional<QByteArray> body,
          std::chrono::milliseconds timeout, std::function<void(Response)> done) {
    QNetworkRequest request(QUrl(QString::fromStdString(trimmedSlashes(server.url) + path)));
    // A redirect could lead off this computer: it counts as an answer, not as a way on.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // A cached model list would make a stopped server look alive.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = nullptr;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        reply = network().post(request, *body);
    } else {
        reply = network().get(request);
    }
    const auto reading = CappedReply::read(reply, BrainLimits::maxReplyBytes);
    // Aborting ends the reply with a plain cancellation error, so this flag is what marks it as a
    // timeout. It is set before the abort, which can run the finished handler at once.
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(timeout);
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [reply, reading, timedOut, done = std::move(done)] {
            reply->deleteLater();
            Response response;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Qt's codes below 200 are the connection's own failures, and
            // these two an answer that isn't HTTP; the rest come with a status.
            const QNetworkReply::NetworkError error = reply->error();
            // A 404 has Qt's code 203, so it isn't broken and goes back as an answer with status
            // 404. A connection closed halfway has code 2 and is broken even if a 200 had arrived,
            // so half a body never passes for a whole one.
            const bool broken = (error > 0 && error < 200) ||
                                error == QNetworkReply::ProtocolFailure ||
                                error == QNetworkReply::ProtocolUnknownError;
            // The cap and the timeout are tested first because a status may already have arrived
            // when either strikes.
            if (reading->overflowed()) {
                response.fault = Response::Fault::tooLarge;
            } else if (*timedOut) {
                response.fault = Response::Fault::timedOut;
            } else if (!broken && status.isValid() && status.toInt() > 0) {
                response.status = status.toInt();
                response.data = reading->body(*reply);
            } else if (reply->error() == QNetworkReply::ConnectionRefusedError) {
                response.fault = Response::Fault::refused;
            } else {
                response.fault = Response::Fault::other;
                response.error = reply->errorString().toStdString();
            }
            done(std::move(response));
        });
}

// Before a probe has found a kind, the empty list leaves the guess to the port.
std::string probedProvider() {
    const std::string& provider = state().provider;
    return provider.empty() ? providerOfModels(Json::object(), state().server) : provider;
}

// The reply's own marks win over the probe's finding; a reply that isn't an object has none and
// falls back to it.
std::string providerOf(const Json& reply) {
    if (reply.is_object()) {
        const std::string* fingerprint = bridge::stringMember(reply, "system_fingerprint");
        if (fingerprint && *fingerprint == "fp_ollama") {
            return "ollama";
        }
        if (const Json* timings = bridge::member(reply, "timings");
            timings && timings->is_object()) {
            return "llama.cpp";
        }
    }
    return probedProvider();
}

// Only the time is cleared: the next isAvailable still returns the old status while it starts a
// new probe.
void forgetProbe() {
    state().probedAt.reset();
}

std::chrono::milliseconds requestTimeout() {
    return state().timeouts.request;
}

} // namespace detail

} // namespace pelu::assistant::LocalBrain
