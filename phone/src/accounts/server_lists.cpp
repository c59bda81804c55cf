// The two-way matching of account lists.
#include "phone/nserver.h"

namespace phone {
namespace {

// A stored dictionary or a text never takes an account for equal, so only the account's side can match.
template <typename Object>
qsizetype index_where(const ServerList& servers, const Object& object,
                      bool (*both_ways)(const NServer&, const Object&)) {
  for (qsizetype i = 0; i < servers.size(); ++i) {
    if (servers[i] && both_ways(*servers[i], object)) return i;
  }
  return -1;
}

bool accounts_match(const NServer& element, const NServer& server) {
  return element.isEqualTo(server) || server.isEqualTo(element);
}

bool object_matches(const NServer& element, const QVariant& object) { return element.isEqualTo(object); }

}  // namespace

qsizetype indexOfObject(const ServerList& servers, const NServer& server) {
  return index_where(servers, server, accounts_match);
}

qsizetype indexOfObject(const ServerList& servers, const QVariant& object) {
  return index_where(servers, object, object_matches);
}

bool containsObject(const ServerList& servers, const NServer& server) { return indexOfObject(servers, server) >= 0; }

bool containsObject(const ServerList& servers, const QVariant& object) { return indexOfObject(servers, object) >= 0; }

}  // namespace phone
