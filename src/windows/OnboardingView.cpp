#include "windows/OnboardingView.h"

#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelu::windows {

OnboardingView::OnboardingView([[maybe_unused]] core::Pelu& pelu, std::function<void()> finish,
                               QWidget* parent)
    : QWidget(parent), finish_(std::move(finish)) {
    applyDarkLook(*this);

    auto* title = new QLabel(QStringLiteral("Welcome to Pelu"), this);
    title->setFont(orb::Theme::roundedFont(26, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);

    auto* text = new QLabel(
        QStringLiteral("Pelu keeps an eye on your coding agents and tells you when they need you."),
        this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    QPalette secondary = text->palette();
    secondary.setColor(QPalette::WindowText, orb::Theme::textSecondary());
    text->setPalette(secondary);

    start_ = new QPushButton(QStringLiteral("Get started"), this);
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &OnboardingView::complete);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addStretch();
    layout->addWidget(start_, 0, Qt::AlignHCenter);
}

void OnboardingView::complete() {
    if (finished_)
        return;
    finished_ = true;
    if (finish_)
        finish_();
}

} // namespace pelu::windows
