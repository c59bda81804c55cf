// The dialer host's window: a number field, the registered dialers and a button that dials the number through the
// chosen one.
//
// Main thread only; the window owns its widgets.
#pragma once

#include <QWidget>
#include <vector>

#include "plugin_host.h"

class QComboBox;
class QLineEdit;

namespace plugin_host {

class DialWindow : public QWidget {
 public:
  explicit DialWindow(const std::vector<LoadedClass>& classes);

 private:
  void dial();

  const std::vector<LoadedClass>& classes_;
  QLineEdit* number_;
  QComboBox* dialers_;
};

// Hands `number` to the registered dialer at `index` as a phone record's "phoneNumber"; false when there is no such
// dialer or its class is not loaded.
bool DialThrough(const std::vector<LoadedClass>& classes, size_t index, const QByteArray& number);

}  // namespace plugin_host
