// A range over the elements of a libosip2 list: one step per element, where osip_list_get(i) walks from the head.
//
// Lock: the caller holds whatever guards the list (the global lock for the stack's lists).
#pragma once

#include <osipparser2/osip_list.h>

namespace sipua {

// Walks `list` (null is an empty list) in order; the elements stay owned by the list. The list must not change
// while the range is walked, except through osip_list_iterator_remove by a loop of its own.
template <typename Element>
class osip_list_range {
 public:
  explicit osip_list_range(const osip_list_t* list) : list_(list) {}

  class iterator {
   public:
    iterator(const __node_t* node, int left) : node_(node), left_(left) {}
    Element* operator*() const { return static_cast<Element*>(node_->element); }
    iterator& operator++() {
      node_ = node_->next;
      --left_;
      return *this;
    }
    bool operator!=(const iterator& other) const { return left_ != other.left_; }

   private:
    const __node_t* node_;
    int left_;  // elements from here to the end; the count bounds the walk, as libosip2's own iterator does
  };

  iterator begin() const {
    if (list_ == nullptr || list_->node == nullptr) return end();
    return iterator(list_->node, list_->nb_elt);
  }
  iterator end() const { return iterator(nullptr, 0); }

 private:
  const osip_list_t* list_;
};

template <typename Element>
osip_list_range<Element> elements_of(const osip_list_t* list) {
  return osip_list_range<Element>(list);
}

}  // namespace sipua
