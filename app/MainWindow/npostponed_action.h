// NPostponedAction: a call or message that another program asked for while no account could take it, kept in memory
// until a replay after a logging change succeeds. A plain value; any thread.
#pragma once

#include <QString>
#include <utility>

namespace app {

class NPostponedAction {
 public:
  static constexpr int kMessage = 1;
  static constexpr int kCall = 2;

  // InitWithNumber:name: type 0, no body.
  NPostponedAction(QString number, QString name) : iNumber(std::move(number)), iName(std::move(name)) {}
  static NPostponedAction CallActionWithNumber(const QString& number, const QString& name);
  static NPostponedAction SmsActionWithNumber(const QString& number, const QString& name, const QString& body);

  void SetType(int type) { iType = type; }
  void SetBody(const QString& body) { iBody = body; }
  int Type() const { return iType; }
  const QString& Number() const { return iNumber; }
  const QString& Name() const { return iName; }
  const QString& Body() const { return iBody; }
  // The account part of number@account; empty without one.
  QString Server() const;

 private:
  int iType = 0;
  QString iNumber;
  QString iBody;
  QString iName;
};

}  // namespace app
