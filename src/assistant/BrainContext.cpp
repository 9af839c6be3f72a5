#include "assistant/BrainContext.h"

#include "bridge/Text.h"

#include <QRegularExpression>
#include <QString>

namespace pelu::assistant::BrainContext {

namespace {

QString folded(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .normalized(QString::NormalizationForm_KC);
}

const QRegularExpression& contextTag() {
    static const QRegularExpression tag(
        QStringLiteral(R"(<([\s\p{Cf}/\\]*)c\p{Cf}*o\p{Cf}*n\p{Cf}*t\p{Cf}*e\p{Cf}*x\p{Cf}*t)"
                       R"((?![\p{L}\p{N}_])[\s\p{Cf}]*>?)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return tag;
}

std::string tagsReplaced(const QString& text) {
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = contextTag().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(from, match.capturedStart() - from);
        result += match.captured(1).contains(u'/') ? u"[/context]" : u"[context]";
        from = match.capturedEnd();
    }
    result += QStringView(text).mid(from);
    return result.toStdString();
}

} // namespace

std::string agentText(std::string_view text, std::size_t maxCharacters) {
    const QByteArray normal = folded(text).toUtf8();
    const std::string cleaned = bridge::cleanedText(
        std::string_view(normal.constData(), static_cast<std::size_t>(normal.size())),
        maxCharacters, true);
    return tagsReplaced(QString::fromStdString(cleaned));
}

std::string withoutTags(std::string_view text) {
    return tagsReplaced(folded(text));
}

std::string userMessage(std::string_view context, std::string_view question) {
    return "<context>\n" + withoutTags(context) + "\n</context>\n\n" + std::string(question);
}

} // namespace pelu::assistant::BrainContext
