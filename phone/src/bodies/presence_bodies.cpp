// The PIDF and is-composing documents the requests send, and a contact's presence read from a NOTIFY body.
#include "bodies/presence_bodies.h"

namespace phone {

namespace {

constexpr int kOnline = 2;
constexpr int kBusy = 3;
constexpr int kAway = 5;
constexpr int kOnThePhone = 6;

QByteArray escaped(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\''), "&apos;").toUtf8(); }

}  // namespace

const char* activity_word(int state) {
  switch (state) {
    case kBusy:
      return "busy";
    case kAway:
      return "away";
    case kOnThePhone:
      return "on-the-phone";
    default:
      return "unknown";
  }
}

QByteArray pidf_publish_body(const QString& entity, int state, bool closing) {
  QByteArray body;
  body += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  body += "     <presence         xmlns=\"urn:ietf:params:xml:ns:pidf\"\n";
  body += "        xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\"\n";
  // The GML namespace of location shapes (RFC 4119), byte for byte.
  body +=
      "\t\t\t\txmlns:gml=\"urn:opengis:"
      "spec"
      "ification:gml:schema-xsd:feature:v3.0\"\n";
  body += closing ? "  \t\t\t" : "\t\t\t  ";
  body += "xmlns:gp=\"urn:ietf:params:xml:ns:pidf:geopriv10\"\n";
  body += "        xmlns:rpid=\"urn:ietf:params:xml:ns:pidf:rpid\"\n";
  body += "        entity=\"" + escaped(entity) + "\">\n";
  body += "        <tuple id=\"tvx23a1\">\n";
  body += "          <status>\n";
  body += closing ? "            <basic>closed</basic>\n" : "            <basic>open</basic>\n";
  body += "          </status>\n";
  body += "        </tuple>\n";
  body += "        <dm:person id=\"tvx23a1xx\">\n";
  if (!closing && state == kOnline) {
    body += "          <rpid:activities/>\n";
  } else {
    body += "          <rpid:activities>\n";
    body += QByteArray("            <rpid:") + activity_word(closing ? 0 : state) + "/>";
    body += "          </rpid:activities>\n";
  }
  body += "        </dm:person>\n";
  body += "      </presence>\n";
  return body;
}

QByteArray is_composing_body(int mode) {
  if (mode != kComposingActive && mode != kComposingIdle) return {};
  const bool active = mode == kComposingActive;
  QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  body += "      <isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\">\n";
  body += active ? "      <state>active</state>\n<refresh>60</refresh>\n"
                 : "      <state>idle</state>\n<refresh>0</refresh>\n";
  body += "</isComposing>";
  return body;
}

int ParsePresence(const QByteArray& body) {
  // The opening presence element names the contact (an entity such as "sip:anna@getaway.com"), not its state: the
  // search starts after it. The root element is the first one that is no declaration.
  qsizetype root = body.indexOf('<');
  while (root >= 0 && root + 1 < body.size() && (body[root + 1] == '?' || body[root + 1] == '!'))
    root = body.indexOf('<', root + 1);
  const qsizetype end = root >= 0 ? body.indexOf('>', root) : -1;
  const QByteArray rest = end >= 0 ? body.mid(end + 1) : body;
  if (rest.contains("busy")) return kBusy;
  if (rest.contains("away")) return kAway;
  if (rest.contains("on-the-phone")) return kOnThePhone;
  return 0;
}

}  // namespace phone
