// The two plug-ins' dial events as they arrive over the bus: the dialer plug-in's list of three items (its host's
// version, the number as UTF-8 bytes, a 16-bit call-now flag) and the Address Book plug-in's number bytes.
//
// Main thread only; nothing is kept. The application object is the caller's.
#pragma once

#include <QByteArray>
#include <QVariantList>

namespace app {

class TavrinolexApplication;

// The errors the senders get back.
inline constexpr int kWrongItemType = -1700;
inline constexpr int kNoNumber = -1;

// DayLitePluginHandler: 0, also for a list of other than 3 items (ignored); kWrongItemType when the number is not
// text or bytes or the flag not a 16-bit integer, and then nothing is dialled. The low byte of the flag calls now.
int DayLitePluginHandler(const QVariantList& info, TavrinolexApplication& application);
// CommandCallback: dials the number at once; kNoNumber for empty data.
int CommandCallback(const QByteArray& number, TavrinolexApplication& application);

}  // namespace app
