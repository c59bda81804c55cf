// Call dialog records by printed Call-ID (RFC 3261 12.2.2: a request's dialog is named by its Call-ID and tags).
#include "dialog/call_dialog_index.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "dialog/dialog.h"

namespace sipua {

namespace {

std::unordered_multimap<std::string, call_dialog> by_call_id GUARDED_BY(global_lock);
std::unordered_map<const sipua_dialog*, std::string> keys GUARDED_BY(global_lock);

// The record's entry under its key; it is there whenever the key is.
auto entry_of(const sipua_dialog* dialog, const std::string& key) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  auto [first, last] = by_call_id.equal_range(key);
  return std::find_if(first, last, [dialog](const auto& entry) { return entry.second.dialog == dialog; });
}

}  // namespace

void index_call_dialog(sipua_call* call, sipua_dialog* dialog) {
  if (dialog->dialog == nullptr || dialog->dialog->call_id == nullptr || keys.contains(dialog)) return;
  std::string key = dialog->dialog->call_id;
  by_call_id.emplace(key, call_dialog{call, dialog});
  keys.emplace(dialog, std::move(key));
}

void unindex_call_dialog(const sipua_dialog* dialog) {
  auto key = keys.find(dialog);
  if (key == keys.end()) return;
  by_call_id.erase(entry_of(dialog, key->second));
  keys.erase(key);
}

void reindex_call_dialog(sipua_dialog* dialog) {
  auto key = keys.find(dialog);
  if (key == keys.end()) return;
  sipua_call* call = entry_of(dialog, key->second)->second.call;
  unindex_call_dialog(dialog);
  index_call_dialog(call, dialog);
}

size_t call_dialogs_with_call_id(const std::string& call_id, call_dialog* only) {
  auto [first, last] = by_call_id.equal_range(call_id);
  size_t count = static_cast<size_t>(std::distance(first, last));
  if (count == 1) *only = first->second;
  return count;
}

}  // namespace sipua
