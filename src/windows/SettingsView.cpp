#include "windows/SettingsView.h"

#include "core/Defaults.h"
#include "core/OrbVisibility.h"
#include "core/Pelu.h"
#include "core/Settings.h"
#include "orb/Avatar.h"
#include "orb/FaceWidget.h"
#include "orb/OrbView.h"
#include "orb/SessionRow.h"
#include "orb/Theme.h"
#include "windows/AgentRow.h"
#include "windows/DarkLook.h"
#include "windows/ExampleChip.h"
#include "windows/FlowLayout.h"
#include "windows/GlowRoom.h"
#include "windows/HowTo.h"
#include "windows/Section.h"
#include "windows/SegmentedControl.h"
#include "windows/SettingToggle.h"
#include "windows/Switch.h"
#include "windows/VoicePage.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace pelu::windows {

namespace {

constexpr int padding = 16;
constexpr int stackSpacing = 14;

// The box of the fn warning: the card background, tinted with the danger colour while it is an
// alarm, plain while it is only a hint.
class WarningBox : public QWidget {
public:
    using QWidget::QWidget;

    void setAlarm(bool alarm) {
        alarm_ = alarm;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        orb::Theme::cardBackground(painter, QRectF(rect()),
                                   alarm_ ? std::optional<QColor>(orb::Theme::danger())
                                          : std::nullopt);
    }

private:
    bool alarm_ = true;
};

// Lets the keyboard press a session row: Space or Return on the focused row jumps to it.
class RowKeys : public QObject {
public:
    RowKeys(std::function<void()> press, QObject* parent)
        : QObject(parent), press_(std::move(press)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                press_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> press_;
};

} // namespace

// Keeps the wheel from changing a value the user did not pick: a drop-down, stepper or slider
// takes it only while it has the focus; otherwise the wheel goes on to the window, which
// scrolls.
class WheelGuard : public QObject {
public:
    using QObject::QObject;

