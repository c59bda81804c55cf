// The named tags of the update windows: the "tag" property each widget of resources/Upgrade.ui carries (one file,
// several windows, so that no tag is given twice). The texts tagged here are formats with the application name.
// tests/app/shell/view_tags_test.cpp reads the .ui file against the list below. Constants only: any thread.
#pragma once

#include <array>

namespace upgrade {

struct UpgradeTag {
  // The news window.
  static constexpr int kDetailsHeadline = 11;
  static constexpr int kMyVersion = 12;
  static constexpr int kNewVersion = 13;
  // The texts of the download, check and view windows.
  static constexpr int kDownloadText = 21;
  static constexpr int kCheckText = 22;
  static constexpr int kViewText = 23;
  // The install question.
  static constexpr int kInstallText = 10;
  static constexpr int kInstallNow = 1;
  static constexpr int kInstallLater = 2;
  static constexpr std::array kAll{kDetailsHeadline, kMyVersion,   kNewVersion, kDownloadText, kCheckText,
                                   kViewText,        kInstallText, kInstallNow, kInstallLater};
};

}  // namespace upgrade
