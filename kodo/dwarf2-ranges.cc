/* Address ranges of DWARF 2/3 units and functions: adding a range to a
   list (it joins the first node it touches), range lists of .debug_ranges,
   and the index through which a lookup finds the units holding an
   address without walking every unit.  */

#include <algorithm>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "kodo/dwarf2-int.h"

namespace {

/* A list longer than this gets its nodes indexed by their two ends, so
   that adding a range does not walk the whole list.  */
constexpr size_t ARANGE_INDEX_MIN = 32;

/* Order keys of the nodes of one list, as the list orders them: the first
   node, then the nodes made later, newest first.  */
constexpr uint64_t FIRST_KEY = 0;
constexpr uint64_t LISTED_KEY = (uint64_t)1 << 62;

struct arange_aux {
  std::map<std::pair<kodo_vma, uint64_t>, dwarf2_arange *> by_high, by_low;
  std::unordered_map<const dwarf2_arange *, uint64_t> key;
  uint64_t made = 0;

  void insert(dwarf2_arange *n, uint64_t k) {
    key[n] = k;
    by_high[{n->high, k}] = n;
    by_low[{n->low, k}] = n;
  }
  void erase(dwarf2_arange *n) {
    uint64_t k = key[n];
    by_high.erase({n->high, k});
    by_low.erase({n->low, k});
  }
  /* The earliest node with the given end, as (key, node).  */
  static std::pair<uint64_t, dwarf2_arange *> first_with(
      const std::map<std::pair<kodo_vma, uint64_t>, dwarf2_arange *> &m, kodo_vma value) {
    auto it = m.lower_bound({value, 0});
    if (it == m.end() || it->first.first != value) return {UINT64_MAX, nullptr};
    return {it->first.second, it->second};
  }
};

/* One unit range in the unit index.  */
struct unit_range {
  kodo_vma low;
  kodo_vma high;
  dwarf2_comp_unit *unit;
  uint32_t version;
};

/* A sorted run of unit ranges with an implicit balanced tree over it:
   max_high[m] is the largest high address of the subtree rooted at m.  */
struct range_level {
  std::vector<unit_range> r;
  std::vector<kodo_vma> max_high;
};

}  // namespace

/* The heap side of a stash: what does not fit the file's pool.  */
struct dwarf2_heap {
  std::unordered_map<const dwarf2_arange *, arange_aux> aux;
  std::vector<range_level> levels;
  std::vector<dwarf2_comp_unit *> found;
};

dwarf2_heap *dwarf2_new_heap(void) { return new (std::nothrow) dwarf2_heap; }

void dwarf2_delete_heap(dwarf2_heap *heap) { delete heap; }

static dwarf2_arange *new_arange(kodo_file *file, dwarf2_arange *first, kodo_vma low, kodo_vma high) {
  auto *n = (dwarf2_arange *)kodo_alloc(file, sizeof(dwarf2_arange));
  if (n == nullptr) return nullptr;
  n->low = low;
  n->high = high;
  n->next = first->next;
  first->next = n;
  return n;
}

/* Adds [LOW, HIGH) to the list whose first node is FIRST.  An empty list
   (high 0 in the first node) takes it in its first node; otherwise the
   first node, in list order, whose high is LOW gets HIGH, or else whose
   low is HIGH gets LOW; otherwise a new node goes right after the first.  */
bool dwarf2_arange_add(dwarf2_stash *stash, kodo_file *file, dwarf2_arange *first, kodo_vma low, kodo_vma high) {
  arange_aux *aux = nullptr;
  if (stash->heap != nullptr && !stash->heap->aux.empty()) {
    auto it = stash->heap->aux.find(first);
    if (it != stash->heap->aux.end()) aux = &it->second;
  }

  if (first->high == 0) {
    if (aux) aux->erase(first);
    first->low = low;
    first->high = high;
    if (aux) aux->insert(first, FIRST_KEY);
    return true;
  }

  if (aux != nullptr) {
    auto h = arange_aux::first_with(aux->by_high, low);
    auto l = arange_aux::first_with(aux->by_low, high);
    dwarf2_arange *n = h.first <= l.first ? h.second : l.second;
    if (n != nullptr) {
      aux->erase(n);
      if (n->high == low)
        n->high = high;
      else
        n->low = low;
      aux->insert(n, aux->key[n]);
      return true;
    }
    n = new_arange(file, first, low, high);
    if (n == nullptr) return false;
    aux->insert(n, LISTED_KEY - ++aux->made);
    return true;
  }

  size_t length = 0;
  for (dwarf2_arange *a = first; a != nullptr; a = a->next, length++) {
    if (a->high == low) {
      a->high = high;
      return true;
    }
    if (a->low == high) {
      a->low = low;
      return true;
    }
  }
  if (new_arange(file, first, low, high) == nullptr) return false;
  if (length + 1 >= ARANGE_INDEX_MIN && stash->heap != nullptr) {
    arange_aux &a = stash->heap->aux[first];
    uint64_t k = LISTED_KEY;
    a.insert(first, FIRST_KEY);
    for (dwarf2_arange *n = first->next; n != nullptr; n = n->next) a.insert(n, k++);
  }
  return true;
}

