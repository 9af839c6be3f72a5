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
// Ctrl+Q calls `quit`.
std::unique_ptr<QWidget> makeOnboardingWindow(core::Pelu& pelu, std::function<void()> finish,
                                              std::function<void()> quit = nullptr);

// The size of a window whose content wants `content` on a screen whose free area is `available`,
// the window manager's frame taking `frame` around it: the content's size, cut down to what
// fits (never below 1 × 1). What is cut off scrolls.
QSize fittedSize(QSize content, QSize available, QMargins frame);

// Sizes `window` to fit the screen under the mouse pointer (else the main screen), centres it
// there, shows it and brings it to the front with the keyboard focus.
void showCentred(QWidget& window);

} // namespace pelu::app
