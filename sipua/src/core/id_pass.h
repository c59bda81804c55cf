// The id pass: numbers new calls, dialogs and subscriptions from one shared counter.
#pragma once

namespace sipua {

// Ids already given are kept; a dialog record without SIP dialog gets -1.
void sipua_update();

}  // namespace sipua
