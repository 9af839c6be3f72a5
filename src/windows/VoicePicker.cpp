#include "windows/VoicePicker.h"

#include "core/Pelu.h"
#include "orb/Theme.h"
#include "windows/DarkLook.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pelu::windows {

namespace {

using core::SpeechVoice;

constexpr qreal dimmed = 0.5;

QString qualityMark(SpeechVoice::Quality quality) {
    switch (quality) {
    case SpeechVoice::Quality::premium:
        return QStringLiteral(" · Premium");
    case SpeechVoice::Quality::enhanced:
        return QStringLiteral(" · Enhanced");
    case SpeechVoice::Quality::standard:
        break;
    }
    return {};
}

// The region's name in the language of `locale` where its data has one, else in English.
QString regionName(QLocale::Territory territory, const QLocale& locale) {
    const QLocale inLanguage(locale.language(), territory);
    if (inLanguage.language() == locale.language() && inLanguage.territory() == territory) {
        const QString native = inLanguage.nativeTerritoryName();
        if (!native.isEmpty())
            return native;
    }
    return QLocale::territoryToString(territory);
}

// The tortoise and the hare at the slider's ends.
QLabel* speedSymbol(const QString& animal, const QString& meaning, QWidget* parent) {
    auto* label = new QLabel(animal, parent);
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(12);
    label->setFont(font);
    setTextColor(*label, orb::Theme::textTertiary());
    label->setAccessibleName(meaning);
    return label;
}

} // namespace

VoicePicker::VoicePicker(core::Pelu& pelu, std::vector<SpeechVoice> voices, QWidget* parent)
    : QWidget(parent), pelu_(pelu), voices_(std::move(voices)) {
    menu_ = new QComboBox(this);
    menu_->setAccessibleName(QStringLiteral("Voice"));
    // Up to its widest, and narrower when the row has no more room: a long voice name is cut
    // short in the closed menu, never pushing the row past the window's edge.
    menu_->setMaximumWidth(menuMaximumWidth);
    menu_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    menu_->setMinimumContentsLength(menuMinimumCharacters);
    menu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(menu_, &QComboBox::activated, this, &VoicePicker::choose);

    preview_ = new QPushButton(QStringLiteral("Preview"), this);
    connect(preview_, &QPushButton::clicked, this, &VoicePicker::preview);

    speed_ = new QSlider(Qt::Horizontal, this);
    speed_->setRange(0, sliderPositions);
    speed_->setAccessibleName(QStringLiteral("Speed"));
    connect(speed_, &QSlider::valueChanged, this,
            [this](int position) { pelu_.setVoiceRate(rateAt(position)); });

    moreVoices_ = new QPushButton(QStringLiteral("Get more voices…"), this);
    moreVoices_->setFlat(true);
    moreVoices_->setCursor(Qt::PointingHandCursor);
    moreVoices_->setFont(orb::Theme::roundedFont(11));
    moreVoices_->setToolTip(moreVoicesTip());
    moreVoices_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
            .arg(orb::Theme::accent().name(QColor::HexArgb)));
    connect(moreVoices_, &QPushButton::clicked, this, &VoicePicker::openVoiceSettings);

    const auto rowLabel = [this](const QString& text) {
        return textLabel(text, 11.5, QFont::Normal, orb::Theme::textSecondary(), false, this);
    };

    auto* voiceRow = new QHBoxLayout;
    voiceRow->addWidget(rowLabel(QStringLiteral("Voice")));
    voiceRow->addStretch();
    voiceRow->addWidget(menu_, 1);
    voiceRow->addWidget(preview_);

    auto* speedRow = new QHBoxLayout;
    speedRow->setSpacing(8);
    speedRow->addWidget(rowLabel(QStringLiteral("Speed")));
    speedRow->addWidget(speedSymbol(QStringLiteral("🐢"), QStringLiteral("Slower"), this));
    speedRow->addWidget(speed_, 1);
    speedRow->addWidget(speedSymbol(QStringLiteral("🐇"), QStringLiteral("Faster"), this));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 0, 0);
    layout->setSpacing(8);
    layout->addLayout(voiceRow);
    layout->addLayout(speedRow);
    layout->addWidget(moreVoices_, 0, Qt::AlignLeft);

    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(dimmed);
    setGraphicsEffect(fade_);

    rebuildMenu();
    sync();
    connect(&pelu_, &core::Pelu::voiceOnChanged, this, &VoicePicker::sync);
    connect(&pelu_, &core::Pelu::voiceIDChanged, this, &VoicePicker::sync);
    connect(&pelu_, &core::Pelu::voiceRateChanged, this, &VoicePicker::sync);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    reloadVoices();
            });
}

