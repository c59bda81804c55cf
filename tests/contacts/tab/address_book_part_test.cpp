// Tab 1 as a part of the window's tab view: the book is opened only when the tab is first selected, then the tab
// lists what another program put in the book and follows its later adds.
#include "contacts/Tab/address_book_part.h"

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTest>

#include "../book_fixture.h"
#include "contacts/Browser/ntable_view_ab.h"
#include "contacts/Tab/contact_tab.h"
#include "gui_wait.h"

namespace {

using contacts_test::Card;

class NoCalls : public contacts::ContactTabWindow {
 public:
  void CallTheComposedNumber(const QString& /*number*/) override {}
};

TEST(AddressBookPart, OpensTheBookOnTheTabsFirstSelectionAndFollowsIt) {
  peers::EdsSession eds;
  platform::UserDefaults defaults(QString::fromStdString((eds.folder() / "defaults.json").string()));
  eds.Peer({"add", Card("Zed", "Anna", "TEL:+4901\n")});
  QStackedWidget tabs;
  for (int page = 0; page < 3; ++page) tabs.addWidget(new QWidget);
  NoCalls window;
  contacts::AddressBookPart part({defaults, nullptr, window}, tabs);
  EXPECT_EQ(part.Tab(), nullptr);
  tabs.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
  tabs.setCurrentIndex(2);
  EXPECT_EQ(part.Tab(), nullptr);

  tabs.setCurrentIndex(contacts::AddressBookPart::kTabIndex);
  ASSERT_NE(part.Tab(), nullptr);
  // Made on a page already shown, the list shows at once, the search field only once a letter is typed.
  EXPECT_TRUE(part.Tab()->Table().isVisible());
  EXPECT_TRUE(tabs.widget(1)->findChild<QWidget*>(QStringLiteral("groupSelector"))->isVisible());
  EXPECT_FALSE(tabs.widget(1)->findChild<QWidget*>(QStringLiteral("searchField"))->isVisible());
  const QAbstractItemModel& shown = *part.Tab()->Table().model();
  EXPECT_EQ(&part.Tab()->Table(), tabs.widget(1)->findChild<contacts::NTableViewAB*>());
  ASSERT_EQ(shown.rowCount(), 1);
  EXPECT_EQ(shown.index(0, 0).data().toString(), QStringLiteral("Anna Zed"));

  eds.Peer({"add", Card("Young", "Bob", "TEL:+4902\n")});
  EXPECT_TRUE(app_test::wait_until([&] { return shown.rowCount() == 2; }));
  contacts::ContactTab* first = part.Tab();
  tabs.setCurrentIndex(0);
  tabs.setCurrentIndex(1);
  EXPECT_EQ(part.Tab(), first) << "made once";
}

}  // namespace
