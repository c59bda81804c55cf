// A drag by the X server's own pointer: xdotool presses, moves and releases through XTEST while the test's event
// loop runs, so Qt sees the same events a user's mouse gives (and runs its real drag and drop).
#pragma once

#include <QProcess>
#include <QStringList>
#include <QWidget>

#include "gui_wait.h"

namespace phone_test {

// Presses at `from` in the widget, moves in steps past the drag distance to `to` (in the same widget's coordinates)
// and releases there; whether xdotool ran to its end.
inline bool drag_with_pointer(QWidget& widget, QPoint from, QPoint to) {
  const QPoint start = widget.mapToGlobal(from);
  const QPoint end = widget.mapToGlobal(to);
  auto at = [](QPoint point) {
    return QStringList{"mousemove", "--sync", QString::number(point.x()), QString::number(point.y()), "sleep", "0.1"};
  };
  QStringList steps = at(start) + QStringList{"mousedown", "1", "sleep", "0.2"};
  for (int step = 1; step <= 8; ++step) steps += at(start + (end - start) * step / 8);
  steps += QStringList{"sleep", "0.2", "mouseup", "1"};
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), steps);
  if (!xdotool.waitForStarted()) return false;
  // Qt's drag runs its own loop inside this one; xdotool's end is waited for by polling, not by blocking.
  const bool ended = app_test::wait_until([&] { return xdotool.state() == QProcess::NotRunning; }, 20000);
  return ended && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

}  // namespace phone_test
