// The messages tab as a person meets it: the program logged in at kamailio as alice, baresip registered there as
// tester. A text from baresip is stored before its 200 leaves (the row is there after kill -9), raises the sign,
// whose press opens its conversation; the reply typed there reaches baresip byte for byte and is stored before the
// program is killed again; both rows stay through the next start, in the data folder and nowhere in the caches.
#include <signal.h>
#include <sys/types.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include "program_fixture.h"

namespace {

using namespace shell_test;

// Window points: a yellow point of the new-message sign, and the typing view of the messages tab.
constexpr QPoint kSignPoint{272, 14};
constexpr QPoint kTypingView{126, 325};

bool is_sign_yellow(const QColor& colour) {
  return colour.red() > 220 && colour.green() > 160 && colour.green() < 210 && colour.blue() < 90;
}

struct StoredRow {
  std::string number;
  std::string msg;
  int type;
  bool operator==(const StoredRow&) const = default;
  friend void PrintTo(const StoredRow& row, std::ostream* out) {
    *out << "{" << row.number << ", \"" << row.msg << "\", " << row.type << "}";
  }
};

class MessagesProgram : public Tavrinolex {
 protected:
  void SetUp() override {
    kamailio_ = peers::Kamailio::start();
    ASSERT_NE(kamailio_, nullptr);
    peers::BaresipOptions options;
    options.registrar = "127.0.0.1:" + std::to_string(kamailio_->port());
    options.sip_trace = true;
    options.contacts = {{"sip:alice@127.0.0.1:" + std::to_string(kamailio_->port())}};
    baresip_ = peers::Baresip::start(options);
    ASSERT_NE(baresip_, nullptr);
    ASSERT_TRUE(wait_for([&] { return kamailio_->rpc("ul.dump").find("tester") != std::string::npos; }, 10s));
    write_accounts(alice_at(kamailio_->port()));
  }

  std::optional<std::string> start_logged_in() {
    start();
    std::optional<std::string> window;
    if (!wait_for([&] { return (window = main_window()).has_value(); }, 20s)) return std::nullopt;
    if (!wait_for([&] { return is_green(pixel(*window, kLightCentre)); }, 20s)) return std::nullopt;
    return window;
  }

  void kill_program() {
    const int pid = program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(wait_for([&] { return exit_status().has_value(); }, 10s));
  }

  std::filesystem::path store_file() const { return home_.path() / "data" / "com.qelm.Tavrinolex" / "SMS.dat"; }

  // The stored rows, oldest first, as another program reads them.
  std::vector<StoredRow> stored_rows() const {
    std::vector<StoredRow> rows;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
      db.setDatabaseName(QString::fromStdString(store_file().string()));
      if (db.open()) {
        QSqlQuery query(db);
        query.exec(
            QStringLiteral("SELECT number, msg, type FROM Messages JOIN Users ON Users.id = Messages.user ORDER BY "
                           "date, Messages.id"));
        while (query.next())
          rows.push_back({query.value(0).toString().toStdString(), query.value(1).toString().toStdString(),
                          query.value(2).toInt()});
      }
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
  }

  void click(const std::string& window, QPoint at) const {
    peers::run_program(
        {"xdotool", "mousemove", "--window", window, std::to_string(at.x()), std::to_string(at.y()), "click", "1"});
  }

  std::unique_ptr<peers::Kamailio> kamailio_;
  std::unique_ptr<peers::Baresip> baresip_;
};

TEST_F(MessagesProgram, TextsInBothDirectionsAreKeptThroughAKill) {
  std::optional<std::string> window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  EXPECT_FALSE(is_sign_yellow(pixel(*window, kSignPoint)));

  const std::string greeting =
      "Gr\xc3\xbc\xc3\x9f"
      "e";
  ASSERT_TRUE(baresip_->send_message(greeting));
  const auto answer = baresip_->wait_for_response("MESSAGE", 10s);
  ASSERT_TRUE(answer.has_value()) << log();
  ASSERT_NE(answer->find("SIP/2.0 200"), std::string::npos) << *answer;
  EXPECT_TRUE(wait_for([&] { return is_sign_yellow(pixel(*window, kSignPoint)); }, 10s)) << log();
  kill_program();
  const StoredRow received{"tester", greeting, 2};
  EXPECT_EQ(stored_rows(), std::vector<StoredRow>{received});

  window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  ASSERT_TRUE(baresip_->send_message("again"));
  ASSERT_TRUE(baresip_->wait_for_response("MESSAGE", 10s).has_value());
  ASSERT_TRUE(wait_for([&] { return is_sign_yellow(pixel(*window, kSignPoint)); }, 10s)) << log();
  // The sign opens the messages tab at the conversation and goes.
  click(*window, kSignPoint);
  EXPECT_TRUE(wait_for([&] { return !is_sign_yellow(pixel(*window, kSignPoint)); }, 10s));
  click(*window, kTypingView);
  const std::string reply = "Danke, bis bald!";
  peers::run_program({"xdotool", "windowfocus", "--sync", *window, "type", "--delay", "60", reply});
  peers::run_program({"xdotool", "windowfocus", "--sync", *window, "key", "Return"});
  const auto request = baresip_->wait_for_request("MESSAGE", 10s);
  ASSERT_TRUE(request.has_value()) << log();
  EXPECT_NE(request->find("\r\n\r\n" + reply), std::string::npos) << *request;
  // Stored before it went.
  kill_program();
  const std::vector<StoredRow> expected = {received, {"tester", "again", 2}, {"tester", reply, 1}};
  EXPECT_EQ(stored_rows(), expected);

  window = start_logged_in();
  ASSERT_TRUE(window.has_value()) << log();
  program_->stop();
  EXPECT_EQ(stored_rows(), expected);
  EXPECT_FALSE(std::filesystem::exists(cache() / "com.qelm.Tavrinolex" / "SMS.dat"));
  const peers::ProgramResult schema = peers::run_program({"sqlite3", store_file().string(), "PRAGMA user_version"});
  EXPECT_EQ(schema.output, "1\n");
}

}  // namespace
