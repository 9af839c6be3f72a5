#pragma once

#include "bridge/SessionBoard.h"
#include "core/VoiceStatus.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace pelu::core {
class Pelu;
}
namespace pelu::orb {
class FaceWidget;
}

namespace pelu::windows {

class AIToolsPage;
class BrainPage;
class ProgressDots;
class TryItPage;
class VoicePage;

// The first-run welcome, 520 × 560: the character on top, the progress dots, one of five pages
// (Hello, AI tools, Voice, Brain, Try it) and at the bottom "Back" (from the second page on) and
// "Continue", which reads "Start using Pelu" on the last page and there calls `finish`. Return
// presses "Continue" wherever the focus is. What is above the bar scrolls when the window is too
// short for it, and each page shown starts at its top.
//
// While it is on screen the view counts each page shown ("onboarding_step", revisits too, while
// the user shares usage data) and re-reads the setup and the voice status at once and then every
// pollMilliseconds on a single-shot timer, so the pages follow changes made elsewhere. Hidden,
// it polls nothing.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    static constexpr int pollMilliseconds = 1500;
    static constexpr int pageCount = 5;
    static constexpr int lastStep = pageCount - 1;
    static constexpr int voiceStep = 2;
    static constexpr int contentWidth = 520;
    static constexpr int contentHeight = 560;

    // The pages' names, in order, as the analytics events carry them.
    static const QStringList& steps();

    using Probe = std::function<core::VoiceStatus()>;

    OnboardingView(core::Pelu& pelu, std::function<void()> finish, QWidget* parent = nullptr);
    // `probe` reads the voice status in place of core::VoiceStatus::probe.
    OnboardingView(core::Pelu& pelu, std::function<void()> finish, Probe probe,
                   QWidget* parent = nullptr);

    int step() const { return step_; }
    const core::VoiceStatus& voiceStatus() const { return voiceStatus_; }

    // The character's mood: happy on the last page; on the Voice page alert unless the
    // microphone and speech are granted and dictation is not off; idle elsewhere.
    static bridge::OrbMood previewMood(int step, const core::VoiceStatus& voice);
    bridge::OrbMood previewMood() const { return previewMood(step_, voiceStatus_); }

    // "Continue": the next page, or on the last one `finish`.
    void advance();
    // "Back": the page before, from the second page on.
    void back();
    // One round of the poll: the setup and the voice status read again, the pages brought up to
    // date; the next round is armed while the view is on screen.
    void poll();

    QPushButton& continueButton() const { return *continue_; }
    QPushButton& backButton() const { return *back_; }
    ProgressDots& dots() const { return *dots_; }
    orb::FaceWidget& preview() const { return *preview_; }
    QWidget& currentPage() const;
    AIToolsPage& aiToolsPage() const { return *aiTools_; }
    VoicePage& voicePage() const { return *voice_; }
    BrainPage& brainPage() const { return *brain_; }
    const QTimer& pollTimer() const { return poll_; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setStep(int step);
    // The page shown fades in.
    void fadeInPage();
    // What the shown page starts with: its event, then the first round of the poll.
    void startStep();
    void refresh();
    // The voice status read again, and shown.
    void reprobe();

    core::Pelu& pelu_;
    std::function<void()> finish_;
    Probe probe_;
    int step_ = 0;
    core::VoiceStatus voiceStatus_;
    QTimer poll_;
    orb::FaceWidget* preview_ = nullptr;
    ProgressDots* dots_ = nullptr;
    QScrollArea* scroller_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    AIToolsPage* aiTools_ = nullptr;
    VoicePage* voice_ = nullptr;
    BrainPage* brain_ = nullptr;
    TryItPage* tryIt_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* continue_ = nullptr;
};

} // namespace pelu::windows
