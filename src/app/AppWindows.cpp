#include "app/AppWindows.h"

#include "windows/DarkLook.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace pelu::app {

namespace {

// A window that closes with its button but has no other buttons, keeps its size and stays
// alive when closed.
std::unique_ptr<QWidget> makeWindow(QSize size, const QString& title, QWidget* content,
                                    int topPadding) {
    auto window =
        std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                                               Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    windows::applyDarkLook(*window);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, topPadding, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    window->setFixedSize(size);
    return window;
}

} // namespace

std::unique_ptr<QWidget> makeSettingsWindow(core::Pelu& pelu, core::OrbVisibility& orbVisible,
                                            std::function<void()> relaunch,
                                            std::function<void()> quit) {
    auto* view = new windows::SettingsView(pelu, orbVisible, std::move(relaunch), std::move(quit));
    return makeWindow(QSize(310, 520), QStringLiteral("Pelu"), view, 18);
}

std::unique_ptr<QWidget> makeOnboardingWindow(core::Pelu& pelu, std::function<void()> finish) {
    auto* view = new windows::OnboardingView(pelu, std::move(finish));
    return makeWindow(QSize(520, 560), QString(), view, 0);
}

void showCentred(QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        const QSize size = window.frameGeometry().size().expandedTo(window.size());
        const int x = available.left() + std::max(0, (available.width() - size.width()) / 2);
        const int y = available.top() + std::max(0, (available.height() - size.height()) / 2);
        window.move(x, y);
    }
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace pelu::app
