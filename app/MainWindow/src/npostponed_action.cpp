/*
 * Builds call and message actions from a number and a name, the message with its body as well; the
 * server is not set here but split out of the number each time it is asked for.
 */
#include "app/MainWindow/npostponed_action.h"

#include "contacts/split_number.h"

namespace app {

NPostponedAction NPostponedAction::CallActionWithNumber(const QString& number, const QString& name) {
  NPostponedAction action(number, name);
  action.SetType(kCall);
  return action;
}

NPostponedAction NPostponedAction::SmsActionWithNumber(const QString& number, const QString& name,
                                                       const QString& body) {
  NPostponedAction action(number, name);
  action.SetType(kMessage);
  action.SetBody(body);
  return action;
}

QString NPostponedAction::Server() const {
  QString server;
  contacts::SplitNumber(iNumber, nullptr, &server);
  return server;
}

}  // namespace app
