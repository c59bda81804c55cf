// The named tags of the phone core's windows: the "tag" property each widget of their layouts carries (the
// preferences frame PrefsNew.ui, its pages' layouts and SpyDetector.ui; NSCodecList.ui and Trace.ui carry none). The
// windows' action switches use these names; tests/app/shell/view_tags_test.cpp reads the .ui files against the lists
// below. Constants only: any thread.
#pragma once

#include <array>

#include "phone/nspy_detector.h"

namespace phone {

// PrefsNew.ui: the frame around the pages.
struct PrefsNewTag {
  static constexpr int kOK = 0;
  static constexpr int kCancel = 5;
  static constexpr int kRestoreDefaults = 34;
  static constexpr std::array kAll{kOK, kCancel, kRestoreDefaults};
};

// AccountsPage.ui.
struct AccountsPageTag {
  static constexpr int kSelectAccount = 6;
  static constexpr int kSelectProvider = 8;
  static constexpr int kShowPassword = 10;
  static constexpr int kAddAccount = 20;
  static constexpr int kRemoveAccount = 21;
  static constexpr std::array kAll{kSelectAccount, kSelectProvider, kShowPassword, kAddAccount, kRemoveAccount};
};

// AudioPage.ui.
struct AudioPageTag {
  static constexpr int kRingTone = 9;
  static constexpr std::array kAll{kRingTone};
};

// BlockListsPage.ui.
struct BlockListsPageTag {
  static constexpr int kAddBlock1 = 16;
  static constexpr int kAddBlock2 = 17;
  static constexpr int kRemoveBlock1 = 18;
  static constexpr int kRemoveBlock2 = 19;
  static constexpr std::array kAll{kAddBlock1, kAddBlock2, kRemoveBlock1, kRemoveBlock2};
};

// AdvancedPage.ui: the video sliders and the texts that show their values.
struct AdvancedPageTag {
  static constexpr int kVideoBuffer = 104;
  static constexpr int kVideoRate = 105;
  static constexpr int kVideoBufferText = 106;
  static constexpr int kVideoRateText = 107;
  static constexpr std::array kAll{kVideoBuffer, kVideoRate, kVideoBufferText, kVideoRateText};
};

// SpyDetector.ui: the watcher question's answers.
struct SpyDetectorTag {
  static constexpr int kAllow = NSpyDetector::kAllowTag;
  static constexpr int kBlock = NSpyDetector::kBlockTag;
  static constexpr std::array kAll{kAllow, kBlock};
};

}  // namespace phone
