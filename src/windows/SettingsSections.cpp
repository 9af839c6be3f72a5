// The sections of the settings view that hold settings, and how the view follows them.
#include "core/Analytics.h"
#include "core/BuildName.h"
#include "core/OrbVisibility.h"
#include "core/Pelu.h"
#include "core/Settings.h"
#include "core/UsageEvent.h"
#include "orb/Avatar.h"
#include "orb/Theme.h"
#include "windows/AgentRow.h"
#include "windows/BrainPicker.h"
#include "windows/DarkLook.h"
#include "windows/ExampleChip.h"
#include "windows/HowTo.h"
#include "windows/Section.h"
#include "windows/SegmentedControl.h"
#include "windows/SettingToggle.h"
#include "windows/SettingsView.h"
#include "windows/Switch.h"
#include "windows/VoicePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace pelu::windows {

namespace {

// The widest the projects folder's path may be before its middle gives way.
constexpr int folderTextWidth = 230;

// A title over a detail, the left side of a row whose control sits on the right.
QVBoxLayout* titleColumn(const QString& title, const QString& detail, QWidget* parent) {
    return column(
        {textLabel(title, 12.5, QFont::Medium, {}, false, parent),
         textLabel(detail, 10.5, QFont::Normal, orb::Theme::textSecondary(), true, parent)});
}

// A row of small text and a control, shown only while its switch is on.
QWidget* subRow(const QString& text, QWidget* control, QLabel** label) {
    // Has no parent yet: adding the row to a section's content layout gives it one, and with it an
    // owner. The label is handed out through `label`, which must not be null.
    auto* row = new QWidget;
    *label = textLabel(text, 11.5, QFont::Normal, orb::Theme::textSecondary(), false, row);
    control->setParent(row);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 0, 0, 0);
    layout->addWidget(*label);
    layout->addStretch();
    layout->addWidget(control);
    return row;
}

} // namespace

// Builds the rows without their current values, which sync() fills in. The titles are more than
// text: sync() asks setting() for rows by these same strings, so a title changed here must be
// changed there too.
Section* SettingsView::makeGeneral() {
    Section* section = addSection(QStringLiteral("General"));

    auto* characterRow = new QHBoxLayout;
    characterRow->addLayout(titleColumn(QStringLiteral("Character"),
                                        QStringLiteral("Who sits in the corner."), section));
    characterRow->addStretch();
    // The order matters: sync() and pickCharacter() take index 1 as Claude, the cube avatar, and
    // index 0 as Pelu.
    character_ = new SegmentedControl({QStringLiteral("Pelu"), QStringLiteral("Claude")});
    character_->setAccessibleName(QStringLiteral("Character"));
    connect(character_, &SegmentedControl::currentIndexChanged, this, &SettingsView::pickCharacter);
    characterRow->addWidget(character_, 0, Qt::AlignVCenter);
    section->content().addLayout(characterRow);
    section->content().addWidget(divider());

    addToggle(*section, QStringLiteral("Sound"),
              QStringLiteral("Pelu speaks requests, summaries, and reminders out loud."),
              [this](bool on) { pelu_.setVoiceOn(on); });
    voicePicker_ = new VoicePicker(pelu_, pelu_.availableVoices());
    section->content().addWidget(voicePicker_);
    addToggle(
        *section, QStringLiteral("Listen for “Hey Pelu”"),
        QStringLiteral(
            "Say “Hey Pelu”, wait for the chime, then talk. The mic stays on while this is on."),
        [this](bool on) { pelu_.setHeyPeluOn(on); });
    addToggle(*section, QStringLiteral("Show floating Pelu"),
              QStringLiteral(
                  "Drag the orb anywhere. Click it for sessions, right-click for quick settings."),
              [this](bool on) { orbVisible_.setIsOn(on); });
    addToggle(*section, QStringLiteral("Show when an AI is working"),
              QStringLiteral("Pelu types on a little keyboard until the AI is done."),
              [this](bool on) { pelu_.setTypingOn(on); });
    addToggle(*section, QStringLiteral("Open Pelu at login"),
              QStringLiteral("Start watching your AI tools as soon as you log in."),
              [this](bool on) { pelu_.setLaunchAtLogin(on); });
    return section;
}

