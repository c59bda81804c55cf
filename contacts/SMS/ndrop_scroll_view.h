// NDropScrollView: the message list of the chat pane, with the overlay view it may carry and the history it shows.
// Its model is paged from the newest row: older rows are asked for when the list is scrolled to its top, and the rows
// shown stay where they were. Main thread only; both pointers are borrowed and may stay null.
#pragma once

#include <QListView>

namespace app {
class NTranspView;
}

namespace contacts {

class NAllSMS;

class NDropScrollView : public QListView {
  Q_OBJECT

 public:
  explicit NDropScrollView(QWidget* parent = nullptr) : QListView(parent) {}

  void SetTranspView(app::NTranspView* view) { iTranspView = view; }
  app::NTranspView* TranspView() const { return iTranspView; }
  void SetSMS(NAllSMS* sms) { iSMS = sms; }
  NAllSMS* SMS() const { return iSMS; }

 protected:
  // In place of the view's own paging, which asks for more at the bottom.
  void verticalScrollbarValueChanged(int value) override;

 private:
  app::NTranspView* iTranspView = nullptr;
  NAllSMS* iSMS = nullptr;
};

}  // namespace contacts
