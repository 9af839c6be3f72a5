#include "windows/OnboardingView.h"

#include "core/Analytics.h"
#include "core/Pelu.h"
#include "orb/FaceWidget.h"
#include "orb/OrbView.h"
#include "orb/Spring.h"
#include "orb/Theme.h"
#include "windows/AIToolsPage.h"
#include "windows/BrainPage.h"
#include "windows/DarkLook.h"
#include "windows/GlowRoom.h"
#include "windows/OnboardingPages.h"
#include "windows/PrimaryButton.h"
#include "windows/ProgressDots.h"
#include "windows/TryItPage.h"
#include "windows/VoicePage.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace pelu::windows {

using bridge::OrbMood;

namespace {

constexpr double faceSize = 64;
// The face's widget is 1.5 times the face; the face itself sits 26 px below the top.
constexpr int faceTop = 26 - int(faceSize / 4);
constexpr int sideMargin = 30;
constexpr int continueWidth = 150;
// From the edge of Back's focus ring to its text: its border and padding.
constexpr int backInset = 11;
// Pages change on a spring: response 0.5 s, damping 0.85.
constexpr orb::Spring pageSpringShape{0.5, 0.85};

} // namespace

const QStringList& OnboardingView::steps() {
    static const QStringList names{QStringLiteral("Hello"), QStringLiteral("AI tools"),
                                   QStringLiteral("Voice"), QStringLiteral("Brain"),
                                   QStringLiteral("Try it")};
    return names;
}

OrbMood OnboardingView::previewMood(int step, const core::VoiceStatus& voice) {
    if (step == lastStep)
        return OrbMood::happy;
    if (step != voiceStep)
        return OrbMood::idle;
    return voice.micAndSpeech && voice.dictation != false ? OrbMood::idle : OrbMood::alert;
}

OnboardingView::OnboardingView(core::Pelu& pelu, std::function<void()> finish, QWidget* parent)
    : OnboardingView(pelu, std::move(finish), core::VoiceStatus::probe, parent) {}

OnboardingView::OnboardingView(core::Pelu& pelu, std::function<void()> finish, Probe probe,
                               QWidget* parent)
    : QWidget(parent), pelu_(pelu), finish_(std::move(finish)), probe_(std::move(probe)) {
    applyDarkLook(*this);
    voiceStatus_ = probe_();

    poll_.setSingleShot(true);
    poll_.setInterval(pollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, &OnboardingView::poll);

    preview_ = new orb::FaceWidget(
        faceSize,
        [this](bridge::TimePoint date) {
            return orb::OrbView::face(previewMood(), QPointF(0, 0), false, faceSize, date);
        },
        this);
    preview_->setAccessibleName(QStringLiteral("Pelu"));
    dots_ = new ProgressDots(pageCount, 0, this);

    pages_ = new QStackedWidget(this);
    aiTools_ = new AIToolsPage(pelu_);
    voice_ = new VoicePage(pelu_, [this] { reprobe(); });
    voice_->sync(voiceStatus_);
    brain_ = new BrainPage(pelu_);
    tryIt_ = new TryItPage(pelu_);
    for (QWidget* page : {OnboardingPages::hello(pelu_), static_cast<QWidget*>(aiTools_),
                          static_cast<QWidget*>(voice_), static_cast<QWidget*>(brain_),
                          static_cast<QWidget*>(tryIt_)})
        pages_->addWidget(page);

    back_ = new QPushButton(tr("Back"), this);
    // Plain text, with a ring while it has the keyboard focus.
    back_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid "
                       "transparent; border-radius: 8px; padding: 5px %3px; }"
                       "QPushButton:focus { color: %2; border-color: %2; }")
            .arg(orb::Theme::textSecondary().name(QColor::HexArgb),
                 orb::Theme::accent().name(QColor::HexArgb))
            .arg(backInset - 1));
    back_->setCursor(Qt::PointingHandCursor);
    // The ring is for the keyboard: a click leaves no focus behind.
    back_->setFocusPolicy(Qt::TabFocus);
    connect(back_, &QPushButton::clicked, this, &OnboardingView::back);

    continue_ = new PrimaryButton(tr("Continue"), this);
    continue_->setFixedWidth(continueWidth);
    continue_->setDefault(true);
    connect(continue_, &QPushButton::clicked, this, &OnboardingView::advance);
    // The default action wherever the focus is in the window.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, continue_, &QPushButton::click);
    }

    auto* navigation = new QHBoxLayout;
    // Back's text, not its ring, lines up with the page.
    navigation->setContentsMargins(sideMargin - backInset, 0, sideMargin, 24);
    navigation->addWidget(back_);
    navigation->addStretch();
    navigation->addWidget(continue_);

    // Everything above the bar scrolls when it is taller than the window; the bar stays put.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, faceTop, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(placeWithGlowRoom(*preview_, *content), 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(dots_, 0, Qt::AlignHCenter);
    layout->addSpacing(18);
    auto* pageRow = new QHBoxLayout;
    pageRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
    pageRow->addWidget(pages_);
    layout->addLayout(pageRow);
    layout->addSpacing(16);
    layout->addStretch(1);
    scroller_ = new QScrollArea(this);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(true);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin, faint bar that belongs to the dark window.
    scroller_->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px; "
        "min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // Tab goes to the controls, and the area scrolls to show the one with the focus.
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->setWidget(content);
    content->setAutoFillBackground(false);
    scroller_->viewport()->setAutoFillBackground(false);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroller_, 1);
    outer->addLayout(navigation);

    setStep(0);
}

