#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

namespace pelu::core {
class OrbVisibility;
class Pelu;
} // namespace pelu::core

namespace pelu::windows {
class SettingsView;
}

namespace pelu::app {

// The borderless window that drops down from the tray icon with the settings in it. It closes
// when the user clicks anywhere else or presses Escape.
class TrayWindow : public QWidget {
    Q_OBJECT

public:
    // Space between the icon and the window.
    static constexpr int gap = 4;
    static constexpr int windowWidth = 380;

    TrayWindow(core::Pelu& pelu, core::OrbVisibility& orbVisible, std::function<void()> relaunch,
               std::function<void()> quit, QWidget* parent = nullptr);

    windows::SettingsView& settings() const { return *settings_; }

    // Shows the window under the icon at `iconGeometry` (global coordinates); an empty geometry
    // (the tray did not say where the icon is) places it under the mouse pointer.
    void popUp(QRect iconGeometry);

    // Where a window of `size` goes for an icon at `iconGeometry`: centred under it, `gap`
    // below, and moved inside `available` where it would stick out. An empty icon geometry
    // stands for the point `cursor`.
    static QPoint placement(QRect iconGeometry, QSize size, QRect available, QPoint cursor);

private:
    windows::SettingsView* settings_ = nullptr;
};

} // namespace pelu::app
