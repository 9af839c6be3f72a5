/*
 * Sorts a tool request into questions, a plan or an ordinary permission. The raw input is decoded
 * first, then the tool name decides which members are read. Whatever cannot be read falls back to
 * a weaker result instead of an error.
 */
#include "bridge/AskKind.h"

namespace pelu::bridge {

namespace {
// False for null, true for an empty array; a single element that is not an object rejects the
// whole array.
bool isArrayOfObjects(const Json* value) {
    if (!value || !value->is_array()) {
        return false;
    }
    for (const Json& element : *value) {
        if (!element.is_object()) {
            return false;
        }
    }
    return true;
}
} // namespace

std::optional<ClaudeQuestion> ClaudeQuestion::initJSON(const Json& object) {
    if (!object.is_object() || object.empty()) {
        return std::nullopt;
    }
    const std::string* text = stringMember(object, "question");
    if (!text) {
        return std::nullopt;
    }
    ClaudeQuestion question;
    question.question = *text;
    const Json* options = member(object, "options");
    if (isArrayOfObjects(options)) {
        for (const Json& element : *options) {
            // An option without a string label is dropped alone, and the others stay.
            if (const std::string* label = stringMember(element, "label")) {
                question.options.push_back({*label, optionalString(element, "description")});
            }
        }
    }
    question.header = optionalString(object, "header");
    const Json* multiSelect = member(object, "multiSelect");
    // The type is tested before get<bool>(), which throws on a mismatch; a text "true" therefore
    // counts as false.
    question.multiSelect = multiSelect && multiSelect->is_boolean() && multiSelect->get<bool>();
    return question;
}

AskKind AskKind::init(std::string_view toolName, const std::optional<JSONBlob>& toolInput) {
    // Starts as an empty object, so the lookups below find no members when the input is absent or
    // unreadable.
    Json input = Json::object();
    if (toolInput) {
        std::optional<Json> decoded = decodeJson(toolInput->data);
        if (decoded && decoded->is_object()) {
            input = std::move(*decoded);
        }
    }

    if (toolName == "AskUserQuestion") {
        std::vector<ClaudeQuestion> questions;
        const Json* list = member(input, "questions");
        if (isArrayOfObjects(list)) {
            for (const Json& element : *list) {
                if (std::optional<ClaudeQuestion> question = ClaudeQuestion::initJSON(element)) {
                    questions.push_back(std::move(*question));
                }
            }
        }
        // Keeps the rule that a questions ask is never empty: if no element has a question text,
        // it becomes a permission.
        return questions.empty() ? permissionAsk() : questionsAsk(std::move(questions));
    }
    if (toolName == "ExitPlanMode") {
        return planAsk(optionalString(input, "plan").value_or(""));
    }
    return permissionAsk();
}

} // namespace pelu::bridge