QSize OnboardingView::sizeHint() const {
    return {contentWidth, contentHeight};
}

QWidget& OnboardingView::currentPage() const {
    return *pages_->currentWidget();
}

void OnboardingView::advance() {
    if (step_ >= lastStep) {
        if (finish_)
            finish_();
        return;
    }
    setStep(step_ + 1);
    // On screen, the new page's first round has just read everything again.
    if (!isVisible())
        refresh();
}

void OnboardingView::back() {
    if (step_ >= 1)
        setStep(step_ - 1);
}

void OnboardingView::setStep(int step) {
    step_ = step;
    pages_->setCurrentIndex(step);
    scroller_->verticalScrollBar()->setValue(0);
    dots_->setCurrent(step);
    back_->setVisible(step >= 1);
    continue_->setText(step == lastStep ? tr("Start using Pelu") : tr("Continue"));
    if (isVisible()) {
        fadeInPage();
        startStep();
    }
}

namespace {

// The page's fade on the welcome's spring, as a curve over the spring's settling time.
qreal pageSpring(qreal progress) {
    return pageSpringShape.value(progress * pageSpringShape.settlingSeconds());
}

} // namespace

void OnboardingView::fadeInPage() {
    auto* effect = new QGraphicsOpacityEffect(pages_);
    pages_->setGraphicsEffect(effect); // replaces, and deletes, the effect of a fade under way
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(static_cast<int>(std::lround(pageSpringShape.settlingSeconds() * 1000)));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QEasingCurve curve;
    curve.setCustomType(pageSpring);
    fade->setEasingCurve(curve);
    // Done: the page draws straight again.
    connect(fade, &QPropertyAnimation::finished, pages_,
            [pages = pages_] { pages->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingView::startStep() {
    core::Analytics::track(core::UsageEvent::onboardingStep(step_, steps()[step_].toStdString()));
    poll();
}

void OnboardingView::refresh() {
    pelu_.refreshSetup();
    reprobe();
    aiTools_->sync();
}

void OnboardingView::reprobe() {
    voiceStatus_ = probe_();
    voice_->sync(voiceStatus_);
}

void OnboardingView::poll() {
    poll_.stop();
    refresh();
    if (isVisible())
        poll_.start();
}

void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startStep();
}

void OnboardingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    poll_.stop();
}

} // namespace pelu::windows