    // Guards every such control inside `root`; guarding one twice changes nothing.
    void guard(QWidget& root) {
        for (QWidget* control : root.findChildren<QWidget*>()) {
            if (!qobject_cast<QComboBox*>(control) && !qobject_cast<QAbstractSpinBox*>(control) &&
                !qobject_cast<QAbstractSlider*>(control))
                continue;
            // Not the scroll bar of a drop-down's open list.
            if (control->window() != root.window())
                continue;
            // A wheel over a control with wheel focus would give it the focus first.
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            control->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Ignored, it goes on to the parents, up to the scrolling viewport.
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

namespace {

// The buttons and drop-downs in the dark look: a faint fill with room at the sides, and the
// accent round the one the keyboard is on. Flat buttons draw themselves as text.
QString controlsStyle() {
    const QString accent = orb::Theme::accent().name(QColor::HexArgb);
    const QString tertiary = orb::Theme::textTertiary().name(QColor::HexArgb);
    const QString list = orb::Theme::background().lighter(135).name(QColor::HexArgb);
    return QStringLiteral(
               "QPushButton:!flat, QComboBox { color: white; background-color: #1fffffff; "
               "border: 1px solid #29ffffff; border-radius: 6px; padding: 4px 12px; }"
               "QComboBox { padding: 3px 8px 3px 10px; }"
               "QPushButton:!flat:hover, QComboBox:hover { background-color: #2effffff; }"
               "QPushButton:!flat:pressed { background-color: #40ffffff; }"
               "QPushButton:!flat:focus, QComboBox:focus { border: 1px solid %1; }"
               "QPushButton:!flat:disabled, QComboBox:disabled { color: %2; "
               "background-color: #0fffffff; }"
               "QComboBox QAbstractItemView { color: white; background-color: %3; "
               "border: 1px solid #29ffffff; selection-background-color: %1; "
               "selection-color: black; outline: 0; padding: 2px; }")
        .arg(accent, tertiary, list);
}

// Gives the buttons and drop-downs inside `root` the dark look, each its own style sheet: one
// on a parent would take the window's palette from every label and card in it.
void styleControls(QWidget& root) {
    static const QString style = controlsStyle();
    for (QWidget* control : root.findChildren<QWidget*>()) {
        const auto* button = qobject_cast<QPushButton*>(control);
        if ((button && !button->isFlat()) || qobject_cast<QComboBox*>(control)) {
            if (control->styleSheet().isEmpty())
                control->setStyleSheet(style);
        }
    }
}

// What a screen reader says of a session row: the project and what it is doing.
void nameRow(orb::SessionRow& row) {
    row.setAccessibleName(QString::fromStdString(row.session().project) + QStringLiteral(", ") +
                          row.statusLine());
}

} // namespace

SettingsView::SettingsView(core::Pelu& pelu, core::OrbVisibility& orbVisible, Shell shell,
                           QWidget* parent)
    : QScrollArea(parent), pelu_(pelu), orbVisible_(orbVisible), shell_(std::move(shell)) {
    applyDarkLook(*this);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedWidth(viewWidth);
    // The keyboard goes from control to control, which scrolls each into sight; the first
    // control has the focus when the window opens.
    setFocusPolicy(Qt::NoFocus);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(content);
    stack_->setContentsMargins(padding, padding, padding, padding);
    stack_->setSpacing(stackSpacing);

    stack_->addWidget(makeHeader());
    makeGeneral();
    sessions_ = makeSessions();
    stack_->addWidget(makeFnWarning());
    makeAgents();
    makeTalk();
    makeWhenAsked();
    makeLookingAfter();
    makeBrain();
    makePrivacy();
    makeSetup();

    quit_ = new QPushButton(QStringLiteral("Quit Pelu"), content);
    quit_->setFlat(true);
    quit_->setFont(orb::Theme::roundedFont(12));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setCursor(Qt::PointingHandCursor);
    // Plain text; the accent shows where the keyboard is.
    quit_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; "
                                        "text-align: left; } QPushButton:focus { color: %2; }")
                             .arg(orb::Theme::textTertiary().name(QColor::HexArgb),
                                  orb::Theme::accent().name(QColor::HexArgb)));
    connect(quit_, &QPushButton::clicked, this, [this] {
        if (shell_.quit)
            shell_.quit();
    });
    stack_->addWidget(quit_, 0, Qt::AlignLeft);
    stack_->addStretch();
    setWidget(content);

    // Whatever changes, the controls follow.
    for (auto signal :
         {&core::Pelu::voiceOnChanged, &core::Pelu::heyPeluOnChanged, &core::Pelu::typingOnChanged,
          &core::Pelu::launchesAtLoginChanged, &core::Pelu::autoApproveOnChanged,
          &core::Pelu::nudgesOnChanged, &core::Pelu::usageWarningsOnChanged,
          &core::Pelu::breaksOnChanged, &core::Pelu::lunchOnChanged, &core::Pelu::briefOnChanged,
          &core::Pelu::fnReadyChanged, &core::Pelu::fnMissingChanged})
        connect(&pelu_, signal, this, &SettingsView::sync);
    connect(&pelu_, &core::Pelu::breakMinutesChanged, this, &SettingsView::sync);
    connect(&pelu_, &core::Pelu::lunchMinuteChanged, this, &SettingsView::sync);
    connect(&pelu_, &core::Pelu::connectedChanged, this, &SettingsView::sync);
    connect(&pelu_, &core::Pelu::projectsFolderChanged, this, &SettingsView::sync);
    connect(&pelu_, &core::Pelu::asksChanged, this, &SettingsView::syncStatus);
    connect(&pelu_, &core::Pelu::boardChanged, this, &SettingsView::updateSessions);
    connect(&orbVisible_, &core::OrbVisibility::isOnChanged, this, &SettingsView::sync);
    connect(&core::Defaults::standard(), &core::Defaults::changed, this,
            [this](const QString& key) {
                if (core::Settings::names(core::Settings::avatar, key) ||
                    core::Settings::names(core::Settings::shareUsage, key))
                    sync();
            });
    updateSessions(pelu_.board().changeFrom(bridge::SessionBoard()));
    sync();
    wheelGuard_ = new WheelGuard(this);
    wheelGuard_->guard(*content);
    styleControls(*content);
}

SettingsView::~SettingsView() = default;

void SettingsView::showEvent(QShowEvent* event) {
    for (AgentRow* row : agentRows_)
        row->refresh();
    // Controls made since (the brain picker's) are guarded too.
    if (widget()) {
        wheelGuard_->guard(*widget());
        styleControls(*widget());
    }
    QScrollArea::showEvent(event);
}

QSize SettingsView::sizeHint() const {
    return {viewWidth, idealHeight};
}

QSize SettingsView::minimumSizeHint() const {
    return {viewWidth, 0};
}

orb::AvatarFace SettingsView::headerFace(const core::Pelu& pelu, bridge::TimePoint date) {
    return orb::OrbView::face(pelu.attention().mood(date), QPointF(0, 0), false, faceSize, date);
}

int SettingsView::fittingHeight(int available) {
    return std::max(0, std::min(idealHeight, available));
}

Section* SettingsView::addSection(const QString& title, const QString& note, int spacing) {
    auto* section = new Section(title, note, spacing);
    sections_.push_back(section);
    stack_->addWidget(section);
    return section;
}

Section* SettingsView::section(const QString& title) const {
    for (Section* section : sections_) {
        if (section->accessibleName() == title)
            return section;
    }
    return nullptr;
}

SettingToggle& SettingsView::setting(const QString& title) const {
    const auto found = toggles_.find(title);
    if (found == toggles_.end())
        throw std::out_of_range("no setting " + title.toStdString());
    return *found->second;
}

SettingToggle* SettingsView::addToggle(Section& section, const QString& title,
                                       const QString& detail, std::function<void(bool)> write) {
    auto* row = new SettingToggle(title, detail);
    section.content().addWidget(row);
    toggles_[title] = row;
    connect(&row->toggle(), &Switch::toggled, this, [this, write = std::move(write)](bool on) {
        write(on);
        // What the model made of it: an action that failed leaves the switch where it was.
        sync();
    });
    return row;
}

QWidget* SettingsView::makeHeader() {
    auto* header = new QWidget;
    face_ = new orb::FaceWidget(faceSize,
                                [this](bridge::TimePoint date) { return headerFace(pelu_, date); });
    name_ = textLabel(QStringLiteral("Pelu"), 19, QFont::Bold, {}, false, header);
    status_ = captionLabel({}, orb::Theme::accent(), header);

    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The face's glow spreads over the window's margin and the name.
    layout->addWidget(placeWithGlowRoom(*face_, *stack_->parentWidget()), 0, Qt::AlignVCenter);
    layout->addLayout(column({name_, status_}, 3));
    layout->addStretch();
    return header;
}

Section* SettingsView::makeSessions() {
    auto* section =
        addSection(QStringLiteral("Sessions"), QStringLiteral("Click one to jump to it"), 5);
    return section;
}

orb::SessionRow* SettingsView::makeSessionRow(const bridge::AgentSession& session) {
    auto* row = new orb::SessionRow(
        session, [this](const bridge::AgentSession& chosen) { pelu_.jump(chosen); });
    row->setFocusPolicy(Qt::StrongFocus);
    // Centred in the card by filling its width.
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    nameRow(*row);
    row->installEventFilter(new RowKeys(
        [this, id = session.id] {
            const auto found = pelu_.board().sessions.find(id);
            if (found != pelu_.board().sessions.end())
                pelu_.jump(found->second);
        },
        row));
    return row;
}

void SettingsView::updateSessions(const bridge::BoardChange& change) {
    QVBoxLayout& layout = sessions_->content();
    for (const bridge::SessionChange& each : change.sessions) {
        const auto found = rowOf_.find(each.id);
        if (!each.after) {
            if (found == rowOf_.end())
                continue;
            // Later: the board may change inside a row's own click.
            orb::SessionRow* row = found->second;
            rowOf_.erase(found);
            layout.removeWidget(row);
            row->hide();
            row->deleteLater();
            continue;
        }
        if (found == rowOf_.end()) {
            rowOf_[each.id] = makeSessionRow(*each.after);
        } else {
            found->second->setSession(*each.after);
            nameRow(*found->second);
        }
    }

    std::vector<orb::SessionRow*> ordered;
    ordered.reserve(rowOf_.size());
    for (const bridge::AgentSession& session : pelu_.attention().sessions()) {
        orb::SessionRow*& row = rowOf_[session.id];
        if (!row)
            row = makeSessionRow(session);
        ordered.push_back(row);
    }
    // Usually one row moves: the rows already in place stay where they are.
    for (size_t i = 0; i < ordered.size(); ++i) {
        const int index = static_cast<int>(i);
        const QLayoutItem* item = layout.itemAt(index);
        if (item && item->widget() == ordered[i])
            continue;
        layout.removeWidget(ordered[i]);
        layout.insertWidget(index, ordered[i]);
    }
    sessionRows_ = std::move(ordered);
    sessions_->setVisible(!sessionRows_.empty());
    syncStatus();
}

QString SettingsView::fnWarningMessage() const {
    // Most keyboards never send fn to the system: then there is nothing to grant, only other
    // ways to do the same.
    return pelu_.fnMissing()
               ? QStringLiteral("None of your keyboards sends fn. Use Ctrl+Alt+Super+Y or N, or "
                                "say “Hey Pelu”.")
               : QStringLiteral("Holding fn needs keyboard access. Join the input group, then log "
                                "in again.");
}

QWidget* SettingsView::makeFnWarning() {
    fnWarning_ = new WarningBox;
    auto* layout = new QVBoxLayout(fnWarning_);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(7);
    fnWarningText_ =
        textLabel(fnWarningMessage(), 11.5, QFont::Normal, orb::Theme::danger(), true, fnWarning_);
    layout->addWidget(fnWarningText_);
    fnHelp_ = textLabel(VoicePage::inputGroupHelp(), 11, QFont::Normal, orb::Theme::textSecondary(),
                        true, fnWarning_);
    fnHelp_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fnHelp_->hide();
    layout->addWidget(fnHelp_);
    fnButtons_ = new QWidget(fnWarning_);
    auto* buttons = new QHBoxLayout(fnButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    showHow_ = new QPushButton(QStringLiteral("Show How"), fnButtons_);
    connect(showHow_, &QPushButton::clicked, fnHelp_, &QWidget::show);
    restart_ = new QPushButton(QStringLiteral("Restart Pelu"), fnButtons_);
    connect(restart_, &QPushButton::clicked, this, [this] {
        if (shell_.relaunch)
            shell_.relaunch();
    });
    buttons->addWidget(showHow_);
    buttons->addWidget(restart_);
    buttons->addStretch();
    layout->addWidget(fnButtons_);
    return fnWarning_;
}

void SettingsView::syncFnWarning() {
    fnWarning_->setVisible(!pelu_.fnReady());
    fnWarningText_->setText(fnWarningMessage());
    // Where no keyboard sends fn, restarting can't help: a quiet hint. Where reading the
    // keyboards needs the input group, joining it and restarting does: an alarm.
    const bool alarm = !pelu_.fnMissing();
    static_cast<WarningBox*>(fnWarning_)->setAlarm(alarm);
    setTextColor(*fnWarningText_, alarm ? orb::Theme::danger() : orb::Theme::textSecondary());
    fnButtons_->setVisible(alarm);
    if (!alarm)
        fnHelp_->hide();
}

Section* SettingsView::makeAgents() {
    Section* section = addSection(QStringLiteral("AI tools"),
                                  QStringLiteral("Pelu listens to the ones you connect"), 8);
    for (bridge::Agent agent : bridge::allAgents) {
        if (!agentRows_.empty())
            section->content().addWidget(divider());
        auto* row = new AgentRow(agent, pelu_);
        section->content().addWidget(row);
        agentRows_.push_back(row);
    }
    return section;
}

Section* SettingsView::makeTalk() {
    Section* section = addSection(QStringLiteral("Talk to Pelu"));
    talkRow_ = new HowTo(HowTo::talk(pelu_.fnReady()));
    section->content().addWidget(talkRow_);
    section->content().addWidget(divider());
    auto* examples = new QVBoxLayout;
    examples->setSpacing(6);
    examples->addWidget(captionLabel(QStringLiteral("Try saying"), orb::Theme::textTertiary()));
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(6, chips);
    for (const QString& phrase : ExampleChip::phrases())
        flow->addWidget(new ExampleChip(phrase));
    examples->addWidget(chips);
    section->content().addLayout(examples);
    return section;
}

void SettingsView::syncStatus() {
    const size_t asks = pelu_.asks().size();
    status_->setText(
        QStringLiteral("%1")
            .arg(statusLine(asks, pelu_.board().sessions.size(), !pelu_.connected().empty()))
            .toUpper());
    setTextColor(*status_, asks > 0 ? orb::Theme::danger() : orb::Theme::accent());
}

QString SettingsView::statusLine(size_t asks, size_t sessions, bool anyConnected) {
    if (asks > 0)
        return QString::number(asks) + QStringLiteral(" waiting for you");
    if (sessions > 0)
        return QStringLiteral("Watching %1 session%2")
            .arg(sessions)
            .arg(sessions == 1 ? QString() : QStringLiteral("s"));
    if (!anyConnected)
        return QStringLiteral("Connect an AI tool below");
    return QStringLiteral("Watching your AI tools");
}

} // namespace pelu::windows
