// The numbered options of the stack, with the DNS cache and the per-proxy public addresses.
#include <strings.h>

#include "core/sipua_internal.h"

namespace sipua {

namespace {

// Shared by the options that hold a plain int: the caller's pointer must point to an int, which is
// copied at once. A null value is refused and the field keeps its old setting, unlike in
// text_value, where null means empty. The number is stored as given, with no range check here.
int number_value(const void* value, int* field) {
  if (value == nullptr) return SIPUA_BADPARAMETER;
  *field = *static_cast<const int*>(value);
  return SIPUA_OK;
}

// Text options clear their field and copy at most 255 characters; no text empties it.
int text_value(const void* value, char (&field)[256], const char* trace_format) {
  // Emptied before the null test, so a null value leaves an empty text and still counts as
  // success. The format passed in must take exactly one string, the field as it now stands.
  field[0] = '\0';
  if (value != nullptr) copy_text(field, static_cast<const char*>(value));
  SIPUA_TRACE(trace_info, trace_format, field);
  return SIPUA_OK;
}

// One entry carries three requests. Host and ip together add the host or update it, and a host
// with an empty ip deletes it. With "a.example" cached, an entry "A.Example" with an ip changes
// that slot's address and keeps the spelling "a.example".
int set_dns_cache(const sipua_dns_cache* entry) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (entry == nullptr || entry->host[0] == '\0') return SIPUA_BADPARAMETER;
  for (sipua_dns_cache& cached : sipua_ctx.dns_cache) {
    // Deletion can leave gaps between used slots, so an empty one is skipped and the search goes
    // on to the end of the table.
    if (cached.host[0] == '\0' || strcasecmp(cached.host, entry->host) != 0) continue;
    if (entry->ip[0] != '\0') {
      copy_text(cached.ip, entry->ip);
      SIPUA_TRACE(trace_info, "sipua option set: dns cache updated:%s -> %s\n", cached.host, cached.ip);
    } else {
      // Traced before the slot is cleared, since the text printed is the slot's own host.
      SIPUA_TRACE(trace_detail, "sipua option set: dns cache deleted :%s\n", cached.host);
      cached = sipua_dns_cache{};
    }
    return SIPUA_OK;
  }
  // The host is not in the table here, so an empty ip asks to delete something unknown and is
  // refused.
  if (entry->ip[0] == '\0') return SIPUA_BADPARAMETER;
  // Runs only after the whole table was searched for the host; taking a free slot earlier could
  // list the same host twice.
  for (sipua_dns_cache& cached : sipua_ctx.dns_cache) {
    if (cached.host[0] != '\0') continue;
    copy_text(cached.host, entry->host);
    copy_text(cached.ip, entry->ip);
    SIPUA_TRACE(trace_detail, "sipua option set: dns cache added:%s -> %s\n", cached.host, cached.ip);
    return SIPUA_OK;
  }
  // Every slot is taken: the new host is turned down and no older entry is pushed out.
  return SIPUA_UNDEFINED_ERROR;
}

// Works like set_dns_cache, with the proxy as the key, compared without regard to case, and the
// public address as the value. An empty nat_ip means deletion whatever nat_port says.
int set_account_info(const sipua_account_info* entry) EXCLUSIVE_LOCKS_REQUIRED(global_lock) {
  if (entry == nullptr || entry->proxy[0] == '\0') return SIPUA_BADPARAMETER;
  for (sipua_account_info& known : sipua_ctx.account_info) {
    if (known.proxy[0] == '\0' || strcasecmp(known.proxy, entry->proxy) != 0) continue;
    if (entry->nat_ip[0] != '\0') {
      copy_text(known.nat_ip, entry->nat_ip);
      // The port is replaced along with the address, so an update must carry both: an entry that
      // fills in only nat_ip also overwrites the stored port.
      known.nat_port = entry->nat_port;
      SIPUA_TRACE(trace_info, "sipua option set: account info updated:%s -> %s:%i\n", known.proxy, known.nat_ip,
                  known.nat_port);
    } else {
      SIPUA_TRACE(trace_detail, "sipua option set: account info deleted :%s\n", known.proxy);
      known = sipua_account_info{};
    }
    return SIPUA_OK;
  }
  if (entry->nat_ip[0] == '\0') return SIPUA_BADPARAMETER;
  for (sipua_account_info& known : sipua_ctx.account_info) {
    if (known.proxy[0] != '\0') continue;
    copy_text(known.proxy, entry->proxy);
    copy_text(known.nat_ip, entry->nat_ip);
    known.nat_port = entry->nat_port;
    SIPUA_TRACE(trace_info, "sipua option set: account info added:%s -> %s:%i\n", known.proxy, known.nat_ip,
                known.nat_port);
    return SIPUA_OK;
  }
  // No free slot is left for a new proxy; known ones can still be updated or deleted.
  return SIPUA_UNDEFINED_ERROR;
}

}  // namespace

