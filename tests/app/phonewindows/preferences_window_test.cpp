// The preferences window under Xvfb over a real settings file, with gnome-keyring on a private session bus for the
// passwords and a private PAM configuration for showing one.
//
// Scenarios: the one-transport rule (the sheet for two active transports, the chosen one kept, a relaunch only when
// the stack runs another one; an inactive account does not count); a new account's values and its alias; opening
// switches forwarding off; a provider preset (example domains only) fills the selected account's registrar; Cancel
// drops the edits and keeps a new block-list row in the window; restoring the advanced defaults and OK stores them; a
// password is shown only for one selected account after PAM agreed, and its bytes never reach the settings file; the
// relaunch path keeps block lists and codec orders; the codec-order sheet leaves G.729 out and its order reaches the
// stored account at OK, also after a row dragged by the X pointer; the G.729 and (while off) iLBC items are disabled;
// the volume display's texts and fade; the account list and the block lists pass Qt's model tester.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>

#include "app/PhoneWindows/ncodec_list.h"
#include "app/PhoneWindows/npreferences_window.h"
#include "app/PhoneWindows/provider_presets.h"
#include "app/Widgets/view_tag.h"
#include "engine/calls/codec_order.h"
#include "gui_wait.h"
#include "pointer_drag.h"
#include "preferences_fixture.h"
#include "saved_picture.h"
#include "secret_service.h"
#include "store_fixture.h"
#include "ui_PrefsNew.h"