Section* SettingsView::makeWhenAsked() {
    Section* section = addSection(QStringLiteral("When an AI asks"));
    // The last row is the one that mentions fn.
    for (const HowTo::Text& text : HowTo::whenAsked(pelu_.fnReady())) {
        // Overwritten on each pass, so it ends up pointing to the last row, whose text sync()
        // replaces.
        allowAnywhereRow_ = new HowTo(text);
        section->content().addWidget(allowAnywhereRow_);
    }
    section->content().addWidget(divider());
    addToggle(*section, QStringLiteral("Auto-allow safe read-only commands"),
              QStringLiteral("git status, ls, cat and file reads inside the project. Never rm, "
                             "push, sudo, or secrets."),
              [this](bool on) { pelu_.setAutoApproveOn(on); });
    return section;
}

// The break and lunch toggles each have a sub-row with a value of its own. Both sub-rows are built
// whatever the settings are, and sync() shows or hides them.
Section* SettingsView::makeLookingAfter() {
    Section* section = addSection(QStringLiteral("Looking after you"));
    addToggle(*section, QStringLiteral("Nudge me when an AI waits"),
              QStringLiteral("A reminder after 2 minutes, and again at 10."),
              [this](bool on) { pelu_.setNudgesOn(on); });
    addToggle(*section, QStringLiteral("Warn me about Claude usage"),
              QStringLiteral("At 80% and 95% of your plan's 5-hour and weekly limits. Works on Pro "
                             "and Max plans. Your status line stays the same."),
              [this](bool on) { pelu_.setUsageWarnings(on); });
    addToggle(*section, QStringLiteral("Remind me to take a break"),
              QStringLiteral("Drink some water and move a little after you've worked without a "
                             "pause."),
              [this](bool on) { pelu_.setBreaksOn(on); });

    breakStepper_ = new QSpinBox;
    // Set before valueChanged is connected: a range that leaves out the spin box's initial 0 moves
    // the value, and that signal would write to the model and run sync() on widgets not yet made.
    breakStepper_->setRange(shortestBreak, longestBreak);
    breakStepper_->setSingleStep(breakStep);
    breakStepper_->setSuffix(QStringLiteral(" min"));
    breakStepper_->setAccessibleName(QStringLiteral("Break interval"));
    // Only whole steps: typing 50 settles on 45.
    breakStepper_->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    connect(breakStepper_, &QSpinBox::valueChanged, this, [this](int minutes) {
        // Integer division drops the part of a step left over. Were the shortest break 30 and the
        // step 15, 50 would give 30 + 20 / 15 * 15 = 45. The spin box's range keeps the difference
        // from going below zero.
        const int stepped = shortestBreak + (minutes - shortestBreak) / breakStep * breakStep;
        pelu_.setBreakMinutes(stepped);
        // Shows the value the model now holds in place of a typed number between steps. sync()
        // blocks the spin box's signals, so this handler is not entered again.
        sync();
    });
    breakRow_ = subRow({}, breakStepper_, &breakLabel_);
    section->content().addWidget(breakRow_);

    addToggle(*section, QStringLiteral("Lunch reminder"),
              QStringLiteral("A heads-up once a day so you can wrap up before you eat."),
              [this](bool on) { pelu_.setLunchOn(on); });
    lunchTime_ = new QTimeEdit;
    lunchTime_->setDisplayFormat(QStringLiteral("HH:mm"));
    lunchTime_->setAccessibleName(QStringLiteral("Lunch time"));
    // The model takes minutes since midnight: 12:30 is passed on as 12 * 60 + 30 = 750.
    connect(lunchTime_, &QTimeEdit::timeChanged, this,
            [this](QTime time) { pelu_.setLunchMinute(time.hour() * 60LL + time.minute()); });
    QLabel* at = nullptr;
    lunchRow_ = subRow(QStringLiteral("At"), lunchTime_, &at);
    section->content().addWidget(lunchRow_);

    addToggle(*section, QStringLiteral("Morning brief"),
              QStringLiteral("Once a day from 6am: your sessions, calendar, and reminders."),
              [this](bool on) { pelu_.setBriefOn(on); });
    return section;
}

Section* SettingsView::makeBrain() {
    Section* section = addSection(QStringLiteral("Brain"));
    // The picker follows the model itself.
    brainPicker_ = new BrainPicker(pelu_);
    section->content().addWidget(brainPicker_);
    return section;
}

// This toggle bypasses pelu_: it sets the choice through core::Analytics, and sync() reads it back
// from core::Settings.
Section* SettingsView::makePrivacy() {
    Section* section = addSection(QStringLiteral("Privacy"));
    addToggle(*section, QStringLiteral("Share anonymous usage"),
              QStringLiteral("Counts like “a permission card was answered” help improve Pelu. "
                             "Never commands, paths, project names, or anything you say."),
              [](bool on) { core::Analytics::setShareUsage(on); });
    return section;
}

