/*
 * Offers the registered dialers in a window and passes the typed number to the chosen one. The
 * window and the host's --dial option share DialThrough, which finds the dialer by index, then its
 * class by name, and calls dial_phone.
 */
#include "dial_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace plugin_host {

namespace {

// Carries the number behind the plug-in's tvx_phone view, so phone_value can cast back to reach
// it.
struct Phone : tvx_phone {
  QByteArray number;
};

const char* phone_value(const tvx_phone* phone, const char* key) {
  if (qstrcmp(key, "phoneNumber") != 0) return nullptr;
  // The pointer stays valid only while dial_phone runs, as the Phone is a local of DialThrough.
  return static_cast<const Phone*>(phone)->number.constData();
}

}  // namespace

bool DialThrough(const std::vector<LoadedClass>& classes, size_t index, const QByteArray& number) {
  if (index >= RegisteredDialers().size()) return false;
  const RegisteredDialer& dialer = RegisteredDialers()[index];
  const tvx_principal_class* command = ClassNamed(classes, dialer.command_class_name);
  if (command == nullptr || command->dial_phone == nullptr) return false;
  Phone phone;
  phone.value_for_key = phone_value;
  phone.number = number;
  command->dial_phone(&phone, dialer.identifier.constData());
  // dial_phone returns nothing, so true means it was called, not that the number was delivered.
  return true;
}

DialWindow::DialWindow(const std::vector<LoadedClass>& classes)
    : classes_(classes), number_(new QLineEdit(this)), dialers_(new QComboBox(this)) {
  setWindowTitle(QStringLiteral("Dial"));
  number_->setPlaceholderText(QStringLiteral("Number"));
  // Added in registry order, so a row's index is also the index DialThrough expects.
  for (const RegisteredDialer& dialer : RegisteredDialers()) dialers_->addItem(dialer.display_name);
  auto* button = new QPushButton(QStringLiteral("Dial"), this);
  button->setEnabled(!RegisteredDialers().empty());
  button->setDefault(true);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(number_, 1);
  layout->addWidget(dialers_);
  layout->addWidget(button);
  connect(button, &QPushButton::clicked, this, &DialWindow::dial);
  connect(number_, &QLineEdit::returnPressed, this, &DialWindow::dial);
}

void DialWindow::dial() {
  // With no dialers the current index is -1; it becomes 0, which DialThrough refuses because the
  // registry is empty.
  DialThrough(classes_, static_cast<size_t>(std::max(0, dialers_->currentIndex())), number_->text().toUtf8());
}

}  // namespace plugin_host
