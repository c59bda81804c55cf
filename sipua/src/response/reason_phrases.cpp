// Reason phrases of the answers the stack writes.
#include <algorithm>
#include <iterator>

#include "response/response_builders.h"

namespace sipua {

namespace {

// Maps a SIP status code to the text that follows it on the status line. The codes and phrases sit
// in one constant table, which sipua_reason_phrase searches by halving, so the entries must stay
// in ascending order of status. Codes outside the table get a fallback, so the caller receives a
// phrase for any number.
struct reason {
  // The search key; a new entry goes at its sorted place, or lookups of it and of its neighbours
  // may miss.
  int status;
  // A string literal that lives as long as the program; callers must not free it and copy it where
  // an owned string is needed.
  const char* phrase;
};

// Sorted by status.
constexpr reason kReasons[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {199, "Early Dialog Terminated"},
    {200, "OK"},
    {202, "Accepted"},
    {204, "No Notification"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Conditional Request Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {417, "Unknown Resource-Priority"},
    {420, "Bad Extension"},
    {421, "Extension Required"},
    {422, "Session Interval Too Small"},
    {423, "Interval Too Brief"},
    {424, "Bad Location Information"},
    {428, "Use Identity Header"},
    {429, "Provide Referrer Identity"},
    {430, "Flow Failed"},
    {433, "Anonymity Disallowed"},
    {436, "Bad Identity Info"},
    {437, "Unsupported Credential"},
    {438, "Invalid Identity Header"},
    {439, "First Hop Lacks Outbound Support"},
    {440, "Max-Breadth Exceeded"},
    {469, "Bad Info Package"},
    {470, "Consent Needed"},
    {480, "Temporarily Unavailable"},
    {481, "Call Leg/Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too Many Hops"},
    {484, "Address Incomplete"},
    {485, "Ambiguous"},
    {486, "Busy Here"},
    {487, "Request Cancelled"},
    {488, "Not Acceptable Here"},
    {489, "Bad Event"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {494, "Security Agreement Required"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Server Time-out"},
    {505, "Version Not Supported"},
    {513, "Message Too Large"},
    {580, "Precondition Failure"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does Not Exist Anywhere"},
    {606, "Not Acceptable"},
    {607, "Unwanted"},
    {687, "Dialog Terminated"},
};

}  // namespace

const char* sipua_reason_phrase(int status) {
  // Finds the first entry whose status is not below the wanted one, which need not be a match: 486
  // stops at its own entry, but 418 stops at 420.
  const reason* found = std::lower_bound(std::begin(kReasons), std::end(kReasons), status,
                                         [](const reason& entry, int wanted) { return entry.status < wanted; });
  // The end test must come first, since a status above the last entry, such as 700, leaves nothing
  // to read. The equality test then turns away near hits like 420 for 418.
  if (found != std::end(kReasons) && found->status == status) return found->phrase;
  // 101 has no table entry, so its search stops at 180 and it is answered here.
  return status == 101 ? "Dialog Establishement" : "Unknown code";
}

}  // namespace sipua