namespace phone {
namespace {

using phone_test::account;
using phone_test::PreferencesWindow;

// Each row is one round of open and OK. `chosen` is both the transport picked in the sheet and,
// when -1, the sign that no sheet may appear. In the first row u1 (transport 0) and t1 (transport
// 2) are both active, so OK asks. Picking 2 leaves the active flags {false, true}, and since 2 is
// not the running 0, one restart is counted.
TEST_F(PreferencesWindow, OneTransportForTheActiveAccounts) {
  const struct {
    const char* what;
    QVariantList accounts;
    // Compared with the chosen transport: the first two rows have the same accounts and the same
    // choice, and differ only in this value and in the restart it causes.
    int running;
    int chosen;  // -1: no sheet expected
    int restarts;
    // In stored order. The length counts as well: the last row expects three flags, so the
    // inactive account must stay stored and stay inactive.
    QList<bool> active_after;
  } cases[] = {
      {"TLS kept, stack on UDP: relaunch",
       {account("u1", "udp.example.com", 0, true), account("t1", "tls.example.com", 2, true)},
       0,
       2,
       1,
       {false, true}},
      {"TLS kept, stack on TLS: saved as OK",
       {account("u1", "udp.example.com", 0, true), account("t1", "tls.example.com", 2, true)},
       2,
       2,
       0,
       {false, true}},
      {"UDP kept, stack on UDP: saved as OK",
       {account("u1", "udp.example.com", 0, true), account("t1", "tls.example.com", 2, true)},
       0,
       0,
       0,
       {true, false}},
      {"an inactive TCP account does not count",
       {account("u1", "udp.example.com", 0, true), account("c1", "tcp.example.com", 1, false),
        account("u2", "udp2.example.com", 0, true)},
       0,
       -1,
       0,
       {true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    running_transport_ = c.running;
    // Back to zero, so that the count checked below belongs to this case alone.
    restarts_ = 0;
    open(c.accounts);
    press(PrefsNewTag::kOK);
    if (c.chosen >= 0) {
      // OK does not close the window while the question is open, which is why the picture can be
      // taken between the press and the choice.
      EXPECT_TRUE(window_->isVisible());
      const QImage picture = phone_test::saved_picture(*window_, QStringLiteral("preferences_transport.png"));
      // The stored selected account is drawn selected in the list, the next one not.
      const QListView& list = *accounts_ui().iAccounts;
      EXPECT_TRUE(
          phone_test::drawn_selected(picture, phone_test::row_end(*window_, list, list.model()->index(0, 0)), list));
      // The second row must show the plain base colour. Together with the check above, this fails
      // a list that draws every row selected as well as one that draws none.
      EXPECT_TRUE(phone_test::only(picture, phone_test::row_end(*window_, list, list.model()->index(1, 0)),
                                   list.palette().color(QPalette::Active, QPalette::Base)));
      choose_transport(c.chosen);
    } else {
      // The sheet may be missing or may exist hidden; both mean that nothing was asked.
      EXPECT_TRUE(window_->transportSheet() == nullptr || !window_->transportSheet()->isVisible());
    }
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(restarts_, c.restarts);
    QList<bool> active;
    for (const QVariant& stored : stored_accounts()) active << stored.toMap().value("active").toBool();
    EXPECT_EQ(active, c.active_after);
    // Only a save without a relaunch is expected to hand the accounts to the running store. The
    // wait has no assertion of its own, so a store that never fills is reported by the size check
    // after it.
    if (c.restarts == 0) {
      run_until([&] { return store_->Servers().size() == c.accounts.size(); });
      EXPECT_EQ(store_->Servers().size(), c.accounts.size());
    }
    // Called by hand so that the next case opens a fresh window. GoogleTest calls it once more
    // after the last case, so the fixture's TearDown has to bear two calls in a row.
    TearDown();
  }
}

// The program quitting with the window open and a field in focus: the field's end of editing comes while the window
// is torn down, after the members its handler uses (under AddressSanitizer a use after free before the mend).
TEST_F(PreferencesWindow, ClosesWhileAFieldHasTheFocus) {
  // The window is activated first because a Qt widget has the keyboard focus only inside the
  // active window, and activation arrives through the event loop, hence the wait. Without the
  // focus in the field, destroying the window would not take the path this test is about.
  open({account("alice", "sip.example.com", 0, true)});
  window_->activateWindow();
  accounts_ui().iPassword->setFocus();
  ASSERT_TRUE(app_test::wait_until([&] { return accounts_ui().iPassword->hasFocus(); }));
  // Nothing is compared after this: the test passes when the destruction and the deferred
  // deletions run through without a crash.
  window_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PreferencesWindow, ANewAccountGetsItsValuesAndAnAlias) {
  open({account("alice", "sip.example.com", 0, true)});
  press(AccountsPageTag::kAddAccount);
  ASSERT_EQ(window_->accountsPage().accounts().rowCount(), 2);
  // The new account is appended and selected, so the fields typed into below edit row 1 and not
  // alice's row 0.
  EXPECT_EQ(window_->accountsPage().selectedAccount(), 1);
  const QVariantMap added = window_->accountsPage().accounts().account(1);
  EXPECT_EQ(added.value("expired"), QVariant("1800"));
  EXPECT_EQ(added.value("rtpPort"), QVariant("0"));
  EXPECT_EQ(added.value("rtpVideoPort"), QVariant("0"));
  EXPECT_EQ(added.value("codec"), QVariant(0));
  EXPECT_TRUE(added.value("active").toBool());
  type_into(accounts_ui().iUser, " bob ");
  type_into(accounts_ui().iAddress, "pbx.example.org");
  EXPECT_EQ(window_->accountsPage().accounts().account(1).value("user"), QVariant("bob"));
  EXPECT_EQ(window_->accountsPage().accounts().account(1).value("alias"), QVariant("bob@pbx.example.org"));
  EXPECT_EQ(accounts_ui().iAlias->text(), QStringLiteral("bob@pbx.example.org"));
  EXPECT_EQ(stored_accounts().size(), 1);  // nothing stored before OK
  press(PrefsNewTag::kOK);
  ASSERT_EQ(stored_accounts().size(), 2);
  EXPECT_EQ(stored_accounts().at(1).toMap().value("alias"), QVariant("bob@pbx.example.org"));
}

TEST_F(PreferencesWindow, AProviderPresetFillsTheSelectedAccountsRegistrar) {
  for (const ProviderPreset& preset : ProviderPresets()) {
    SCOPED_TRACE(preset.name.toStdString());
    for (const QString& page : {preset.signup_page, preset.funds_page, preset.directory_page}) {
      EXPECT_TRUE(QRegularExpression(R"(^https://([a-z]+\.)*example\.(com|net|org)/)").match(page).hasMatch());
    }
    EXPECT_TRUE(QRegularExpression(R"(^([a-z]+\.)*example\.(com|net|org)$)").match(preset.registrar).hasMatch());
  }
  open({account("alice", "sip.example.com", 0, true)});
  // One entry for each preset; the position in the box is used below as the index into the preset
  // list.
  ASSERT_EQ(accounts_ui().iOperator->count(), ProviderPresets().size());
  press(AccountsPageTag::kAddAccount);
  type_into(accounts_ui().iUser, "bob");
  accounts_ui().iOperator->setFocus();
  // A key press makes a combo box emit its activated signal, which setting the index from code
  // does not, so this also covers a handler tied to the user's choice alone.
  QTest::keyClick(accounts_ui().iOperator, Qt::Key_Down);  // the second preset, chosen as by the user
  EXPECT_EQ(accounts_ui().iAddress->text(), ProviderPresets().at(1).registrar);
  EXPECT_EQ(accounts_ui().iAlias->text(), "bob@" + ProviderPresets().at(1).registrar);
  // The preset may write to the selected account only, so alice in row 0 keeps her address.
  EXPECT_EQ(window_->accountsPage().accounts().account(0).value("address"), QVariant("sip.example.com"));
  press(PrefsNewTag::kOK);
  ASSERT_EQ(stored_accounts().size(), 2);
  EXPECT_EQ(stored_accounts().at(1).toMap().value("address"), QVariant(ProviderPresets().at(1).registrar));
}

TEST_F(PreferencesWindow, OpeningSwitchesForwardingOffAndOKDropsAccountsWithoutAddress) {
  // The settings have to exist before the window opens, since the forwarding switch must be on for
  // the opening to turn it off.
  start();
  defaults_->set("useForward", true);
  open({account("alice", "sip.example.com", 0, true)});
  EXPECT_FALSE(defaults_->boolean("useForward"));
  // The added account is left as it is, without an address: the window holds two accounts at OK,
  // and one is stored.
  press(AccountsPageTag::kAddAccount);
  press(PrefsNewTag::kOK);
  EXPECT_EQ(stored_accounts().size(), 1);
}

TEST_F(PreferencesWindow, CancelDropsTheEditsButKeepsANewBlockListRow) {
  open({account("alice", "sip.example.com", 0, true)});
  // Written behind the open window's back, so the window is torn down and opened again to load it.
  // open() without accounts goes on with the stored settings: alice and eve are both expected
  // below.
  defaults_->set("block1", QVariantList{QVariantMap{{"user", "eve"}}});
  TearDown();
  open();
  ui().iTabView->setCurrentIndex(3);
  // Read rather than assumed, so the test holds for either default. The click then makes the
  // window differ from the settings.
  const bool dns_every = defaults_->boolean("DNSevery");
  ASSERT_EQ(advanced_ui().i_DNSevery->isChecked(), dns_every);
  advanced_ui().i_DNSevery->click();
  type_into(accounts_ui().iVoiceMail, "*97");
  press(BlockListsPageTag::kAddBlock1);
  // Eve's stored row and the new empty one, which is why the name is typed into row 1.
  ASSERT_EQ(blocks_ui().iBrowser1->model()->rowCount(), 2);
  type_row(*blocks_ui().iBrowser1, 1, "mallory");
  press(PrefsNewTag::kCancel);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(defaults_->boolean("DNSevery"), dns_every);
  EXPECT_TRUE(stored_accounts().at(0).toMap().value("voiceMailNumber").toString().isEmpty());
  EXPECT_EQ(defaults_->array("block1").size(), 1);
  // Showing the window again reloads the switch and the voice-mail field from the settings, while
  // the block list keeps its unsaved second row. Both rules have to hold in the same showing.
  window_->showWindow();
  EXPECT_EQ(advanced_ui().i_DNSevery->isChecked(), dns_every);
  EXPECT_TRUE(accounts_ui().iVoiceMail->text().isEmpty());
  EXPECT_EQ(window_->blockList(1).size(), 2);
  // The row typed before Cancel was only held back: the next OK stores it behind eve.
  press(PrefsNewTag::kOK);
  EXPECT_EQ(defaults_->array("block1"), (QVariantList{QVariantMap{{"user", "eve"}}, QVariantMap{{"user", "mallory"}}}));
}

TEST_F(PreferencesWindow, TheStoresBlockOperationsKeepTheWindowsCopies) {
  open({account("alice", "sip.example.com", 0, true)});
  press(BlockListsPageTag::kAddBlock1);
  type_row(*blocks_ui().iBrowser1, 0, "mallory");
  press(BlockListsPageTag::kAddBlock1);  // left empty: dropped
  // At this point the window holds mallory and an empty row, and neither is stored. Adding through
  // the store writes the window's pending rows first and then eve, without any OK. Starting from
  // the stored list instead would lose mallory.
  store_->AddBlock(1, "eve", nullptr);
  const QVariantList both{QVariantMap{{"user", "mallory"}}, QVariantMap{{"user", "eve"}}};
  EXPECT_EQ(defaults_->array("block1"), both);
  EXPECT_EQ(window_->blockList(1), both);
  // The window's list and the model behind the view are checked separately, since the view could
  // still show the old rows, the empty one included.
  ASSERT_EQ(blocks_ui().iBrowser1->model()->rowCount(), 2);
  EXPECT_EQ(shown(*blocks_ui().iBrowser1).at(1), QStringLiteral("eve"));
  // Removal goes by name and also starts from the window's copy, so eve remains in the list and in
  // the view.
  store_->RemoveBlock(1, "mallory", nullptr);
  EXPECT_EQ(window_->blockList(1), (QVariantList{QVariantMap{{"user", "eve"}}}));
  EXPECT_EQ(blocks_ui().iBrowser1->model()->rowCount(), 1);
}

// The store blocking a watcher before the window was ever shown (as the watcher question does): the window had no
// accounts of its own yet, and before the mend its empty copy became the pending list, so that the accounts were
// gone from the window and OK stored none.
TEST_F(PreferencesWindow, ABlockAddedBeforeTheFirstShowingKeepsTheAccounts) {
  start(secrets_);
  defaults_->set("sipArray", QVariantList{account("alice", "sip.example.com", 0, true)});
  NPreferencesWindow::Services services{*store_, *defaults_, secrets_, [] {}, [] { return 0; }, {}, {}};
  // Built by hand and not shown, so that the block comes before the first showWindow(). That order
  // is the whole point of the test.
  window_ = std::make_unique<NPreferencesWindow>(services);
  store_->AddBlock(1, "eve", nullptr);
  window_->showWindow();
  ASSERT_EQ(window_->accountsPage().accounts().rowCount(), 1);
  EXPECT_EQ(window_->accountsPage().accounts().account(0).value("user"), QVariant("alice"));
  // The window's list may look right and still not reach the settings, so OK is pressed and the
  // stored accounts are counted too.
  press(PrefsNewTag::kOK);
  ASSERT_EQ(stored_accounts().size(), 1);
  EXPECT_EQ(window_->blockList(1), (QVariantList{QVariantMap{{"user", "eve"}}}));
}

TEST_F(PreferencesWindow, RestoredAdvancedDefaultsAreStoredByOK) {
  open({account("alice", "sip.example.com", 0, true)});
  // Three values that differ from the defaults expected below (true, false and 12), so a restore
  // that does nothing cannot pass. They are written after the first opening, hence the second one
  // to load them.
  defaults_->set("advSendPub", false);
  defaults_->set("send101", true);
  defaults_->set("advVideoFPS", 25);
  TearDown();
  open();
  ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(&window_->advancedPage()));
  EXPECT_TRUE(ui().iRestore->isVisible());
  press(PrefsNewTag::kRestoreDefaults);
  EXPECT_TRUE(advanced_ui().i_advSendPub->isChecked());
  EXPECT_FALSE(defaults_->boolean("advSendPub"));  // not before OK
  // The label has to follow the restored value at once, without OK: the text goes from the stored
  // 25 to 12.
  EXPECT_EQ(qobject_cast<QLabel*>(app::viewWithTag(window_.get(), 107))->text(),
            QStringLiteral("Video rate: 12 frames per second"));
  const QImage picture = phone_test::saved_picture(*window_, QStringLiteral("preferences_advanced.png"));
  // The Restore button and the video rate's text are drawn on the advanced tab.
  EXPECT_FALSE(phone_test::uniform(picture, phone_test::area_of(*window_, *ui().iRestore)));
  EXPECT_FALSE(phone_test::uniform(picture, phone_test::area_of(*window_, *app::viewWithTag(window_.get(), 107))));
  press(PrefsNewTag::kOK);
  // A second reader on the same file, so the checks see what OK wrote to disk and not what
  // defaults_ holds in memory.
  platform::UserDefaults stored(settings_path());
  EXPECT_TRUE(stored.boolean("advSendPub"));
  EXPECT_FALSE(stored.boolean("send101"));
  // DNSevery and advVideoBuffer were not changed by this test; OK is expected to store their
  // defaults along with the three that were.
  EXPECT_TRUE(stored.boolean("DNSevery"));
  EXPECT_EQ(stored.integer("advVideoFPS"), 12);
  EXPECT_EQ(stored.integer("advVideoBuffer"), 12);
  EXPECT_EQ(stored.string("prefsSetTab"), QStringLiteral("5"));
}

TEST_F(PreferencesWindow, APasswordIsShownToTheAuthenticatedUserOnlyAndNeverStoredInTheFile) {
  // The account without an address before alice's is dropped at OK: the typed password stays alice's.
  open({QVariantMap{{"user", "ghost"}}, account("alice", "sip.example.com", 0, true),
        account("bob", "pbx.example.org", 0, true)});
  // The rows are ghost 0, alice 1 and bob 2, so the password is typed for row 1. OK drops ghost,
  // which has no address, and alice moves to row 0, the row the cases below select. A password
  // kept by row number would end up with bob here.
  accounts_ui().iAccounts->selectionModel()->select(window_->accountsPage().accounts().index(1),
                                                    QItemSelectionModel::ClearAndSelect);
  type_into(accounts_ui().iPassword, "s3cr3t-Pw");
  press(PrefsNewTag::kOK);
  ASSERT_EQ(stored_accounts().size(), 2);
  EXPECT_FALSE(settings_bytes().contains("s3cr3t-Pw"));
  EXPECT_FALSE(settings_bytes().toBase64().contains(QByteArray("s3cr3t-Pw").toBase64()));
  window_->showWindow();
  window_->accountsPage().accounts();
  // Each of the first two cases fails one condition alone: PAM agrees but two accounts are
  // selected, then one account is selected but PAM refuses. Only the last meets both and may raise
  // the alert.
  const struct {
    const char* rule;
    bool both_selected;
    int alerts;
  } cases[] = {{"pam_permit.so", true, 0}, {"pam_deny.so", false, 0}, {"pam_permit.so", false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    alerts_.clear();
    // Rewritten before the button is pressed, so each press is judged by the rule of its own case.
    write_pam(c.rule);
    accounts_ui().iAccounts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    accounts_ui().iAccounts->selectionModel()->select(window_->accountsPage().accounts().index(0),
                                                      QItemSelectionModel::ClearAndSelect);
    // Select adds bob to alice, while ClearAndSelect above replaces whatever the previous case
    // left selected.
    if (c.both_selected) {
      accounts_ui().iAccounts->selectionModel()->select(window_->accountsPage().accounts().index(1),
                                                        QItemSelectionModel::Select);
    }
    press(AccountsPageTag::kShowPassword);
    ASSERT_EQ(alerts_.size(), c.alerts);
    if (c.alerts == 1) {
      // The window was closed and shown again since the typing, so this also shows that the
      // password was kept for alice and can be read back.
      EXPECT_EQ(alerts_[0].first, QStringLiteral("Password: s3cr3t-Pw"));
      EXPECT_TRUE(alerts_[0].second.contains("alice"));
    }
  }
}

TEST_F(PreferencesWindow, TheRelaunchKeepsBlockListsAndCodecOrders) {
  running_transport_ = 0;
  open({account("u1", "udp.example.com", 0, true), account("t1", "tls.example.com", 2, true)});
  press(BlockListsPageTag::kAddBlock2);
  type_row(*blocks_ui().iBrowser2, 0, "spammer");
  // A codec order is a flat list of pairs, each a code followed by its name: here 2 with PCMA,
  // then 1 with PCMU.
  window_->accountsPage().accounts().setAccountValue(1, "codecOrder", QVariantList{2, "PCMA", 1, "PCMU"});
  // With two active transports this only brings up the sheet; the saving and the restart follow
  // from the choice on the next line.
  press(PrefsNewTag::kOK);
  choose_transport(2);
  EXPECT_EQ(restarts_, 1);
  // Read afresh from the file, as a relaunched program would find it. Settings still held in
  // memory would be lost with the old process.
  platform::UserDefaults stored(settings_path());
  EXPECT_EQ(stored.array("block2"), (QVariantList{QVariantMap{{"user", "spammer"}}}));
  EXPECT_EQ(stored.array("sipArray").at(1).toMap().value("codecOrder"), (QVariantList{2, "PCMA", 1, "PCMU"}));
}

TEST_F(PreferencesWindow, TheCodecSheetLeavesG729OutAndItsOrderIsStoredAtOK) {
  QVariantMap alice = account("alice", "sip.example.com", 0, true);
  // Three pairs, so six entries. The sheet must drop the pair 6, G729 and keep the order of the
  // others: GSM, then PCMU.
  alice.insert("codecOrder", QVariantList{6, "G729", 3, "GSM", 1, "PCMU"});
  alice.insert("codec", 3);
  open({alice});
  window_->audioPage().SelectAudioCodec();
  NSCodecList* sheet = window_->audioPage().audioCodecSheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(app_test::wait_until([&] { return sheet->isVisible(); }));
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->rows().codecOrder(), (QVariantList{3, "GSM", 1, "PCMU"}));
  EXPECT_EQ(sheet->table().selectionModel()->selectedIndexes(), (QModelIndexList{sheet->rows().index(0)}));
  // Moves row 1 to the top, giving PCMU, GSM. closeOK() passes this order to the window only; the
  // settings still hold the six old entries until the window's own OK.
  sheet->rows().moveObjectsInArrangedObjectsFromIndexes({1}, 0);
  sheet->closeOK();
  // The closed sheet is deleted through a deferred event. Sending it here makes the sheet go now,
  // so the null check below does not depend on the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window_->audioPage().audioCodecSheet(), nullptr);
  EXPECT_EQ(stored_accounts().at(0).toMap().value("codecOrder").toList().size(), 6);  // not before OK
  window_->audioPage().SelectVideoCodec();
  ASSERT_NE(window_->audioPage().videoCodecSheet(), nullptr);
  // Alice has no video order of her own, so the sheet starts from the default one. It is
  // cancelled, yet OK stores that default for her all the same.
  EXPECT_EQ(window_->audioPage().videoCodecSheet()->rows().codecOrder(), NServer::DefaultVideoCodecOrder());
  window_->audioPage().videoCodecSheet()->closeCancel();
  press(PrefsNewTag::kOK);
  const QVariantMap stored = stored_accounts().at(0).toMap();
  EXPECT_EQ(stored.value("codecOrder"), (QVariantList{1, "PCMU", 3, "GSM"}));
  EXPECT_EQ(stored.value("videoCodecOrder"), NServer::DefaultVideoCodecOrder());
}

TEST_F(PreferencesWindow, ARowDraggedByThePointerReordersTheSheetAndTheStoredOrder) {
  QVariantMap alice = account("alice", "sip.example.com", 0, true);
  alice.insert("codecOrder", QVariantList{1, "PCMU", 2, "PCMA", 3, "GSM"});
  open({alice});
  window_->audioPage().SelectAudioCodec();
  NSCodecList* sheet = window_->audioPage().audioCodecSheet();
  ASSERT_NE(sheet, nullptr);
  // The pointer drag needs a window that is really on the screen, so showing the sheet is not
  // enough.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  QWidget& rows = *sheet->table().viewport();
  // visualRect() answers in the coordinates of the viewport, which is why the drag is made on the
  // viewport and not on the table.
  const QRect gsm = sheet->table().visualRect(sheet->rows().index(2));
  const QRect pcmu = sheet->table().visualRect(sheet->rows().index(0));
  // The drop point is two pixels below the top edge of the first row, close enough to the edge to
  // mean "before PCMU" rather than "onto it".
  ASSERT_TRUE(phone_test::drag_with_pointer(rows, gsm.center(), pcmu.topLeft() + QPoint(pcmu.width() / 2, 2)));
  // The row count is tested along with the first row, so a moment in which the moved row is
  // present twice does not pass as the finished move.
  ASSERT_TRUE(
      app_test::wait_until([&] { return sheet->rows().rowCount() == 3 && sheet->rows().rowAt(0).value("code") == 3; }));
  EXPECT_EQ(sheet->rows().codecOrder(), (QVariantList{3, "GSM", 1, "PCMU", 2, "PCMA"}));
  EXPECT_EQ(sheet->table().selectionModel()->selectedIndexes(), (QModelIndexList{sheet->rows().index(0)}));
  // This is the sheet's own button; it hands the order to the window. The press of kOK below is a
  // separate step and the one that stores it.
  QTest::mouseClick(sheet->findChild<QPushButton*>("iOK"), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  press(PrefsNewTag::kOK);
  EXPECT_EQ(stored_accounts().at(0).toMap().value("codecOrder"), (QVariantList{3, "GSM", 1, "PCMU", 2, "PCMA"}));
}

TEST_F(PreferencesWindow, CodecsThatCannotBeOfferedAreDisabled) {
  for (bool ilbc : {false, true}) {
    SCOPED_TRACE(ilbc);
    // Set before open(), so that the window is built with this value; each round opens a new
    // window.
    engine::set_ilbc_switch(ilbc);
    QVariantMap alice = account("alice", "sip.example.com", 0, true);
    // Alice's stored codec is the one whose item is disabled, so the box must not stay on 6 and
    // falls back to item 0.
    alice.insert("codec", 6);
    open({alice});
    auto* items = qobject_cast<QStandardItemModel*>(audio_ui().iAudioCodec->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(6)->isEnabled());
    EXPECT_EQ(items->item(5)->isEnabled(), ilbc);
    EXPECT_TRUE(items->item(7)->isEnabled());
    EXPECT_EQ(audio_ui().iAudioCodec->currentIndex(), 0);
    // Code 0 gives back the text passed in. Codes 7 and 2 give their names even with an empty
    // text, and the video code 3 gives an empty name.
    EXPECT_EQ(AudioPage::getAudioCodecName(0, audio_ui().iAudioCodec->itemText(0)),
              audio_ui().iAudioCodec->itemText(0));
    EXPECT_EQ(AudioPage::getAudioCodecName(7, {}), QStringLiteral("G722"));
    EXPECT_EQ(AudioPage::getVideoCodecName(2, {}), QStringLiteral("H264"));
    EXPECT_EQ(AudioPage::getVideoCodecName(3, {}), QString());
    TearDown();
  }
  // The switch is not part of the fixture and outlives the test, so it is put back for whatever
  // runs next in the process.
  engine::set_ilbc_switch(false);
}

TEST_F(PreferencesWindow, TheVolumeDisplayShowsItsValueAndFadesOut) {
  open({account("alice", "sip.example.com", 0, true)});
  ui().iTabView->setCurrentIndex(ui().iTabView->indexOf(&window_->audioPage()));
  window_->audioPage().SliderStarted();
  // The text jumps near the top: 95 is shown as it is, while 96 already reads "100 %", the same as
  // 100.
  for (const auto& [value, text] : {std::pair{95, "95 %"}, std::pair{96, "100 %"}, std::pair{100, "100 %"}}) {
    window_->audioPage().SetVolume(value);
    EXPECT_EQ(audio_ui().iVolumeLabel->text(), QString::fromLatin1(text));
  }
  EXPECT_TRUE(window_->audioPage().volumeView()->isVisible());
  EXPECT_DOUBLE_EQ(window_->audioPage().volumeOpacity(), 1.0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // places the shown display, runs no timer
  // Taken while the display is shown; the same rectangle is looked at again after the fade, so
  // both pictures are compared at one place.
  const QRect display = phone_test::area_of(*window_, *window_->audioPage().volumeView());
  // The value is drawn while shown; faded out, its place shows the background alone.
  EXPECT_GT(
      phone_test::dark_pixels(phone_test::saved_picture(*window_, QStringLiteral("preferences_volume.png")), display),
      0);
  ASSERT_TRUE(app_test::wait_until([&] { return window_->audioPage().volumeOpacity() < 1.0; }));
  // The first wait sees the fade begin, this one its end. The comparison is exact, so the fade has
  // to finish on 0 and not just near it.
  ASSERT_TRUE(app_test::wait_until([&] { return window_->audioPage().volumeOpacity() == 0.0; }));
  EXPECT_EQ(phone_test::dark_pixels(phone_test::saved_picture(*window_, QStringLiteral("preferences_volume_faded.png")),
                                    display),
            0);
  // Starting the slider again after a complete fade must bring the display back at full strength;
  // Cancel then has to take it away without waiting for a fade.
  window_->audioPage().SliderStarted();
  EXPECT_DOUBLE_EQ(window_->audioPage().volumeOpacity(), 1.0);
  press(PrefsNewTag::kCancel);
  EXPECT_FALSE(window_->audioPage().volumeView()->isVisible());
}

TEST_F(PreferencesWindow, TheAccountListPassesTheModelTester) {
  open({account("alice", "sip.example.com", 0, true)});
  // The tester listens to the model's signals and checks its consistency at each change. In Fatal
  // mode a violation ends the program, so the steps below need no checks of their own for it.
  QAbstractItemModelTester tester(&window_->accountsPage().accounts(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  press(AccountsPageTag::kAddAccount);
  window_->accountsPage().accounts().setAccountValue(1, "alias", "x");
  press(PrefsNewTag::kOK);
  // The added account has an alias but no address, so OK takes its row out again, which sends a
  // shrinking list past the tester as well.
  EXPECT_EQ(window_->accountsPage().accounts().rowCount(), 1);
}

TEST_F(PreferencesWindow, TheBlockListsPassTheModelTester) {
  start();
  defaults_->set("block2", QVariantList{QVariantMap{{"user", "eve"}}, QVariantMap{{"user", "mallory"}}});
  open({account("alice", "sip.example.com", 0, true)});
  QListView& table = *blocks_ui().iBrowser2;
  QAbstractItemModelTester tester(table.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  press(BlockListsPageTag::kAddBlock2);
  type_row(table, 2, " trent ");
  // Rows 0 and 2 are selected with mallory between them. Removing row 0 first shifts trent from 2
  // to 1, so a removal that trusts the old row numbers would leave the wrong names.
  table.selectionModel()->select(table.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  table.selectionModel()->select(table.model()->index(2, 0), QItemSelectionModel::Select);
  press(BlockListsPageTag::kRemoveBlock2);
  EXPECT_EQ(shown(table), (QStringList{"mallory"}));
  press(PrefsNewTag::kCancel);
  // Cancel brings the removed rows back, trent too, although he was never stored by an OK. He
  // comes back without the spaces typed around his name.
  EXPECT_EQ(shown(table), (QStringList{"eve", "mallory", "trent"}));
  // Added behind the rows the window holds, so the unsaved trent stays in front of oscar.
  store_->AddBlock(2, "oscar", nullptr);
  EXPECT_EQ(shown(table), (QStringList{"eve", "mallory", "trent", "oscar"}));
}

}  // namespace
}  // namespace phone
