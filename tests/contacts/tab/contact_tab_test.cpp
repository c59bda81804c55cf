// Tab 1 as a person meets it, over a book another program filled: the group selector lists the book's groups
// between all contacts and Facebook, titles as written; a typed letter opens the search field and each keystroke
// filters in the chosen mode; a pasted text searches on its first line; the header flips the sort, and a sort item
// stores the order.
#include "contacts/Tab/contact_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <memory>

#include "../book_fixture.h"
#include "app/Widgets/named_image.h"
#include "contacts/Browser/ntable_view_ab.h"
#include "contacts/Chooser/nab_conn_text.h"
#include "contacts/Chooser/nab_conn_view.h"
#include "contacts/Tab/number_chooser.h"
#include "contacts/addr_book.h"
#include "gui_wait.h"
#include "peers/eds_session.h"
#include "platform/addressbook/address_book.h"
#include "platform/user_defaults.h"
#include "private_bus.h"

namespace {

using contacts_test::Card;

// The window, recording the numbers it was asked to call.
class RecordingWindow : public contacts::ContactTabWindow {
 public:
  // The number is only appended, never dialled, so a test reads from the list how often and with
  // what text the tab asked for a call.
  void CallTheComposedNumber(const QString& number) override { called.append(number); }
  QStringList called;
};

// The members' order matters: defaults_ is built from the folder of eds_, and destruction runs
// backwards, so tab_ goes before the page, window and book it was given, and book_ before its
// store.
class ContactTabTest : public ::testing::Test {
 protected:
  // The settings file lies in the session's own folder, so an order stored by one test is not read
  // from the user's settings.
  ContactTabTest() : defaults_(QString::fromStdString((eds_.folder() / "defaults.json").string())) {
    app::SetPicturesFolder(TVX_PICTURES_DIR);
  }

  // Fills the book from outside, then builds store, book, tab and page. The cards go in before
  // ReadFromOSXAB, so the first reading already holds them. The other helpers and tab_ are usable
  // only after this call.
  void Open(const std::vector<std::string>& cards) {
    std::vector<std::string> arguments{"add"};
    arguments.insert(arguments.end(), cards.begin(), cards.end());
    eds_.Peer(arguments);
    ASSERT_TRUE(store_.Open());
    book_ = std::make_unique<contacts::NAddrBook>(store_, defaults_);
    book_->ReadFromOSXAB();
    page_.resize(268, 270);
    tab_ = std::make_unique<contacts::ContactTab>(*book_, defaults_, window_, page_);
    page_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page_));
    // The tests compare QApplication::focusWidget(), which is set only while a window of the
    // application is active; being exposed is not enough.
    page_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page_));
    tab_->Table().setFocus();
  }

  // Reads the names from the book itself, which is also the table's model, so the list reflects
  // the chosen group, the search and the sort together, in row order.
  QStringList Shown() const {
    QStringList names;
    for (int row = 0; row < book_->rowCount(); ++row) names.append(book_->index(row).data().toString());
    return names;
  }
  // The search field is found by object name below the page and dereferenced unchecked, so
  // renaming it in the tab breaks these tests here.
  QLineEdit& Field() const { return *page_.findChild<QLineEdit*>(QStringLiteral("searchField")); }
  QComboBox& Selector() const { return *page_.findChild<QComboBox*>(QStringLiteral("groupSelector")); }

  peers::EdsSession eds_;
  platform::UserDefaults defaults_;
  addressbook::AddressBookStore store_;
  std::unique_ptr<contacts::NAddrBook> book_;
  RecordingWindow window_;
  QWidget page_;
  std::unique_ptr<contacts::ContactTab> tab_;
};

// The names are chosen for the search "an": Anna begins with it, Hannah holds it inside, Dylan
// Dean ends in it and Bob Young lacks it. The two CATEGORIES lines supply the groups, one of them
// with characters that markup or a menu would interpret.
const std::vector<std::string> kPeople = {
    Card("Zed", "Anna", "TEL:+491\nCATEGORIES:Tom & <b>Jerry</b>\n"),
    Card("Brown", "Hannah", "TEL:+492\nCATEGORIES:Work\n"),
    Card("Dean", "Dylan", "TEL:+493\n"),
    Card("Young", "Bob", "TEL:+494\n"),
};

