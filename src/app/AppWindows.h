#pragma once

#include <QWidget>
#include <functional>
#include <memory>

namespace pelu::core {
class OrbVisibility;
class Pelu;
} // namespace pelu::core

namespace pelu::app {

// The settings window: 310 × 520, titled "Pelu", dark, with the settings 18 px below its top.
// It can be closed but not minimised, maximised or resized; closing only hides it, so the same
// window shows again later, and closing it never quits the application.
std::unique_ptr<QWidget> makeSettingsWindow(core::Pelu& pelu, core::OrbVisibility& orbVisible,
                                            std::function<void()> relaunch,
                                            std::function<void()> quit);

// The first-run window: 520 × 560 with the welcome in it, otherwise like the settings window.
std::unique_ptr<QWidget> makeOnboardingWindow(core::Pelu& pelu, std::function<void()> finish);

// Centres `window` on the screen under the mouse pointer (else the main screen), shows it and
// brings it to the front with the keyboard focus.
void showCentred(QWidget& window);

} // namespace pelu::app