// The option number decides what value must point to: an int, a zero-terminated text or one of the
// option structs. Nothing checks the type, so a mismatched pointer is read as the wrong kind of
// data.
int sipua_set_option(int option, const void* value) {
  // Held by the caller, or no worker runs yet that could read the options.
  global_lock.assert_held();
  switch (option) {
    case SIPUA_OPT_KEEP_ALIVE: {
      int result = number_value(value, &sipua_ctx.keep_alive);
      // The worker's wait runs to the next keep-alive it knew of.
      if (result == SIPUA_OK && worker_exists()) __sipua_wakeup();
      return result;
    }
    case SIPUA_OPT_LEARN_PORT:
      return number_value(value, &sipua_ctx.learn_port);
    case SIPUA_OPT_HTTP_PORT: {
      int result = number_value(value, &sipua_ctx.http_port);
      // Traced only on success, as a refused null leaves the former port in place.
      if (result == SIPUA_OK) SIPUA_TRACE(trace_info, "sipua option set: http_port:%i!\n", sipua_ctx.http_port);
      return result;
    }
    case SIPUA_OPT_HTTP_PROXY:
      return text_value(value, sipua_ctx.http_proxy, "sipua option set: http_proxy:%s!\n");
    case SIPUA_OPT_HTTP_OUTBOUND_PROXY:
      return text_value(value, sipua_ctx.http_outbound_proxy, "sipua option set: http_outbound_proxy:%s!\n");
    case SIPUA_OPT_DONT_SEND_101:
      return number_value(value, &sipua_ctx.dont_send_101);
    case SIPUA_OPT_USE_RPORT:
      return number_value(value, &sipua_ctx.use_rport);
    case SIPUA_OPT_IPV4_FOR_GATEWAY:
      return text_value(value, sipua_ctx.ipv4_for_gateway, "sipua option set: ipv4_for_gateway:%s!\n");
    case SIPUA_OPT_DNS_CACHE:
      return set_dns_cache(static_cast<const sipua_dns_cache*>(value));
    case SIPUA_OPT_EVENT_PACKAGE:
      return text_value(value, sipua_ctx.event_package, "sipua option set: event_package:%s!\n");
    case SIPUA_OPT_IPV6_FOR_GATEWAY:
      return text_value(value, sipua_ctx.ipv6_for_gateway, "sipua option set: ipv6_for_gateway:%s!\n");
    case SIPUA_OPT_ACCOUNT_INFO:
      return set_account_info(static_cast<const sipua_account_info*>(value));
    case SIPUA_OPT_DNS_CAPABILITIES:
      return number_value(value, &sipua_ctx.dns_capabilities);
    case SIPUA_OPT_STREAM_IDLE_TIME:
      return number_value(value, &sipua_ctx.stream_idle_time);
    case SIPUA_OPT_STREAM_MESSAGE_TIME:
      return number_value(value, &sipua_ctx.stream_message_time);
    case SIPUA_OPT_STREAM_SHARE_PER_ADDRESS:
      return number_value(value, &sipua_ctx.stream_share_per_address);
    case SIPUA_OPT_LIVE_TRANSACTIONS:
      return number_value(value, &sipua_ctx.live_transactions);
    case SIPUA_OPT_OPTIONS_ANSWER:
      // The rule is copied whole, so null has to be turned away before it is dereferenced.
      if (value == nullptr) return SIPUA_BADPARAMETER;
      sipua_ctx.options_rule = *static_cast<const sipua_options_rule*>(value);
      return SIPUA_OK;
    default:
      return SIPUA_BADPARAMETER;
  }
}

}  // namespace sipua
