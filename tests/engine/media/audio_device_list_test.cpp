// The device list against a private PulseAudio server with the sinks "Speaker" (default) and "Headset" and the pipe
// source "Microphone".
// Scenarios:
// - outputs and inputs are listed by description, monitors left out, the server's defaults flagged;
// - ids found by name: exact names only, 0 for an empty or unknown name;
// - a device object made from an id reads the same description, which GetName gives only into an empty name; an
//   id the server has not is no valid device;
// - the built-in output is the server's default sink.
#include "engine/media/sound/audio_device_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/media/sound/nsound.h"
#include "support/sound_server.h"

namespace {

using media::NAudioDeviceList;

std::vector<std::string> names(const std::vector<media::NAudioDevice>& devices) {
  std::vector<std::string> result;
  for (const auto& device : devices) {
    result.push_back(device.Name());
  }
  return result;
}

class AudioDeviceListTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(media_test::sound_server(), nullptr); }
};

TEST_F(AudioDeviceListTest, OutputsAndInputsAreListedByDescription) {
  const auto outputs = NAudioDeviceList::GetDeviceList(false);
  EXPECT_EQ(names(outputs), (std::vector<std::string>{"Speaker", "Headset"}));
  EXPECT_TRUE(outputs[0].Default());
  EXPECT_FALSE(outputs[1].Default());
  EXPECT_EQ(outputs[0].ServerName(), "speaker");
  EXPECT_GT(outputs[0].CountChannels(), 0u);

  const auto inputs = NAudioDeviceList::GetDeviceList(true);
  EXPECT_EQ(names(inputs), (std::vector<std::string>{"Microphone"}));
  EXPECT_TRUE(inputs[0].Default());
  EXPECT_TRUE(inputs[0].IsInput());
}

TEST_F(AudioDeviceListTest, IdsAreFoundByExactName) {
  const auto outputs = NAudioDeviceList::GetDeviceList(false);
  struct Case {
    bool input;
    std::string name;
    uint32_t id;
  };
  const Case cases[] = {
      {false, "Headset", outputs[1].Id()},
      {false, "Speaker", outputs[0].Id()},
      {false, "speaker", 0},
      {false, "Headset ", 0},
      {false, "", 0},
      {false, "Gone", 0},
      {true, "Headset", 0},
      {true, "Microphone", NAudioDeviceList::GetDeviceList(true)[0].Id()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NAudioDeviceList::GetDevIdForName(c.input, c.name), c.id) << c.name;
  }
  EXPECT_NE(outputs[0].Id(), 0u);
}

TEST_F(AudioDeviceListTest, DeviceMadeFromAnIdReadsItsDescription) {
  const uint32_t headset = NAudioDeviceList::GetDevIdForName(false, "Headset");
  const auto device = media::NAudioDevice::InitWithDevId(headset, false);
  EXPECT_EQ(device.Id(), headset);
  EXPECT_EQ(device.Name(), "Headset");
  EXPECT_FALSE(device.Default());
  EXPECT_TRUE(device.Valid());
  std::string name;
  device.GetName(name);
  EXPECT_EQ(name, "Headset");
  std::string kept = "Chosen";
  device.GetName(kept);
  EXPECT_EQ(kept, "Chosen");
  for (uint32_t missing : {0u, headset + 100}) {
    const auto none = media::NAudioDevice::InitWithDevId(missing, false);
    EXPECT_EQ(none.Id(), 0u);
    EXPECT_FALSE(none.Valid());
  }
}

TEST_F(AudioDeviceListTest, BuiltInOutputIsTheServerDefault) {
  EXPECT_EQ(media::NSound::BuiltInDeviceID(), NAudioDeviceList::GetDevIdForName(false, "Speaker"));
  EXPECT_EQ(NAudioDeviceList::DefaultDeviceID(false), media::NSound::BuiltInDeviceID());
}

}  // namespace
