// Kept 2xx answers by due time: a multimap ordered by time and each dialog's place in it.
#include "dialog/resend_schedule.h"

#include <map>
#include <unordered_map>

namespace sipua {

namespace {

using schedule_map = std::multimap<time_t, scheduled_resend>;

schedule_map by_due GUARDED_BY(global_lock);
// Inserting or erasing other multimap entries leaves these iterators valid; a dialog has at most
// one entry.
std::unordered_map<const sipua_dialog*, schedule_map::iterator> places GUARDED_BY(global_lock);

}  // namespace

void schedule_resend(sipua_call* call, sipua_dialog* dialog, time_t due) {
  // Without this, places would refuse the second emplace and the new entry in by_due could not be
  // found by dialog.
  unschedule_resend(dialog);
  places.emplace(dialog, by_due.emplace(due, scheduled_resend{call, dialog}));
}

void unschedule_resend(const sipua_dialog* dialog) {
  auto place = places.find(dialog);
  if (place == places.end()) return;
  by_due.erase(place->second);
  places.erase(place);
}

std::vector<scheduled_resend> take_due_resends(time_t now) {
  std::vector<scheduled_resend> due;
  // Entries due exactly at now stay: with now at 100, 99 is taken and 100 waits.
  auto end = by_due.lower_bound(now);
  for (auto entry = by_due.begin(); entry != end; ++entry) {
    due.push_back(entry->second);
    // The stored iterator must go too, since the erase below invalidates it.
    places.erase(entry->second.dialog);
  }
  by_due.erase(by_due.begin(), end);
  return due;
}

bool resends_scheduled() { return !by_due.empty(); }

std::optional<time_t> earliest_resend() {
  if (by_due.empty()) return std::nullopt;
  return by_due.begin()->first;
}

}  // namespace sipua
