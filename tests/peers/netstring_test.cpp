/*
 * Pins down the netstring framing: what is written, what is taken, and how an incomplete frame
 * differs from a malformed one.
 */
#include "peers/netstring.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Netstring, FramesThePayloadWithItsLength) {
  EXPECT_EQ(peers::netstring("hello"), "5:hello,");
  EXPECT_EQ(peers::netstring(""), "0:,");
}

TEST(Netstring, TakesFramesOneByOneAndKeepsAnIncompleteRest) {
  // The comma inside "a,b" is payload, because the length decides where a frame ends.
  std::string buffer = "5:hello,3:a,b,4:ab";
  EXPECT_EQ(peers::take_netstring(buffer), "hello");
  EXPECT_EQ(peers::take_netstring(buffer), "a,b");
  EXPECT_EQ(peers::take_netstring(buffer), std::nullopt);
  EXPECT_EQ(buffer, "4:ab");
}

TEST(Netstring, WaitsForMoreWhileTheFrameIsIncomplete) {
  for (std::string partial : {"", "1", "12", "5:", "5:hel", "5:hello"}) {
    EXPECT_EQ(peers::take_netstring(partial), std::nullopt) << partial;
  }
}

TEST(Netstring, RejectsWhatIsNotANetstring) {
  // The last one fails at its seventh digit, before the colon is reached.
  for (std::string garbled : {"x:abc,", ":abc,", "3:abcd", "99999999999:"}) {
    EXPECT_THROW(peers::take_netstring(garbled), std::runtime_error) << garbled;
  }
}

}  // namespace
