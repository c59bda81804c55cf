// The bodies the request layer sends: the PIDF document of a PUBLISH and the is-composing documents of a MESSAGE,
// and the reading of a contact's presence from a NOTIFY body. Pure functions.
#pragma once

#include <QByteArray>
#include <QString>

namespace phone {

// The PUBLISH document for the entity ("sip:user@host", escaped here for XML): online for state 2, an activity for
// any other state, closed when closing.
QByteArray pidf_publish_body(const QString& entity, int state, bool closing);
// The activity word of a state: 3 busy, 5 away, 6 on-the-phone, any other "unknown".
const char* activity_word(int state);

// MESSAGE modes.
inline constexpr int kMessageText = 0;
inline constexpr int kComposingActive = 1;
inline constexpr int kComposingIdle = 2;
// The is-composing document of mode 1 (active) or 2 (idle); empty for any other mode.
QByteArray is_composing_body(int mode);

// ParsePresence: 3 for "busy", else 5 for "away", else 6 for "on-the-phone", else 0; case-sensitive, searched in the
// body after its root element's opening tag (whose entity may hold any of the words).
int ParsePresence(const QByteArray& body);

}  // namespace phone
