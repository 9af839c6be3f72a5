#include "app/AppWindows.h"

#include "windows/DarkLook.h"
#include "windows/OnboardingView.h"
#include "windows/SettingsView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

namespace pelu::app {

namespace {

// The size a window's content asks for; the window takes it whenever the screen has room.
constexpr const char* contentSizeProperty = "peluContentSize";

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
    window->setProperty(contentSizeProperty, size);
    return window;
}

} // namespace

std::unique_ptr<QWidget> makeSettingsWindow(core::Pelu& pelu, core::OrbVisibility& orbVisible,
                                            std::function<void()> relaunch,
                                            std::function<void()> quit) {
    auto* view = new windows::SettingsView(pelu, orbVisible, std::move(relaunch), std::move(quit));
    return makeWindow(QSize(310, 520), QStringLiteral("Pelu"), view, 18);
}

std::unique_ptr<QWidget> makeOnboardingWindow(core::Pelu& pelu, std::function<void()> finish,
                                              std::function<void()> quit) {
    auto* view = new windows::OnboardingView(pelu, std::move(finish));
    // On a screen too small for the welcome, it scrolls rather than running off the screen.
    auto* scroller = new QScrollArea;
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(view);
    auto window = makeWindow(
        QSize(windows::OnboardingView::contentWidth, windows::OnboardingView::contentHeight),
        QString(), scroller, 0);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window.get());
    QObject::connect(quitKey, &QShortcut::activated, window.get(), [quit = std::move(quit)] {
        if (quit)
            quit();
    });
    return window;
}

QSize fittedSize(QSize content, QSize available, QMargins frame) {
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    return content.boundedTo(room).expandedTo(QSize(1, 1));
}

void showCentred(QWidget& window) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        const QSize content = window.property(contentSizeProperty).toSize();
        if (content.isValid()) {
            const QRect frame = window.frameGeometry(), inner = window.geometry();
            window.setFixedSize(fittedSize(
                content, available.size(),
                QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                         frame.right() - inner.right(), frame.bottom() - inner.bottom())));
        }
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