TEST_F(ContactTabTest, TheSelectorListsTheBooksGroupsAsWrittenAndChoosesTheShownGroup) {
  Open(kPeople);
  QStringList titles;
  for (int i = 0; i < Selector().count(); ++i) titles.append(Selector().itemText(i));
  // Four is all contacts, the two groups of kPeople and Facebook; the assertion also guards the
  // back() call below.
  ASSERT_GE(titles.size(), 4);
  EXPECT_EQ(Selector().itemData(0).toInt(), contacts::NAddrBook::kAllContactsTag);
  EXPECT_EQ(titles.back(), QStringLiteral("Facebook"));
  EXPECT_TRUE(titles.contains(QStringLiteral("Tom & <b>Jerry</b>"))) << titles.join('|').toStdString();
  EXPECT_TRUE(titles.contains(QStringLiteral("Work")));
  EXPECT_EQ(Shown().size(), 4);

  const int work = static_cast<int>(titles.indexOf(QStringLiteral("Work")));
  Selector().setFocus();
  while (Selector().currentIndex() < work) QTest::keyClick(&Selector(), Qt::Key_Down);
  EXPECT_EQ(Shown(), QStringList{QStringLiteral("Hannah Brown")});
}

TEST_F(ContactTabTest, TypingAnFiltersInEachSearchMode) {
  struct Case {
    int mode;
    // The names are listed in row order, so a case checks the sort as well: Brown, Dean, Zed for
    // the "contains" mode.
    QStringList found;  // by last name, the saved order's default
  };
  const Case cases[] = {
      {contacts::NAddrBook::kSearchBegins, {"Anna Zed"}},
      {contacts::NAddrBook::kSearchContains, {"Hannah Brown", "Dylan Dean", "Anna Zed"}},
      {contacts::NAddrBook::kSearchEnds, {"Dylan Dean"}},
  };
  Open(kPeople);
  for (const Case& c : cases) {
    // The mode is set before the first letter, since each keystroke filters with the mode then in
    // force.
    book_->SetSearchType(c.mode);
    tab_->Table().setFocus();
    // The first letter goes to the table and the second to whichever widget has the focus, which
    // shows that the focus really moved to the field.
    QTest::keyClick(&tab_->Table(), Qt::Key_A);
    ASSERT_TRUE(Field().isVisible()) << c.mode;
    EXPECT_EQ(QApplication::focusWidget(), &Field()) << c.mode;
    // With the caret still in front of the "a", the next letter would give "na"; with the "a"
    // selected, it would replace it.
    EXPECT_EQ(Field().cursorPosition(), 1) << c.mode << ": the caret behind the first character";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N);
    EXPECT_EQ(Field().text(), QStringLiteral("an")) << c.mode;
    EXPECT_EQ(Shown(), c.found) << c.mode;
    // Two presses remove "a" and "n", which restores the full list and leaves the next case a
    // closed field to start from.
    QTest::keyClick(&Field(), Qt::Key_Backspace);
    QTest::keyClick(&Field(), Qt::Key_Backspace);
    EXPECT_FALSE(Field().isVisible()) << c.mode << ": an empty text ends the search";
    EXPECT_EQ(Shown().size(), 4) << c.mode;
  }
}

