// SPDX-License-Identifier: MIT
// segment/token_block.cc: result tokens from blocks of slots.
//
// A block is a header and cap slots; a slot is a pointer to its block and
// the token the caller sees. refs counts the slots handed out and not yet
// freed, plus one while the handle fills the block. To keep the count off
// the path of every token, a block is charged for all of its slots when the
// handle starts filling it and the slots it never handed out are taken off
// when it lets the block go. Freeing is counted once for each stretch of a
// list that lies in one block; a list freed on another thread while the
// handle goes on filling the block is safe because the count is atomic.
#include "segment/token_block.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tavu {
namespace {

struct token_slot {
  token_block* block;
  tavu_token token;
};

// Small first, so a handle that segments a few words keeps little; a full
// block whose tokens are all back is filled again, so a caller that frees
// each list before taking the next needs no allocation once warm.
constexpr uint32_t kFirstSlots = 32;
constexpr uint32_t kMaxSlots = 512;

}  // namespace

struct alignas(alignof(token_slot)) token_block {
  std::atomic<uint32_t> refs;
  uint32_t used;
  uint32_t cap;

  token_slot* slots() { return reinterpret_cast<token_slot*>(this + 1); }
};

namespace {

token_block* block_new(uint32_t cap) {
  void* mem = std::malloc(sizeof(token_block) + cap * sizeof(token_slot));
  if (mem == nullptr) return nullptr;
  token_block* b = static_cast<token_block*>(mem);
  b->refs.store(cap + 1, std::memory_order_relaxed);
  b->used = 0;
  b->cap = cap;
  return b;
}

// Takes n off the count; frees the block when that was the rest of it.
void block_release(token_block* b, uint32_t n) {
  if (b->refs.fetch_sub(n, std::memory_order_acq_rel) == n) std::free(b);
}

token_block* block_of(tavu_token* t) {
  return reinterpret_cast<token_slot*>(reinterpret_cast<char*>(t) -
                                       offsetof(token_slot, token))
      ->block;
}

// The block to fill when *current (null or full) has no slot left:
// *current again when every slot of it is back, a new one otherwise; null
// when none could be allocated (*current is then unchanged). Kept out of
// token_block_take, which runs for every token, so that its path saves no
// registers.
__attribute__((noinline)) token_block* block_with_room(
    token_block** current) {
  token_block* b = *current;
  if (b != nullptr && b->refs.load(std::memory_order_acquire) == 1) {
    // Every slot is back and nobody else can reach the block.
    b->refs.store(b->cap + 1, std::memory_order_relaxed);
    b->used = 0;
    return b;
  }
  uint32_t cap = kFirstSlots;
  if (b != nullptr) cap = b->cap * 4 < kMaxSlots ? b->cap * 4 : kMaxSlots;
  token_block* fresh = block_new(cap);
  if (fresh == nullptr) return nullptr;
  token_block_drop(b);
  *current = fresh;
  return fresh;
}

}  // namespace

tavu_token* token_block_take(token_block** current) {
  token_block* b = *current;
  if (b == nullptr || b->used == b->cap) {
    b = block_with_room(current);
    if (b == nullptr) return nullptr;
  }
  token_slot* s = &b->slots()[b->used++];
  s->block = b;
  s->token = tavu_token{};
  return &s->token;
}

void token_block_free_list(tavu_token* list) {
  while (list != nullptr) {
    token_block* b = block_of(list);
    uint32_t n = 0;
    // Read every next pointer of the stretch before its block may go.
    do {
      ++n;
      list = list->next;
    } while (list != nullptr && block_of(list) == b);
    block_release(b, n);
  }
}

void token_block_drop(token_block* current) {
  if (current == nullptr) return;
  block_release(current, current->cap - current->used + 1);
}

}  // namespace tavu
