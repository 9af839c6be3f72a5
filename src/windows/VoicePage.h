#pragma once

#include "core/VoiceStatus.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace pelu::core {
class Pelu;
}

namespace pelu::windows {

class PageTitle;
class PermissionRow;
class SettingToggle;

// The welcome's page about talking to Pelu: what listening needs, each on a row that turns green
// once it is there. The microphone with the speech models, tried with "Allow"; holding fn, which
// needs read access to the keyboards, explained by "Show How". Where no keyboard sends fn the
// page says to use the wake phrase instead, leaves the fn row out and offers the settings' switch
// "Listen for “Hey Pelu”", which is off until the user turns it on. The rows follow the model and
// the voice status handed to sync().
class VoicePage : public QWidget {
    Q_OBJECT

public:
    // `reprobe` reads the voice status again and hands it to sync().
    VoicePage(core::Pelu& pelu, std::function<void()> reprobe, QWidget* parent = nullptr);

    void sync(const core::VoiceStatus& status);

    // The page's subtitle: how to start talking.
    static QString subtitle(bool fnMissing);
    // How to let Pelu read the keyboards.
    static QString inputGroupHelp();

    PageTitle& title() const { return *title_; }
    PermissionRow& voiceRow() const { return *voiceRow_; }
    PermissionRow& fnRow() const { return *fnRow_; }
    QLabel& fnHelp() const { return *fnHelp_; }
    SettingToggle& heyPelu() const { return *heyPelu_; }

private:
    void syncFn();

    core::Pelu& pelu_;
    std::function<void()> reprobe_;
    PageTitle* title_ = nullptr;
    PermissionRow* voiceRow_ = nullptr;
    PermissionRow* fnRow_ = nullptr;
    QLabel* fnHelp_ = nullptr;
    SettingToggle* heyPelu_ = nullptr;
};

} // namespace pelu::windows
