#pragma once

#include "core/Voices.h"

#include <QLocale>
#include <QString>
#include <QWidget>
#include <vector>

class QComboBox;
class QGraphicsOpacityEffect;
class QPushButton;
class QSlider;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

// The voice Pelu speaks in and how fast, in the settings' "General" section under "Sound": a
// menu of the offered voices with "Automatic (best installed)" first, a "Preview" button, the
// speed slider and a link that tells where more voices come from. The choices go straight into
// the model, which stores them. While sound is off the whole block is inert and half
// transparent.
//
// The voices are the model's offer when the picker is made, read again each time the
// application becomes active, so that voices installed meanwhile show up.
class VoicePicker : public QWidget {
    Q_OBJECT

public:
    // The slider's ends; a stored rate outside them stays in use until the slider is moved.
    static constexpr double slowestRate = 0.4;
    static constexpr double fastestRate = 0.62;
    // Positions of the slider between its ends: fine enough to feel continuous.
    static constexpr int sliderPositions = 1000;
    static constexpr int menuMaximumWidth = 210;
    // The closed menu is never narrower than this many characters.
    static constexpr int menuMinimumCharacters = 12;

    VoicePicker(core::Pelu& pelu, std::vector<core::SpeechVoice> voices, QWidget* parent = nullptr);

    // "Name · Premium (United States)": the name, a mark for the better qualities, and in
    // brackets the name `locale` gives the region of the language tag. A name that ends in its
    // own brackets, or a tag without a region, gets none: never two, never a raw tag.
    static QString voiceLabel(const core::SpeechVoice& voice, const QLocale& locale = QLocale());
    // What "Preview" says.
    static QString sampleSentence();
    // What the link says about getting more voices, as its tip and when clicked.
    static QString moreVoicesTip();

    // Cuts off whatever Pelu is saying and speaks the sample in the chosen voice and speed.
    void preview();
    // Reads the model's offer of voices again.
    void reloadVoices();
    // Shows, at the link, how to install more voices: there is no settings pane to open.
    void openVoiceSettings();

    const std::vector<core::SpeechVoice>& voices() const { return voices_; }
    QComboBox& voiceMenu() const { return *menu_; }
    QPushButton& previewButton() const { return *preview_; }
    QSlider& speedSlider() const { return *speed_; }
    QPushButton& moreVoicesLink() const { return *moreVoices_; }
    // 1 while sound is on, 0.5 while it is off.
    qreal opacity() const;

    // The slider position of a rate, clamped to the ends, and the rate of a position.
    static int sliderPosition(double rate);
    static double rateAt(int position);

private:
    // Fills the menu from `voices_`.
    void rebuildMenu();
    // Shows the model's choices and sound switch, without writing anything back.
    void sync();
    void choose(int index);

    core::Pelu& pelu_;
    std::vector<core::SpeechVoice> voices_;
    QComboBox* menu_ = nullptr;
    QPushButton* preview_ = nullptr;
    QSlider* speed_ = nullptr;
    QPushButton* moreVoices_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
};

} // namespace pelu::windows
