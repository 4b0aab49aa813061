/* SPDX-License-Identifier: MIT */
// The threads that wait for ApiLock or the busy gate, in the order they came
// (fair_lock.h, fair_event.h). Each waiter's place is a node on its own stack,
// so the line allocates nothing and costs nothing while it is empty. Used
// under the owner's monitor only.
#pragma once

#include <cstddef>

namespace dervo::platform {

template <typename Node>  // with a member `Node* next`
class WaitLine {
 public:
  void Join(Node* node) {
    node->next = nullptr;
    *tail_ = node;
    tail_ = &node->next;
    ++size_;
  }
  // Out of the line, wherever it stands in it.
  void Leave(Node* node) {
    Node** at = &head_;
    while (*at != node) at = &(*at)->next;
    *at = node->next;
    if (tail_ == &node->next) tail_ = at;
    --size_;
  }
  Node* First() const { return head_; }
  bool Empty() const { return head_ == nullptr; }
  size_t Size() const { return size_; }

 private:
  Node* head_ = nullptr;
  Node** tail_ = &head_;
  size_t size_ = 0;
};

}  // namespace dervo::platform