bool dwarf2_read_rangelist(dwarf2_comp_unit *unit, dwarf2_arange *arange, uint64_t offset) {
  dwarf2_stash *stash = unit->stash;
  if (!dwarf2_read_section(unit->file, ".debug_ranges", ".zdebug_ranges", stash->syms, offset,
                           &stash->dwarf_ranges_buffer, &stash->dwarf_ranges_size))
    return false;
  if (offset >= stash->dwarf_ranges_size) return true;
  kodo_cursor c{stash->dwarf_ranges_buffer + offset, stash->dwarf_ranges_buffer + stash->dwarf_ranges_size, false};
  kodo_vma mask = unit->addr_size >= 8 ? ~(kodo_vma)0 : ((kodo_vma)1 << (unit->addr_size * 8)) - 1;
  kodo_vma base = unit->base_address;
  for (;;) {
    kodo_vma low = dwarf2_read_address(unit, c);
    kodo_vma high = dwarf2_read_address(unit, c);
    if (!c.ok() || (low == 0 && high == 0)) break;
    if ((low & mask) == mask && (high & mask) != mask)
      base = high;
    else if (!dwarf2_arange_add(stash, unit->file, arange, base + low, base + high))
      return false;
  }
  return true;
}

bool dwarf2_arange_contains(const dwarf2_arange *a, kodo_vma addr) {
  for (; a != nullptr; a = a->next)
    if (addr >= a->low && addr < a->high) return true;
  return false;
}

/* ------------------------------------------------------------ unit index

   The index holds every range of every unit, tagged with the unit's
   version at the time; a unit whose ranges change gets a new version and
   its ranges again, and the old entries are dropped when their run is
   merged.  Runs are merged as in a binary counter, so each range is sorted
   a logarithmic number of times.  */

static kodo_vma build_max_high(range_level &lv, size_t lo, size_t hi) {
  if (lo >= hi) return 0;
  size_t mid = lo + (hi - lo) / 2;
  kodo_vma m = std::max({lv.r[mid].high, build_max_high(lv, lo, mid), build_max_high(lv, mid + 1, hi)});
  lv.max_high[mid] = m;
  return m;
}

static void seal_level(range_level &lv) {
  std::sort(lv.r.begin(), lv.r.end(), [](const unit_range &x, const unit_range &y) { return x.low < y.low; });
  lv.max_high.assign(lv.r.size(), 0);
  build_max_high(lv, 0, lv.r.size());
}

static bool current(const unit_range &e) { return e.version == e.unit->index_version; }

void dwarf2_unit_ranges_changed(dwarf2_comp_unit *unit) {
  dwarf2_heap *heap = unit->stash->heap;
  if (heap == nullptr) return;
  unit->index_version++;
  range_level lv;
  for (dwarf2_arange *a = &unit->arange; a != nullptr; a = a->next)
    if (a->low < a->high) lv.r.push_back({a->low, a->high, unit, unit->index_version});
  if (lv.r.empty()) return;
  seal_level(lv);
  heap->levels.push_back(std::move(lv));
  auto &levels = heap->levels;
  while (levels.size() >= 2 && levels[levels.size() - 2].r.size() <= 2 * levels.back().r.size()) {
    range_level merged;
    for (size_t k = levels.size() - 2; k < levels.size(); k++)
      for (const unit_range &e : levels[k].r)
        if (current(e)) merged.r.push_back(e);
    levels.pop_back();
    levels.pop_back();
    if (!merged.r.empty()) {
      seal_level(merged);
      levels.push_back(std::move(merged));
    }
  }
}

static void stab(const range_level &lv, size_t lo, size_t hi, kodo_vma addr, std::vector<dwarf2_comp_unit *> &found) {
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (lv.max_high[mid] <= addr) return;
    stab(lv, lo, mid, addr, found);
    const unit_range &e = lv.r[mid];
    if (e.low > addr) return;
    if (addr < e.high && current(e) && !e.unit->error) found.push_back(e.unit);
    lo = mid + 1;
  }
}

const std::vector<dwarf2_comp_unit *> &dwarf2_units_holding(dwarf2_stash *stash, kodo_vma addr) {
  static const std::vector<dwarf2_comp_unit *> none;
  dwarf2_heap *heap = stash->heap;
  if (heap == nullptr) return none;
  heap->found.clear();
  for (const range_level &lv : heap->levels) stab(lv, 0, lv.r.size(), addr, heap->found);
  if (heap->found.size() < 2) return heap->found;
  /* Newest first, each unit once.  */
  std::sort(heap->found.begin(), heap->found.end(),
            [](const dwarf2_comp_unit *x, const dwarf2_comp_unit *y) { return x->seq > y->seq; });
  heap->found.erase(std::unique(heap->found.begin(), heap->found.end()), heap->found.end());
  return heap->found;
}
