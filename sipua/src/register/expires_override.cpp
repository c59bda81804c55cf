// The per-registration Expires override (gExpRid): the value refresh REGISTERs carry, apart from the period that
// times them. A node lives as long as its registration.
#include "core/sipua_internal.h"
#include "register/registration.h"

namespace sipua {

namespace {

struct expires_node {
  int rid;
  int expires;
  expires_node* next;
};

expires_node* gExpRid = nullptr;

expires_node* find_node(int rid) {
  for (expires_node* node = gExpRid; node != nullptr; node = node->next) {
    if (node->rid == rid) return node;
  }
  return nullptr;
}

}  // namespace

int sipua_set_min_expire_for(int rid, int expires) {
  if (expires_node* node = find_node(rid)) {
    node->expires = expires;
    return SIPUA_OK;
  }
  auto* node = static_cast<expires_node*>(osip_malloc(sizeof(expires_node)));
  if (node == nullptr) return SIPUA_UNDEFINED_ERROR;
  *node = expires_node{rid, expires, gExpRid};
  gExpRid = node;
  return SIPUA_OK;
}

int _sipua_min_expire_for(int rid) {
  expires_node* node = find_node(rid);
  return node != nullptr ? node->expires : 0;
}

void forget_min_expire(int rid) {
  for (expires_node** link = &gExpRid; *link != nullptr; link = &(*link)->next) {
    if ((*link)->rid != rid) continue;
    expires_node* node = *link;
    *link = node->next;
    osip_free(node);
    return;
  }
}

void forget_all_min_expires() {
  while (expires_node* node = gExpRid) {
    gExpRid = node->next;
    osip_free(node);
  }
}

}  // namespace sipua
