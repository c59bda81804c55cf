// Found routes kept for a moment: under a flood of calls every answer asks the kernel for the same route, and its
// reply is the same each time.
//
// Lock: not needed, from any thread: the table has a mutex of its own, since addresses are also asked for without the
// global lock. The table owns its copies of the answers.
#pragma once

#include <netinet/in.h>

namespace sipua {

// How long a found route is kept (stack clock): far less than a change of a host's addresses takes to settle.
constexpr long long kRouteKeptMicroseconds = 500000;

// Asks for the source address of the route towards an IPv4 destination; false when there is none.
using route_question = bool (*)(in_addr destination, in_addr* source);

// The source of the route towards the destination: the answer `ask` gave for it less than kRouteKeptMicroseconds
// ago, else a fresh one from `ask`, kept when it found a route. A missing route is never kept, and neither is an
// answer once the clock has gone back past it.
bool kept_route_source(in_addr destination, in_addr* source, route_question ask);

// Forgets every kept route (sipua_quit), so that a stack started again asks afresh.
void forget_kept_routes();

}  // namespace sipua
