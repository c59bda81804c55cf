// Garbage from other programs, as they send it: the program under Xvfb with no account logged in, called with gdbus
// on its session bus (the notification daemon of python3-dbusmock stands there too).
//
// - GetURL and Dial with texts that leave no number to dial (invalid UTF-8, NULs, nothing at all, nothing before the
//   "@") answer org.freedesktop.DBus.Error.InvalidArgs, and nothing is kept for the next login: no "the call waits"
//   notice comes.
// - A good number afterwards is kept and told, once.
#include "peers/run_program.h"
#include "program_fixture.h"

namespace {

using namespace shell_test;

constexpr char kInvalidArgs[] = "org.freedesktop.DBus.Error.InvalidArgs";

class DialRefusalsEndToEnd : public Tavrinolex {
 protected:
  peers::ProgramResult call(const std::string& method, const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"gdbus",
                                     "call",
                                     "--session",
                                     "--dest",
                                     "com.qelm.Tavrinolex",
                                     "--object-path",
                                     "/com/qelm/Tavrinolex",
                                     "--method",
                                     "com.qelm.Tavrinolex." + method};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
  }
  // The notices saying a call waits for a login.
  size_t waiting_calls() const {
    size_t count = 0;
    for (const platform_test::PostedNotice& notice : notices_.notices())
      if (notice.body.contains(QLatin1String("the call waits"))) ++count;
    return count;
  }
};

TEST_F(DialRefusalsEndToEnd, TextsWithoutANumberAreRefusedWithInvalidArgsAndNothingWaits) {
  start();
  ASSERT_TRUE(wait_for([&] { return main_window().has_value(); }, 20s)) << log();
  // The scripting entry comes at the end of the launch.
  peers::ProgramResult answer;
  ASSERT_TRUE(wait_for(
      [&] {
        answer = call("Dial", {"", "{}"});
        return answer.output.find("UnknownMethod") == std::string::npos &&
               answer.output.find("ServiceUnknown") == std::string::npos;
      },
      20s))
      << answer.output << log();
  EXPECT_NE(answer.exit_status, 0) << answer.output;
  EXPECT_NE(answer.output.find(kInvalidArgs), std::string::npos) << answer.output;

  struct Refused {
    const char* method;
    std::vector<std::string> arguments;
  };
  const Refused cases[] = {
      {"GetURL", {"sip:%ff%fe@@"}},
      {"GetURL", {"sip:%00%00%00%"}},
      {"Dial", {"sip:%ff@", "{}"}},
      {"Dial", {"", "{'editable': <true>}"}},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.method + (" " + refused.arguments.front()));
    answer = call(refused.method, refused.arguments);
    EXPECT_NE(answer.exit_status, 0) << answer.output;
    EXPECT_NE(answer.output.find(kInvalidArgs), std::string::npos) << answer.output;
  }

  answer = call("Dial", {"5551234", "{}"});
  EXPECT_EQ(answer.exit_status, 0) << answer.output;
  ASSERT_TRUE(wait_for([&] { return waiting_calls() > 0; }, 10s)) << notices_.texts() << log();
  EXPECT_EQ(waiting_calls(), 1U) << notices_.texts();
}

}  // namespace
