#pragma once

class QWidget;

// The welcome's page that only tells: built once, it shows fixed text.
namespace pelu::windows::OnboardingPages {

QWidget* hello(QWidget* parent = nullptr);

} // namespace pelu::windows::OnboardingPages
