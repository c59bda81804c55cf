// The named tags of the crash report window: the "tag" property each widget of resources/CrashLog.ui carries.
// tests/app/shell/view_tags_test.cpp reads the .ui file against the list below. Constants only: any thread.
#pragma once

#include <array>

namespace app {

struct CrashLogTag {
  static constexpr int kCancel = 0;
  static constexpr int kSend = 1;
  static constexpr int kIntro = 10;  // its text names the application
  static constexpr int kAttachReport = 11;
  static constexpr int kAttachTrace = 12;
  static constexpr std::array kAll{kCancel, kSend, kIntro, kAttachReport, kAttachTrace};
};

}  // namespace app