Section* SettingsView::makeSetup() {
    Section* section = addSection(QStringLiteral("Setup"));

    auto* folderRow = new QHBoxLayout;
    folder_ = textLabel({}, 10.5, QFont::Normal, orb::Theme::textSecondary(), false, section);
    folderRow->addLayout(column(
        {textLabel(QStringLiteral("Projects folder"), 12.5, QFont::Medium, {}, false, section),
         folder_}));
    folderRow->addStretch();
    chooseFolder_ = new QPushButton(QStringLiteral("Choose…"));
    chooseFolder_->setAccessibleName(QStringLiteral("Choose the projects folder"));
    connect(chooseFolder_, &QPushButton::clicked, this, &SettingsView::chooseProjectsFolder);
    folderRow->addWidget(chooseFolder_, 0, Qt::AlignVCenter);
    section->content().addLayout(folderRow);
    section->content().addWidget(divider());

    auto* aboutRow = new QHBoxLayout;
    setupGuide_ = new QPushButton(QStringLiteral("Setup guide…"));
    connect(setupGuide_, &QPushButton::clicked, this, [this] { pelu_.openOnboarding(); });
    aboutRow->addWidget(setupGuide_);
    aboutRow->addStretch();
    // PELU_VERSION has to be a string literal, since QStringLiteral accepts nothing else.
    version_ = textLabel(QStringLiteral("Pelu ") + appVersion(QStringLiteral(PELU_VERSION),
                                                              QString::fromUtf8(core::buildName())),
                         10.5, QFont::Normal, orb::Theme::textTertiary(), false, section);
    aboutRow->addWidget(version_);
    section->content().addLayout(aboutRow);
    return section;
}

// Copies the state of the model and the stored settings into the widgets. It uses pointers set by
// several of the make methods without checking them, so those sections must exist before the first
// call. It can also run from inside a widget's own handler, as with the break spin box.
void SettingsView::sync() {
    const auto set = [this](const QString& title, bool on) {
        Switch& toggle = setting(title).toggle();
        // Without the blocker, setChecked() could run the toggle's handler, and showing a value
        // would write it back.
        const QSignalBlocker blocker(toggle);
        toggle.setChecked(on);
    };
    const bool cube = orb::chosenAvatar() == orb::Avatar::cube;
    {
        // A change of index would otherwise reach pickCharacter(), which saves the avatar and
        // records a usage event for a choice the user did not make.
        const QSignalBlocker blocker(character_);
        character_->setCurrentIndex(cube ? 1 : 0);
    }
    name_->setText(cube ? QStringLiteral("Claude") : QStringLiteral("Pelu"));

    set(QStringLiteral("Sound"), pelu_.voiceOn());
    set(QStringLiteral("Listen for “Hey Pelu”"), pelu_.heyPeluOn());
    set(QStringLiteral("Show floating Pelu"), orbVisible_.isOn());
    set(QStringLiteral("Show when an AI is working"), pelu_.typingOn());
    set(QStringLiteral("Open Pelu at login"), pelu_.launchesAtLogin());
    set(QStringLiteral("Auto-allow safe read-only commands"), pelu_.autoApproveOn());
    set(QStringLiteral("Nudge me when an AI waits"), pelu_.nudgesOn());
    set(QStringLiteral("Warn me about Claude usage"), pelu_.usageWarningsOn());
    // Also while on without Claude connected (a status line left by an earlier copy): it can
    // always be turned off.
    setting(QStringLiteral("Warn me about Claude usage"))
        .setEnabled(pelu_.connected().contains(bridge::Agent::claude) || pelu_.usageWarningsOn());
    set(QStringLiteral("Remind me to take a break"), pelu_.breaksOn());
    set(QStringLiteral("Lunch reminder"), pelu_.lunchOn());
    set(QStringLiteral("Morning brief"), pelu_.briefOn());
    set(QStringLiteral("Share anonymous usage"), core::Settings::get(core::Settings::shareUsage));

    {
        // Keeps the spin box's handler, which itself calls sync(), from running while a value is
        // only being shown.
        const QSignalBlocker blocker(breakStepper_);
        breakStepper_->setValue(static_cast<int>(pelu_.breakMinutes()));
    }
    breakLabel_->setText(QStringLiteral("Every ") + breakIntervalText(pelu_.breakMinutes()) +
                         QStringLiteral(" of work"));
    breakRow_->setVisible(pelu_.breaksOn());
    {
        const QSignalBlocker blocker(lunchTime_);
        const long long minute = pelu_.lunchMinute();
        // Splits minutes since midnight: 750 gives 12:30. The % 24 wraps a value of a day or more,
        // so 1500 becomes 01:00 and not an invalid hour 25.
        lunchTime_->setTime(
            QTime(static_cast<int>(minute / 60 % 24), static_cast<int>(minute % 60)));
    }
    lunchRow_->setVisible(pelu_.lunchOn());

    const QString path = QString::fromStdString(pelu_.projectsFolder());
    const QString shown = abbreviatedPath(path, QDir::homePath());
    // The label may lose the middle of the path here, so the tooltip and the accessible name below
    // get the text before the cut.
    folder_->setText(
        QFontMetrics(folder_->font()).elidedText(shown, Qt::ElideMiddle, folderTextWidth));
    folder_->setToolTip(shown);
    folder_->setAccessibleName(shown);

    syncFnWarning();
    talkRow_->setText(HowTo::talk(pelu_.fnReady()));
    allowAnywhereRow_->setText(HowTo::whenAsked(pelu_.fnReady()).back());
    // findChildren() searches the whole tree below the view, so chips nested in a section are
    // found too. A chip is hidden only while fn is not ready and its phrase needs it.
    for (ExampleChip* chip : findChildren<ExampleChip*>())
        chip->setVisible(pelu_.fnReady() || ExampleChip::worksWithoutFn(chip->phrase()));
    syncStatus();
}

