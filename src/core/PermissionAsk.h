#pragma once

#include "bridge/AskKind.h"
#include "bridge/JSONBlob.h"
#include "bridge/PermissionReply.h"
#include "bridge/SessionID.h"
#include "bridge/Time.h"
#include "bridge/ToolCall.h"

#include <QUuid>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelu::core {

// One permission request an agent holds open while the user decides. It has an identity (its
// id), not an equality. Every copy shares the held connection, and the reply itself makes sure
// at most one answer is written.
struct PermissionAsk {
    QUuid id = QUuid::createUuid();
    bridge::TimePoint arrivedAt;
    bridge::SessionID session;
    std::string project; // the working folder's project name
    bridge::ToolCall tool;
    std::optional<bridge::JSONBlob> suggestions;
    std::optional<bridge::JSONBlob> input;
    bridge::AskKind kind;
    std::shared_ptr<bridge::PermissionReply> reply;
};

// The pending asks in arrival order; the front ask is the oldest.
using AskQueue = std::vector<PermissionAsk>;

// Removes every queued ask with this id, keeping the others in order. False when none was
// queued, so the caller can tell whether anything changed.
bool removeAsk(AskQueue& asks, const QUuid& id);

// The oldest pending ask, or null.
const PermissionAsk* frontAsk(const AskQueue& asks);

} // namespace pelu::core
