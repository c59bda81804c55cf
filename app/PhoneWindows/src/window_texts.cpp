// The key-to-text table of the phone core's windows.
#include "window_texts.h"

#include <array>
#include <cstring>

namespace phone {

namespace {

struct KeyText {
  const char* key;
  const char* text;
};

constexpr std::array kTexts{
    KeyText{"Password", "Password: %1"},
    KeyText{"AdvVideoSet1", "Video buffer: %1 frames"},
    KeyText{"AdvVideoSet2", "Video rate: %1 frames per second"},
    KeyText{"TransportTitle", "The active accounts use different transports"},
    KeyText{"TransportText", "The phone speaks one transport at a time. Keep the accounts of which transport?"},
    KeyText{"AuthPrompt", "To show the password, type your login password."},
};

}  // namespace

QString window_text(const char* key) {
  for (const KeyText& entry : kTexts) {
    if (std::strcmp(entry.key, key) == 0) return QString::fromUtf8(entry.text);
  }
  return QString::fromUtf8(key);
}

}  // namespace phone
