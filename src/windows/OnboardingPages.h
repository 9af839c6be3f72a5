#pragma once

class QWidget;

// The welcome's pages that only tell: each is built once and shows fixed text.
namespace pelu::windows::OnboardingPages {

QWidget* hello(QWidget* parent = nullptr);
QWidget* brain(QWidget* parent = nullptr);

} // namespace pelu::windows::OnboardingPages
