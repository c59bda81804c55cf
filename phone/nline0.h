// NLine0: line 0, the status line: whether accounts are logged in, registering or missing. It has no button and
// takes any state. Made and owned by the lines controller; main thread only.
#pragma once

#include "phone/nline.h"

namespace phone {

class NLine0 : public NLine {
  Q_OBJECT

 public:
  explicit NLine0(const LineServices& services, QObject* parent = nullptr);

  // Calling means registering: the connecting texts; Off and Ready show the idle status.
  bool SetState(int state, const ServerPtr& server) override;
  using NLine::SetState;
  // At the application's start.
  void Start() { SetIdleStatus(); }

 public slots:
  // Ready while any account is logged in, else Off.
  void LoggingChangeNotification();
};

}  // namespace phone
