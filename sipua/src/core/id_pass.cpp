// The id pass over the call list: calls and their dialog records share one counter with the subscriptions.
#include "core/id_pass.h"

#include "call/call.h"
#include "core/sipua_internal.h"

namespace sipua {

namespace {

constexpr int kLastId = 100000;

int next_id = 1;

void number_dialogs(sipua_dialog* dialogs) {
  for (sipua_dialog* dialog = dialogs; dialog != nullptr; dialog = dialog->next) {
    if (dialog->dialog == nullptr) {
      dialog->did = -1;
    } else if (dialog->did <= 0) {
      dialog->did = next_id++;
    }
  }
}

}  // namespace

void sipua_update() {
  if (next_id > kLastId) next_id = 1;
  for (sipua_call* call = sipua_ctx.calls; call != nullptr; call = call->next) {
    if (call->cid <= 0) call->cid = next_id++;
    number_dialogs(call->dialogs);
  }
}

}  // namespace sipua
