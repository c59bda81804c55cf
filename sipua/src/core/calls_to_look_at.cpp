// The calls the call pass looks at between its walks over every call.
#include "core/calls_to_look_at.h"

#include <unordered_set>

namespace sipua {

namespace {

std::vector<sipua_call*> asked GUARDED_BY(global_lock);
std::unordered_set<const sipua_call*> asked_set GUARDED_BY(global_lock);
std::vector<sipua_call*> in_pass GUARDED_BY(global_lock);

}  // namespace

void look_at_call_soon(sipua_call* call) {
  if (call != nullptr && asked_set.insert(call).second) asked.push_back(call);
}

void forget_call_look(const sipua_call* call) {
  if (asked_set.erase(call) > 0) std::erase(asked, call);
  for (sipua_call*& looked : in_pass)
    if (looked == call) looked = nullptr;
}

const std::vector<sipua_call*>& begin_call_looks() {
  // in_pass is empty between passes, so the swap leaves nothing asked.
  in_pass.swap(asked);
  asked_set.clear();
  return in_pass;
}

void end_call_looks() { in_pass.clear(); }

void drop_call_looks() {
  asked.clear();
  asked_set.clear();
}

}  // namespace sipua
