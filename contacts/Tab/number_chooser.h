// The number chooser of a contact row: up to three of the row's numbers beside the row, scrolled by the arrows or
// the wheel for more; a click calls the number through the window, leaving the chooser hides it.
//
// Main thread. The chooser's widgets belong to the view it is shown in; the window stays the caller's.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "contacts/Chooser/nab_conn_text.h"
#include "contacts/Chooser/nab_conn_view.h"
#include "contacts/Tab/contact_tab_window.h"

namespace contacts {

class NumberChooser : public NABConnViewDelegate, public NABConnTextDelegate {
 public:
  static constexpr int kShown = 3;

  explicit NumberChooser(ContactTabWindow& window) : window_(window) {}
  ~NumberChooser() override;

  // Shows the numbers beside the row (its rectangle in the view's coordinates); none for a row without numbers.
  void Show(const QStringList& numbers, const QRect& row, QWidget& view);
  void Hide();
  bool Shown() const { return view_ != nullptr; }
  NABConnView* View() const { return view_; }
  QList<NABConnText*> Texts() const;

  void ConnArrowPressed(int arrow) override;
  void ChooserLeft() override { Hide(); }
  void NumberClicked(const NABConnText& text) override;
  void NumberEntered(const NABConnText& text) override;
  void NumberLeft(const NABConnText& text) override;

 private:
  void FillTexts();

  ContactTabWindow& window_;
  QPointer<NABConnView> view_;
  QList<QPointer<NABConnText>> texts_;
  QStringList numbers_;
  int first_ = 0;
};

}  // namespace contacts
