#include "app/TrayWindow.h"

#include "app/AppWindows.h"
#include "windows/DarkLook.h"
#include "windows/SettingsView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace pelu::app {

TrayWindow::TrayWindow(core::Pelu& pelu, core::OrbVisibility& orbVisible,
                       std::function<void()> relaunch, std::function<void()> quit, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    windows::applyDarkLook(*this);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Pelu"));
    settings_ = new windows::SettingsView(
        pelu, orbVisible, settingsShell(std::move(relaunch), std::move(quit), this), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settings_);
    setFixedSize(windowWidth, windows::SettingsView::idealHeight);
}

QPoint TrayWindow::placement(QRect iconGeometry, QSize size, QRect available, QPoint cursor) {
    // In 64 bits: the icon's geometry comes from the tray host and may hold anything.
    long long left = cursor.x(), right = cursor.x(), bottom = cursor.y();
    if (!iconGeometry.isEmpty()) {
        left = iconGeometry.left();
        right = iconGeometry.right();
        bottom = iconGeometry.bottom();
    }
    long long x = (left + right + 1 - size.width()) / 2;
    long long y = bottom + 1 + gap;
    if (!available.isEmpty()) {
        // Too big for the screen: its top-left corner stays on screen.
        x = std::max<long long>(std::min<long long>(x, 1LL + available.right() - size.width()),
                                available.left());
        y = std::max<long long>(std::min<long long>(y, 1LL + available.bottom() - size.height()),
                                available.top());
    }
    const auto toInt = [](long long v) {
        return static_cast<int>(std::clamp<long long>(v, INT_MIN / 2, INT_MAX / 2));
    };
    return {toInt(x), toInt(y)};
}

void TrayWindow::popUp(QRect iconGeometry) {
    const QPoint cursor = QCursor::pos();
    const QPoint anchor = iconGeometry.isEmpty() ? cursor : iconGeometry.topLeft();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // A short screen gets a shorter window, whose settings scroll.
    setFixedSize(windowWidth, windows::SettingsView::fittingHeight(
                                  available.isEmpty() ? windows::SettingsView::idealHeight
                                                      : available.height() - gap));
    move(placement(iconGeometry, size(), available, cursor));
    show();
    raise();
    activateWindow();
}

} // namespace pelu::app
