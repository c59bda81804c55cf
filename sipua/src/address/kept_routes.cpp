// The table of found routes, a few destinations deep: the stack asks towards its gateway-probe address and a
// handful of peers.
#include "address/kept_routes.h"

#include <array>

#include "common/annotated_mutex.h"
#include "core/clock.h"

namespace sipua {

namespace {

constexpr size_t kKeptDestinations = 8;

struct kept_route {
  route_question ask = nullptr;  // null: a free slot
  in_addr destination{};
  in_addr source{};
  long long kept_at = 0;  // stack clock, microseconds
};

tvx::Mutex kept_routes_mutex;
std::array<kept_route, kKeptDestinations> kept_routes GUARDED_BY(kept_routes_mutex);

bool holds(const kept_route& route, in_addr destination, route_question ask) {
  return route.ask == ask && route.destination.s_addr == destination.s_addr;
}

bool fresh(const kept_route& route, long long now) {
  long long age = now - route.kept_at;
  return age >= 0 && age < kRouteKeptMicroseconds;
}

// The destination's own slot, else the one kept longest ago (a free slot counts as kept at time 0).
kept_route& slot_for(in_addr destination, route_question ask) EXCLUSIVE_LOCKS_REQUIRED(kept_routes_mutex) {
  kept_route* oldest = &kept_routes.front();
  for (kept_route& route : kept_routes) {
    if (holds(route, destination, ask)) return route;
    if (route.kept_at < oldest->kept_at) oldest = &route;
  }
  return *oldest;
}

// The destination's answer from `ask` when it is still fresh.
bool find_fresh(in_addr destination, route_question ask, long long now, in_addr* source)
    LOCKS_EXCLUDED(kept_routes_mutex) {
  tvx::MutexLock held(kept_routes_mutex);
  const kept_route& route = slot_for(destination, ask);
  if (!holds(route, destination, ask) || !fresh(route, now)) return false;
  *source = route.source;
  return true;
}

void keep(in_addr destination, route_question ask, in_addr source, long long now) LOCKS_EXCLUDED(kept_routes_mutex) {
  tvx::MutexLock held(kept_routes_mutex);
  slot_for(destination, ask) = kept_route{.ask = ask, .destination = destination, .source = source, .kept_at = now};
}

}  // namespace

// The kernel is asked without the table's mutex held, so that a slow answer holds up no other thread's kept one.
bool kept_route_source(in_addr destination, in_addr* source, route_question ask) {
  long long now = sipua_now_microseconds();
  if (find_fresh(destination, ask, now, source)) return true;
  in_addr found{};
  if (!ask(destination, &found)) return false;
  keep(destination, ask, found, now);
  *source = found;
  return true;
}

void forget_kept_routes() {
  tvx::MutexLock held(kept_routes_mutex);
  kept_routes.fill(kept_route{});
}

}  // namespace sipua
