#include "orb/AskCard.h"

#include "bridge/Agent.h"
#include "bridge/AutoApprove.h"
#include "core/Pelu.h"
#include "orb/Theme.h"

#include <QPointer>
#include <algorithm>

namespace pelu::orb {

namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

using Action = PermissionCard::Action;

} // namespace

PermissionCard::Wording AskCard::planWording(const QString&) {
    PermissionCard::Wording wording;
    wording.title = QStringLiteral("Plan ready");
    wording.color = Theme::violet();
    wording.rows = {{Action::allow, QStringLiteral("Yes, start building"), true},
                    {Action::note, QStringLiteral("No, keep planning"), false},
                    {Action::terminal, QStringLiteral("Answer in the terminal"), false}};
    wording.notePlaceholder = QStringLiteral("What should change in the plan? (optional)");
    wording.fnHint = false;
    return wording;
}

PermissionCard::Wording AskCard::questionsWording(const QString& agent) {
    PermissionCard::Wording wording;
    wording.title = QStringLiteral("Question from ") + agent;
    wording.color = Theme::accent();
    wording.rows = {
        {Action::terminal, QStringLiteral("Answer in the terminal"), true},
        {Action::note,
         QStringLiteral("No, and tell ") + agent + QStringLiteral(" what to do differently"),
         false}};
    wording.notePlaceholder =
        QStringLiteral("What should ") + agent + QStringLiteral(" do instead? (optional)");
    wording.fnHint = false;
    return wording;
}

QString AskCard::planText(const std::string& plan, const QString& agent) {
    if (plan.empty()) {
        return agent + QStringLiteral("'s plan is in the terminal.");
    }
    return qs(plan);
}

QString AskCard::questionsText(const std::vector<bridge::ClaudeQuestion>& questions) {
    QStringList blocks;
    for (const bridge::ClaudeQuestion& q : questions) {
        QString block;
        if (q.header && !q.header->empty()) {
            block += QLatin1Char('[') + qs(*q.header) + QStringLiteral("] ");
        }
        block += qs(q.question);
        int number = 1;
        for (const auto& option : q.options) {
            block += QLatin1Char('\n') + QString::number(number++) + QStringLiteral(". ") +
                     qs(option.label);
            if (option.description && !option.description->empty()) {
                block += QStringLiteral(" \u2014 ") + qs(*option.description);
            }
        }
        blocks.push_back(block);
    }
    return blocks.join(QStringLiteral("\n\n"));
}

AskCard::AskCard(core::PermissionAsk ask, int waiting, core::Pelu& pelu, QWidget* parent)
    : QWidget(parent), ask_(std::move(ask)), pelu_(pelu) {
    setFocusPolicy(Qt::NoFocus);
    const QString project = qs(ask_.project);
    const QString agent = qs(bridge::displayName(ask_.session.agent));

    switch (ask_.kind.kind) {
    case bridge::AskKind::Kind::permission: {
        std::optional<QString> always;
        if (auto label = bridge::AutoApprove::alwaysLabel(ask_.suggestions)) {
            always = qs(*label);
        }
        card_ = new PermissionCard(project, agent, ask_.tool, waiting, always, this);
        break;
    }
    case bridge::AskKind::Kind::plan:
    case bridge::AskKind::Kind::questions: {
        const bool plan = ask_.kind.kind == bridge::AskKind::Kind::plan;
        bridge::ToolCall shown;
        shown.name = ask_.tool.name;
        const QString text =
            plan ? planText(ask_.kind.plan, agent) : questionsText(ask_.kind.questions);
        shown.summary = text.toStdString();
        card_ = new PermissionCard(project, shown, waiting,
                                   plan ? planWording(agent) : questionsWording(agent), this);
        break;
    }
    }

    card_->move(0, 0);
    setFixedSize(card_->sizeHint());
    connect(card_, &PermissionCard::answered, this, &AskCard::answer);
    connect(card_, &PermissionCard::leftToTerminal, this, &AskCard::leave);
    connect(card_, &PermissionCard::wantsKeyboard, this, &AskCard::wantsKeyboard);
    connect(card_, &PermissionCard::heightChanged, this, [this] {
        setFixedSize(card_->sizeHint());
        updateGeometry();
        emit sizeChanged(size());
    });
}

QSize AskCard::sizeHint() const {
    return card_->sizeHint();
}

void AskCard::setWaiting(int waiting) {
    card_->header()->setWaiting(waiting);
}

bool AskCard::stillPending() const {
    const core::AskQueue& asks = pelu_.asks();
    return std::any_of(asks.begin(), asks.end(),
                       [&](const core::PermissionAsk& a) { return a.id == ask_.id; });
}

void AskCard::answer(const bridge::Choice& choice) {
    QMetaObject::invokeMethod(
        this,
        [this, choice] {
            if (!stillPending()) {
                return;
            }
            // Copies: telling the model may end this card.
            core::Pelu& pelu = pelu_;
            const core::PermissionAsk ask = ask_;
            emit answered(choice);
            pelu.answer(ask, choice, core::AnswerSource::card);
        },
        Qt::QueuedConnection);
}

void AskCard::leave() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!stillPending()) {
                return;
            }
            core::Pelu& pelu = pelu_;
            const core::PermissionAsk ask = ask_;
            emit leftToTerminal();
            pelu.leaveToTerminal(ask);
        },
        Qt::QueuedConnection);
}

} // namespace pelu::orb
