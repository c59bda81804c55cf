// When refreshed requests (REGISTER, SUBSCRIBE, PUBLISH) are sent again, so that a grant never lapses first.
#pragma once

#include <ctime>

namespace sipua {

// Seconds between a refreshed request and the moment its refresh falls due ("period minus 60").
constexpr int kRefreshMargin = 60;

// The age of the newest request after which a grant of that period is refreshed: the later of half the period and
// the period minus 60 s, so that short grants do not refresh at once and none refreshes as it runs out.
constexpr time_t refresh_age(int period) {
  time_t half = period / 2;
  time_t margin = period - kRefreshMargin;
  return half > margin ? half : margin;
}

// The period to keep for a grant of that many seconds, for records refreshed once older than their period minus
// 60 s: the refresh then comes at refresh_age(granted), before the grant ends.
constexpr int period_for_grant(int granted) { return static_cast<int>(refresh_age(granted)) + kRefreshMargin; }

}  // namespace sipua