// Saves the avatar for the chosen segment: 1 is the cube, and any other index, −1 included, is the
// orb. The name beside it is not changed here; sync() sets that from orb::chosenAvatar().
void SettingsView::pickCharacter(int index) {
    const orb::Avatar avatar = index == 1 ? orb::Avatar::cube : orb::Avatar::orb;
    const std::string raw(orb::rawValue(avatar));
    core::Settings::set(core::Settings::avatar, raw);
    core::Analytics::track(core::UsageEvent::characterChanged(raw));
}

// Asks through shell_.chooseFolder, starting from the current folder. Nothing changes when that
// function is not set or when the answer is none or empty. The label's text is left to sync().
void SettingsView::chooseProjectsFolder() {
    if (!shell_.chooseFolder)
        return;
    const std::optional<QString> chosen =
        shell_.chooseFolder(QString::fromStdString(pelu_.projectsFolder()));
    if (!chosen || chosen->isEmpty())
        return;
    // Stored before the model is told, so code that reacts to the model's change finds the new
    // folder already saved.
    core::Settings::set(core::Settings::projectsFolder, chosen->toStdString());
    pelu_.setProjectsFolder(chosen->toStdString());
}

// Blocks until the dialog is closed, as exec() runs its own event loop. A cancel gives an empty
// optional and not an empty string.
std::optional<QString> SettingsView::askForFolder(QWidget* parent, const QString& current) {
    QFileDialog dialog(parent,
                       QStringLiteral("Choose the folder that holds your projects, for “start "
                                      "Claude in …”."),
                       current);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use This Folder"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

// The words have to fit after "Every": 60 gives "hour", 120 "2 hours", 45 "45 minutes" and 90 "1 h
// 30 min". Whole hours are tested first, so 60 does not reach the minutes branch.
QString SettingsView::breakIntervalText(long long minutes) {
    if (minutes % 60 == 0) {
        if (minutes == 60)
            return QStringLiteral("hour");
        return QString::number(minutes / 60) + QStringLiteral(" hours");
    }
    if (minutes <= 60)
        return QString::number(minutes) + QStringLiteral(" minutes");
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

// Either part may be missing and then shows as "?": version "1.0" without a build gives "1.0 (?)".
QString SettingsView::appVersion(const std::optional<QString>& version,
                                 const std::optional<QString>& build) {
    return version.value_or(QStringLiteral("?")) + QStringLiteral(" (") +
           build.value_or(QStringLiteral("?")) + QStringLiteral(")");
}

// Shortens a path inside the home folder: with the home "/home/me", "/home/me/code" becomes
// "~/code". Paths elsewhere come back unchanged.
QString SettingsView::abbreviatedPath(const QString& path, const QString& home) {
    // An empty home would make the prefix tested below a bare "/", and "/etc" would turn into
    // "~/etc". With "/" as the home, the root itself would become "~".
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The added slash keeps "/home/me2" from matching the home "/home/me". mid() starts at the
    // home's length, so the slash stays in the result.
    if (path.startsWith(home + '/'))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace pelu::windows
