// The main window controller's answers to the service's methods (NMainWindow(_app)'s dial entries).
// Main thread only; the controller and the application object own it and outlive it.
#pragma once

#include "app/MainWindow/dial_entries_service.h"

namespace app {

class NMainWindow;
class TavrinolexApplication;

class MainWindowDialEntries final : public DialEntryHandlers {
 public:
  MainWindowDialEntries(NMainWindow& window, TavrinolexApplication& application)
      : window_(window), application_(application) {}

  int DayLitePluginHandler(const QVariantList& info) override;
  int CommandCallback(const QByteArray& number) override;
  // Both refuse (kNoNumber) a text that leaves no number to dial, and then nothing is dialled or kept.
  int getUrl(const QString& url) override;
  void DialServiceMsg(const QString& text) override;
  int DialHandler(const QString& number, const QVariantMap& arguments) override;
  void SendSMSHandler(const QString& number, const QString& text) override;
  void Unhide() override;

 private:
  NMainWindow& window_;
  TavrinolexApplication& application_;
};

}  // namespace app