QString VoicePicker::voiceLabel(const SpeechVoice& voice, const QLocale& locale) {
    const QString name = QString::fromStdString(voice.name);
    QString label = name + qualityMark(voice.quality);
    // A name with its own brackets ("English (America)") already tells its region or accent.
    if (name.trimmed().endsWith(u')'))
        return label;
    // The region is the first subtag after the language that is a region code, before any
    // private-use or extension part ("en-GB-x-rp" is British).
    const QStringList subtags =
        QString::fromStdString(voice.language).split(u'-', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < subtags.size() && subtags[i].size() > 1; ++i) {
        const QLocale::Territory territory = subtags[i].size() == 2
                                                 ? QLocale::codeToTerritory(subtags[i].toUpper())
                                                 : QLocale::AnyTerritory;
        if (territory != QLocale::AnyTerritory)
            return label + QStringLiteral(" (") + regionName(territory, locale) +
                   QStringLiteral(")");
    }
    return label;
}

QString VoicePicker::sampleSentence() {
    return QStringLiteral("Hi! I'm Pelu. Claude wants to run npm install. Should I allow it?");
}

QString VoicePicker::moreVoicesTip() {
    return QStringLiteral("Voices come from espeak-ng. Install espeak-ng-data for every voice it "
                          "has, in every language. It's free.");
}

void VoicePicker::preview() {
    pelu_.stopSpeaking();
    pelu_.speak(sampleSentence().toStdString());
}

void VoicePicker::reloadVoices() {
    std::vector<SpeechVoice> fresh = pelu_.availableVoices();
    if (fresh == voices_)
        return;
    voices_ = std::move(fresh);
    rebuildMenu();
    sync();
}

void VoicePicker::openVoiceSettings() {
    QToolTip::showText(moreVoices_->mapToGlobal(QPoint(0, moreVoices_->height())), moreVoicesTip(),
                       moreVoices_);
}

qreal VoicePicker::opacity() const {
    return fade_->isEnabled() ? fade_->opacity() : 1.0;
}

int VoicePicker::sliderPosition(double rate) {
    const double share = (rate - slowestRate) / (fastestRate - slowestRate);
    return static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * sliderPositions));
}

double VoicePicker::rateAt(int position) {
    return slowestRate + (fastestRate - slowestRate) * position / sliderPositions;
}

void VoicePicker::rebuildMenu() {
    const QSignalBlocker blocker(menu_);
    menu_->clear();
    menu_->addItem(QStringLiteral("Automatic (best installed)"));
    menu_->insertSeparator(1);
    for (const SpeechVoice& voice : voices_)
        menu_->addItem(voiceLabel(voice), QString::fromStdString(voice.identifier));
}

void VoicePicker::sync() {
    {
        const QSignalBlocker blocker(menu_);
        const std::optional<std::string>& chosen = pelu_.voiceID();
        // A chosen voice that is not offered shows no item; the model still speaks with it.
        menu_->setCurrentIndex(chosen ? menu_->findData(QString::fromStdString(*chosen)) : 0);
    }
    {
        const QSignalBlocker blocker(speed_);
        speed_->setValue(sliderPosition(pelu_.voiceRate()));
    }
    const bool on = pelu_.voiceOn();
    setEnabled(on);
    // Drawn straight while sound is on.
    fade_->setEnabled(!on);
}

void VoicePicker::choose(int index) {
    if (index <= 0) {
        pelu_.setVoiceID(std::nullopt);
        return;
    }
    const QString identifier = menu_->itemData(index).toString();
    if (!identifier.isEmpty())
        pelu_.setVoiceID(identifier.toStdString());
}

} // namespace pelu::windows