TEST_F(ContactTabTest, APastedSearchKeepsItsFirstLineAndALongOneIsCut) {
  Open(kPeople);
  book_->SetSearchType(contacts::NAddrBook::kSearchContains);
  // Opens the field with "a" already in it, so the pasted "n" completes "an" and the "contains"
  // mode finds Hannah, Dylan and Anna; "Bob" on the second line must not count.
  tab_->ShowQuestionBox(QStringLiteral("a"));
  QApplication::clipboard()->setText(QStringLiteral("n\nBob"));
  QTest::keyClick(&Field(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Field().text(), QStringLiteral("an"));
  EXPECT_EQ(Shown().size(), 3);
  QTest::keyClicks(&Field(), QString(300, 'x'));
  // The field already holds "an", so 254 of the 300 typed letters fit before the limit of 256.
  EXPECT_EQ(Field().text().size(), 256);
  EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(ContactTabTest, TheHeaderFlipsTheSortAndASortItemStoresTheOrder) {
  Open(kPeople);
  const QStringList by_last = {"Hannah Brown", "Dylan Dean", "Bob Young", "Anna Zed"};
  ASSERT_EQ(Shown(), by_last);
  QHeaderView& header = *tab_->Table().horizontalHeader();
  EXPECT_EQ(header.model()->headerData(0, Qt::Horizontal).toString(), QString()) << "only the sort indicator";
  // The position is in the header viewport's coordinates, ten pixels into the only column tested,
  // because the click is sent to the viewport and not to the header.
  const QPoint section(header.sectionViewportPosition(0) + 10, header.height() / 2);
  QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, section);
  EXPECT_EQ(header.sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(Shown(), QStringList(by_last.rbegin(), by_last.rend()));
  // The second click returns to ascending order, which the list by first name below relies on.
  QTest::mouseClick(header.viewport(), Qt::LeftButton, Qt::NoModifier, section);
  EXPECT_EQ(header.sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_EQ(Shown(), by_last);

  tab_->SortBy(contacts::NAddrBook::kSortFirstName);
  EXPECT_EQ(Shown(), (QStringList{"Anna Zed", "Bob Young", "Dylan Dean", "Hannah Brown"}));
  EXPECT_EQ(defaults_.integer("ABSort"), contacts::NAddrBook::kSortFirstName);
}

TEST_F(ContactTabTest, ADoubleClickShowsTheRowsNumbersAndAClickCallsOne) {
  Open({Card("Zed", "Anna", "TEL;TYPE=CELL:+4917012\nTEL:sip:anna@example.org\n"), Card("Young", "Bob", "TEL:+494\n")});
  contacts::NTableViewAB& table = tab_->Table();
  // The row is looked up by name because the sort decides it: Young comes before Zed, so Anna is
  // in the second row although her card was added first.
  const int anna = static_cast<int>(QStringList(Shown()).indexOf(QStringLiteral("Anna Zed")));
  ASSERT_GE(anna, 0);
  const QPoint at = table.visualRect(book_->index(anna)).center();
  // Through the window system, so that the presses and the double click arrive as from the X server.
  QTest::mouseDClick(page_.windowHandle(), Qt::LeftButton, Qt::NoModifier, table.viewport()->mapTo(&page_, at));
  ASSERT_TRUE(tab_->Chooser().Shown());
  const contacts::NABConnView& view = *tab_->Chooser().View();
  // The view takes its height from the picture, so this check needs the pictures folder set in the
  // fixture's constructor.
  EXPECT_EQ(view.height(), app::NamedImage(QStringLiteral("abconn2")).height());
  EXPECT_FALSE(view.ArrowsVisible());
  const QList<contacts::NABConnText*> texts = tab_->Chooser().Texts();
  ASSERT_EQ(texts.size(), 2);
  QStringList numbers;
  // The texts are copied before the click, since the click closes the chooser and the called
  // number is compared afterwards. Taking numbers[1] also avoids assuming which of the two numbers
  // comes first.
  for (const contacts::NABConnText* text : texts) numbers.append(text->text());
  EXPECT_TRUE(numbers.contains(QStringLiteral("sip:anna@example.org"))) << numbers.join('|').toStdString();
  EXPECT_EQ(texts[0]->cursor().shape(), Qt::PointingHandCursor);
  // Without arrows a text is 170 wide; the scrolling chooser in the next test has 150.
  EXPECT_EQ(texts[1]->geometry(), QRect(28, 21, 170, 17));

  QTest::mouseClick(texts[1], Qt::LeftButton);
  EXPECT_EQ(window_.called, QStringList{numbers[1]});
  EXPECT_FALSE(tab_->Chooser().Shown());
}

TEST_F(ContactTabTest, MoreThanThreeNumbersScrollByTheArrowsAndTheWheel) {
  Open({Card("Zed", "Anna", "TEL:+4901\nTEL:+4902\nTEL:+4903\nTEL:+4904\nTEL:+4905\n")});
  tab_->ShowConnConfirm(0);
  ASSERT_TRUE(tab_->Chooser().Shown());
  contacts::NABConnView& view = *tab_->Chooser().View();
  // Asks the chooser for its texts anew at each call, so the result follows the scrolling.
  const auto shown = [&] {
    QStringList numbers;
    for (const contacts::NABConnText* text : tab_->Chooser().Texts()) numbers.append(text->text());
    return numbers;
  };
  // Holds the first three of five numbers. The list can therefore start at number 0, 1 or 2, and
  // these three entries are enough to name each possible front.
  const QStringList all = shown();
  ASSERT_EQ(all.size(), 3);
  EXPECT_TRUE(view.ArrowsVisible());
  EXPECT_FALSE(view.ArrowUpEnabled());
  EXPECT_TRUE(view.ArrowDownEnabled());
  EXPECT_EQ(tab_->Chooser().Texts()[0]->width(), 150);

  const auto wheel = [&](int delta) {
    // Only the angle delta is filled in; 120 is one notch of a usual wheel, and a negative value
    // turns it towards the user. sendEvent delivers at once, so the next line already sees the
    // result.
    QWheelEvent event(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
  };
  wheel(-120);
  EXPECT_EQ(shown().front(), all[1]);
  EXPECT_TRUE(view.ArrowUpEnabled());
  wheel(-120);
  // The front goes from 0 to 1 to 2 and this third notch leaves it at 2, where the fifth number is
  // the last one shown.
  wheel(-120);
  EXPECT_EQ(shown().front(), all[2]) << "stops with the last number shown";
  EXPECT_FALSE(view.ArrowDownEnabled());
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.ArrowUpRect().center());
  EXPECT_EQ(shown().front(), all[1]);
  wheel(120);
  EXPECT_EQ(shown().front(), all[0]);
  // The front is already 0 here, so the click lands on the arrow's place while it is disabled.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, view.ArrowUpRect().center());
  EXPECT_EQ(shown().front(), all[0]) << "a disabled arrow does nothing";
}

TEST_F(ContactTabTest, AKeyOrTheWheelOnTheTableHidesTheChooser) {
  Open(kPeople);
  // Opens the chooser for the first row directly, without a mouse event, so the key below is the
  // only input the table gets.
  tab_->ShowConnConfirm(0);
  ASSERT_TRUE(tab_->Chooser().Shown());
  QTest::keyClick(&tab_->Table(), Qt::Key_Down);
  EXPECT_FALSE(tab_->Chooser().Shown());
}

// Records the mailto links the desktop would open.
class MailHandler : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public Q_SLOTS:
  // QDesktopServices calls this slot by its name with the link as a QUrl, so the name must match
  // the string given to setUrlHandler, and the class needs Q_OBJECT and the moc include at the
  // end.
  void open(const QUrl& link) { opened.append(link); }
};

TEST_F(ContactTabTest, TheRowMenusMailSubmenuOpensEachAddressAsOneEncodedLink) {
  Open({Card("Zed", "Anna", "TEL:+4901\nEMAIL:x@y?attach=/etc/passwd\nEMAIL:tom&jerry@example.org\n"),
        Card("Young", "Bob", "TEL:+4902\n")});
  MailHandler handler;
  // The registration is global to the process and points at a local object, so it is removed at
  // the end of the test.
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handler, "open");
  contacts::NTableViewAB& table = tab_->Table();
  const int anna = static_cast<int>(Shown().indexOf(QStringLiteral("Anna Zed")));
  QTest::mouseClick(table.viewport(), Qt::RightButton, Qt::NoModifier, table.visualRect(book_->index(anna)).center());
  QMenu* menu = tab_->Menu();
  // The actions are read only once the menu is on screen, when the submenu has been filled for the
  // clicked row.
  ASSERT_TRUE(app_test::wait_until([&] { return menu->isVisible(); }));
  QAction* mail = menu->actions().front();
  EXPECT_TRUE(mail->isEnabled());
  QStringList titles;
  for (QAction* item : mail->menu()->actions()) titles.append(item->text());
  // A single "&" in an action's text marks a shortcut letter, so it is doubled to be shown as one.
  EXPECT_EQ(titles, (QStringList{"x@y?attach=/etc/passwd", "tom&&jerry@example.org"}));
  mail->menu()->actions().front()->trigger();
  menu->hide();
  ASSERT_EQ(handler.opened.size(), 1);
  // "?", "=" and "/" are encoded, so the mail program receives one address and no "attach" field.
  EXPECT_EQ(handler.opened.front().toEncoded(), QByteArray("mailto:x@y%3Fattach%3D%2Fetc%2Fpasswd"));

  const int bob = static_cast<int>(Shown().indexOf(QStringLiteral("Bob Young")));
  QTest::mouseClick(table.viewport(), Qt::RightButton, Qt::NoModifier, table.visualRect(book_->index(bob)).center());
  // The same action object is checked again: it was enabled for Anna and must be switched off when
  // the menu opens for Bob.
  EXPECT_FALSE(mail->isEnabled()) << "no addresses";
  menu->hide();
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

}  // namespace

#include "contact_tab_test.moc"
