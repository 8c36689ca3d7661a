#ifndef ZORV_RECENT_SET_H
#define ZORV_RECENT_SET_H

#include <stdint.h>

// The directories a system holds open for the walk: found by the walk's key
// through hash buckets, and kept in the order they were used, the most
// recent first, so that the least recently used one is let go first. `T`
// has the fields `key`, `newer`, `older` and `next_in_bucket`; the set owns
// none of its items, which live in the system's own slots.
template <typename T, uint32_t bucket_count> struct recent_set {
  T *buckets[bucket_count];
  T *newest;
  T *oldest;

  T **bucket_of(uint32_t key) { return &buckets[(key * 2654435761u) >> 16 & (bucket_count - 1)]; }

  T *find(uint32_t key) {
    for (T *h = *bucket_of(key); h != 0; h = h->next_in_bucket)
      if (h->key == key)
        return h;
    return 0;
  }

  // Puts a new item in the set; mark_used then gives it its place in use.
  void add(T *h) {
    T **bucket = bucket_of(h->key);
    h->next_in_bucket = *bucket;
    *bucket = h;
  }

  // Makes `h` the most recently used, whether it was in the order or not.
  void mark_used(T *h) {
    if (newest == h)
      return;
    unlink_use(h);
    h->older = newest;
    if (newest != 0)
      newest->newer = h;
    newest = h;
    if (oldest == 0)
      oldest = h;
  }

  // Takes `h` out of the set altogether.
  void remove(T *h) {
    unlink_use(h);
    for (T **at = bucket_of(h->key); *at != 0; at = &(*at)->next_in_bucket)
      if (*at == h) {
        *at = h->next_in_bucket;
        break;
      }
    h->next_in_bucket = 0;
  }

  void clear() {
    for (uint32_t i = 0; i < bucket_count; i++)
      buckets[i] = 0;
    newest = oldest = 0;
  }

private:
  void unlink_use(T *h) {
    if (h->newer != 0)
      h->newer->older = h->older;
    else if (newest == h)
      newest = h->older;
    if (h->older != 0)
      h->older->newer = h->newer;
    else if (oldest == h)
      oldest = h->newer;
    h->newer = h->older = 0;
  }
};

#endif
