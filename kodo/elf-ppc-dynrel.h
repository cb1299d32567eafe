// Lists of dynamic-relocation counts per input section, kept by the
// PowerPC back ends on their link entries: records {next, sec, count,
// pc_count} of either class.
#ifndef KODO_ELF_PPC_DYNREL_H
#define KODO_ELF_PPC_DYNREL_H

// Merges the records of an indirect symbol into those of its direct one:
// records for one section add up, the others go in front; the indirect
// list becomes empty.
template <typename T>
void merge_dyn_relocs(T **dir, T **ind) {
  if (!*ind) return;
  T **pp = ind;
  while (*pp) {
    T *p = *pp;
    T *q;
    for (q = *dir; q; q = q->next)
      if (q->sec == p->sec) break;
    if (q) {
      q->pc_count += p->pc_count;
      q->count += p->count;
      *pp = p->next;
    } else {
      pp = &p->next;
    }
  }
  *pp = *dir;
  *dir = *ind;
  *ind = nullptr;
}

// A symbol that binds locally needs no pc-relative dynamic relocations:
// their counts go, and records left empty with them.
template <typename T>
void drop_pc_relative(T **head) {
  for (T **pp = head; *pp;) {
    T *p = *pp;
    p->count -= p->pc_count;
    p->pc_count = 0;
    if (p->count == 0)
      *pp = p->next;
    else
      pp = &p->next;
  }
}

#endif
