// The key-to-text table of the phone core's windows.
#include "window_texts.h"

#include "platform/key_texts.h"

namespace phone {

namespace {

// Pairs each key with its English text; "%1" marks where a value goes. PhoneWindowTexts returns a
// view of this static array, so the span stays valid and nothing is copied.
constexpr platform::KeyText kTexts[] = {
    {"Password", "Password: %1"},
    {"AdvVideoSet1", "Video buffer: %1 frames"},
    {"AdvVideoSet2", "Video rate: %1 frames per second"},
    {"TransportTitle", "The active accounts use different transports"},
    {"TransportText", "The phone speaks one transport at a time. Keep the accounts of which transport?"},
    {"AuthPrompt", "To show the password, type your login password."},
};

}  // namespace

std::span<const platform::KeyText> PhoneWindowTexts() { return kTexts; }

}  // namespace phone
