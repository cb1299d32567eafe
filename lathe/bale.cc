// The archiver: one group of command letters with modifiers and operands, or
// a librarian script.  The archive is read whole into a chain of member
// files, the chain is edited, and the library writes the chain as a new
// archive under a temporary name that then replaces the old archive.  Built
// with BALE_IS_BALEMAP set, the same program is the indexer.
#include "lathe/bale.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lathe/lathecomm.h"
#include "quill/filenames.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/replace.h"
#include "quill/xatexit.h"

#ifndef BALE_IS_BALEMAP
#define BALE_IS_BALEMAP 0
#endif

int silent_create = 0;
int verbose = 0;
int preserve_dates = 0;
int newer_only = 0;
int write_armap = 0;
int deterministic = 0;
const char *posname = nullptr;
bale_position postype = pos_default;
int interactive = 0;
int operation_alters_arch = 0;
int is_balemap = BALE_IS_BALEMAP;
int counted_name_mode = 0;
int counted_name_counter = 0;
int bale_truncate = 0;
int full_pathname = 0;
int make_thin_archive = 0;
int mri_mode = 0;
const char *output_filename = nullptr;
FILE *output_file = nullptr;
kodo_file *output_kodo = nullptr;
int bale_failed = 0;

namespace {

const char *const usage_lines[] = {
    N_("       %s -M [<mri-script]\n"),
    N_(" commands:\n"),
    N_("  d            - delete file(s) from the archive\n"),
    N_("  m[ab]        - move file(s) in the archive\n"),
    N_("  p            - print file(s) found in the archive\n"),
    N_("  q[f]         - quick append file(s) to the archive\n"),
    N_("  r[ab][f][u]  - replace existing or insert new file(s) into the archive\n"),
    N_("  t            - display contents of archive\n"),
    N_("  x[o]         - extract file(s) from the archive\n"),
    N_(" command specific modifiers:\n"),
    N_("  [a]          - put file(s) after [member-name]\n"),
    N_("  [b]          - put file(s) before [member-name] (same as [i])\n"),
    N_("  [D]          - use zero for timestamps and uids/gids\n"),
    N_("  [N]          - use instance [count] of name\n"),
    N_("  [f]          - truncate inserted file names\n"),
    N_("  [P]          - use full path names when matching\n"),
    N_("  [o]          - preserve original dates\n"),
    N_("  [u]          - only replace files that are newer than current archive contents\n"),
    N_(" generic modifiers:\n"),
    N_("  [c]          - do not warn if the library had to be created\n"),
    N_("  [s]          - create an archive index (cf. balemap)\n"),
    N_("  [S]          - do not build a symbol table\n"),
    N_("  [T]          - make a thin archive\n"),
    N_("  [v]          - be verbose\n"),
    N_("  [V]          - display the version number\n"),
    N_("  @<file>      - read options from <file>\n"),
};

// The operation chosen by the letters.
bale_operation operation = bale_op_none;

// Whether open_inarch opens the archive to replace it, and then the
// archive it holds for that.
bool replacing_archive = false;
// The archive this run created empty, held from its making.
replaced_file created_archive_hold;
replaced_file replaced_archive;

// An archive this run created empty, until it has been filled: a failed
// run does not leave it behind.
const char *created_archive = nullptr;

// Closes what is being written and removes the file that must not survive
// a failed run.
void remove_output(void) {
  if (output_filename == nullptr) {
    // Nothing is being written: an archive this run created stays.
    if (created_archive != nullptr) outputs_keep(created_archive);
    return;
  }
  if (output_kodo != nullptr) kodo_cache_close(output_kodo);
  if (output_file != nullptr) fclose(output_file);
  outputs_remove(output_filename);
  if (created_archive != nullptr && created_archive != output_filename) outputs_remove(created_archive);
}

// The name under which a command-line name is compared with member names.
std::string normalize(const char *name, kodo_file *archive) {
  if (full_pathname) return name;
  std::string base = lbasename(name);
  if (bale_truncate && archive != nullptr) {
    size_t max = archive->target->archive_max_namelen;
    if (base.size() > max) base.resize(max);
  }
  return base;
}

// The archive whose members map_over_members is visiting, for messages: a
// member of a thin archive is a file of its own, without a containing one.
kodo_file *visited_archive = nullptr;

[[noreturn]] void not_valid_archive(kodo_file *member) {
  const kodo_file *archive = member->containing_archive != nullptr ? member->containing_archive
                             : visited_archive != nullptr          ? visited_archive
                                                                   : member;
  fatal(_("%s is not a valid archive"), archive->filename);
}

[[noreturn]] void stat_error(kodo_file *member) { fatal(_("internal stat error on %s"), member->filename); }

void print_descr(kodo_file *member) { print_arelt_descr(stdout, member, verbose != 0); }

void print_contents(kodo_file *member) {
  struct stat status;
  if (member->target->stat_arch_elt(member, &status) != 0) stat_error(member);
  if (verbose) printf("\n<%s>\n\n", member->filename);
  kodo_seek(member, 0, SEEK_SET);

  char buffer[8192];
  kodo_size_type size = (kodo_size_type)status.st_size;
  while (size > 0) {
    kodo_size_type want = size < sizeof buffer ? size : sizeof buffer;
    if (kodo_bread(buffer, want, member) != want) not_valid_archive(member);
    if (fwrite(buffer, 1, want, stdout) != want) {
      int error = errno;
      outputs_stdout_failed();
      fatal("stdout: %s", xstrerror(error));
    }
    size -= want;
  }
}

// Whether a member's name names a file in the current directory: no
// directory part, not empty, not "." or "..".  Anything else could write
// outside it.
bool safe_member_name(const char *name) {
  return name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Where an extracted member goes.  A name that does not exist is created
// for the member alone.  An earlier file keeps its bytes until the member
// is whole: the member is written to a scratch file beside it, which then
// either is renamed over the entry examined (a plain file of its own, or a
// symbolic link, which is replaced and never followed) or is copied into
// the file opened when the entry was examined (a file with other links, or
// one its owner may not write).  A device or a FIFO takes the bytes
// directly, as does an earlier file beside which no scratch file can be
// made.  At the end the name must still be the entry examined.
struct extraction {
  const char *name;
  struct stat old;  // the name as examined, not followed
  bool existed = false;
  int fd = -1;              // where the member's bytes are written
  int place = -1;           // the earlier file, opened when examined
  char *scratch = nullptr;  // the file FD is open on, when not the name
  bool regular = true;      // FD is open on a regular file
};

// Creates NAME for this run alone, never through a link, as a file the
// run made: it is reopened only while its name leads to it.  The
// descriptor, or -1 with errno set.
int create_new(const char *name) {
  outputs_hold_signals();
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  int error = errno;
  if (fd >= 0) outputs_created(name, fd);
  outputs_release_signals();
  errno = error;
  return fd;
}

// The result of a step that found the name changed since it was examined.
const int name_changed = -1;

// Opens where the member goes: 0, the error number, or name_changed.
int open_extraction(extraction *x) {
  if (!x->existed) {
    x->fd = create_new(x->name);
    if (x->fd >= 0) return 0;
    if (errno != EEXIST) return errno;
    // Made meanwhile: it is an earlier file.
    if (lstat(x->name, &x->old) != 0) return name_changed;
    x->existed = true;
  }
  if (S_ISDIR(x->old.st_mode)) return EISDIR;
  bool link = S_ISLNK(x->old.st_mode);
  struct stat opened;
  if (!link) {
    // Opened as a plain open would (a file the user may not write is
    // refused, a FIFO waits for its reader), but never through a link.
    x->place = open_then_wait(x->name, O_WRONLY | O_NOFOLLOW | (S_ISFIFO(x->old.st_mode) ? 0 : O_NONBLOCK), &opened);
    if (x->place < 0) return errno == ELOOP || errno == ENOENT ? name_changed : errno;
    if (!same_file(&opened, &x->old)) return name_changed;
    if (!S_ISREG(opened.st_mode)) {
      x->fd = x->place;
      x->regular = false;
      return 0;
    }
  }
  x->scratch = make_tempname(x->name, &x->fd);
  if (x->scratch != nullptr) {
    if (!link && renamed_over(&x->old)) {
      close(x->place);
      x->place = -1;
    }
    return 0;
  }
  // No scratch file can be made beside the name (a directory the user may
  // not write): the member goes into the earlier file itself, which is
  // here the one a link leads to, as for a plain open; nothing is created
  // where a link points.
  if (link) {
    x->place = open_then_wait(x->name, O_WRONLY | O_NONBLOCK, &opened);
    if (x->place < 0) return errno;
    x->regular = S_ISREG(opened.st_mode);
  }
  x->fd = x->place;
  return 0;
}

// Closes what an extraction opened; a file it created goes, and an
// earlier file stays as it now is.
void abandon_extraction(extraction *x) {
  if (x->fd >= 0 && x->fd != x->place) close(x->fd);
  if (x->place >= 0) close(x->place);
  x->fd = x->place = -1;
  const char *made = !x->existed ? x->name : x->scratch;
  if (made != nullptr) outputs_remove(made);
  free(x->scratch);
  x->scratch = nullptr;
}

// Gives the file open on FD, where the member ends, the member's mode and,
// with o, its date; OWNER: the owner it keeps.  A device or a FIFO keeps
// its own mode and dates.
void stamp_extracted(int fd, const extraction *x, const struct stat *member, const struct stat *owner) {
  if (!x->regular) return;
  give_access(fd, member->st_mode, owner, false);
  if (preserve_dates) {
    // Both times become the member's date, which is all a member keeps.
    struct stat dates = *member;
    dates.st_atime = member->st_mtime;
    set_times(fd, x->name, &dates);
  }
}

// Puts the member written in place: 0, the error number, or name_changed.
int finish_extraction(extraction *x, const struct stat *member) {
  int fd = x->fd, error = 0;
  x->fd = -1;
  if (!x->existed) {
    // A new file under the member's name.
    stamp_extracted(fd, x, member, nullptr);
    if (close(fd) != 0) return errno;
    outputs_keep(x->name);
    return 0;
  }
  if (fd == x->place) {
    // Written into the earlier file itself.
    x->place = -1;
    if (x->regular && ftruncate(fd, (off_t)member->st_size) != 0) error = errno;
    if (error == 0) stamp_extracted(fd, x, member, nullptr);
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
  }
  if (x->place >= 0) {
    // Copied into the earlier file, which keeps its links and owner, from
    // the scratch file as it was written.
    error = entry_is(AT_FDCWD, x->name, &x->old) ? copy_over(fd, x->place, true) : name_changed;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0) stamp_extracted(x->place, x, member, nullptr);
    if (close(x->place) != 0 && error == 0) error = errno;
    x->place = -1;
    return error;
  }
  // Renamed over the entry: an earlier file's owner stays, a link's does
  // not.
  stamp_extracted(fd, x, member, S_ISREG(x->old.st_mode) ? &x->old : nullptr);
  if (close(fd) != 0) return errno;
  outputs_hold_signals();
  error = outputs_rename_scratch(x->scratch, AT_FDCWD, x->name, &x->old);
  if (error == outputs_scratch_changed || error == outputs_target_changed)
    error = name_changed;
  else if (error == 0) {
    free(x->scratch);
    x->scratch = nullptr;
  }
  outputs_release_signals();
  return error;
}

// A member that could not be put in place: reported, and the run goes on
// with the other members and ends with status 1.  A file the extraction
// created goes; the file of its name is as it was, unless the member was
// being written into it.
void extraction_failed(extraction *x, int error) {
  abandon_extraction(x);
  output_filename = nullptr;
  if (error == name_changed)
    non_fatal(_("%s: not extracted: it was changed while the member was written"), x->name);
  else
    non_fatal("%s: %s", x->name, xstrerror(error));
  bale_failed = 1;
}

// Writes SIZE bytes of BUFFER to FD: 0, or the error number.
int write_all(int fd, const char *buffer, size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, buffer, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : ENOSPC;
    buffer += put;
    size -= (size_t)put;
  }
  return 0;
}

// The function applied to the selected members of an archive.
typedef void (*member_function)(kodo_file *);

// The members of ARCHIVE under the names that operands are compared with.
std::unordered_map<std::string, std::vector<kodo_file *>> index_members(kodo_file *archive) {
  std::unordered_map<std::string, std::vector<kodo_file *>> index;
  for (kodo_file *m = archive->next_member; m != nullptr; m = m->next_member) {
    if (m->filename == nullptr) {
      struct stat status;
      m->target->stat_arch_elt(m, &status);
      continue;
    }
    std::string key = archive->is_thin_archive ? normalize(m->filename, archive) : std::string(m->filename);
    index[key].push_back(m);
  }
  return index;
}

void map_over_members(kodo_file *archive, member_function function, char **names, int count) {
  visited_archive = archive;
  if (count == 0) {
    for (kodo_file *m = archive->next_member; m != nullptr;) {
      kodo_file *next = m->next_member;
      if (m->filename == nullptr) {
        struct stat status;
        m->target->stat_arch_elt(m, &status);
      }
      function(m);
      m = next;
    }
    return;
  }

  auto index = index_members(archive);
  for (int i = 0; i < count; i++) {
    bool found = false;
    auto it = index.find(normalize(names[i], archive));
    if (it != index.end()) {
      int match = 0;
      for (kodo_file *m : it->second) {
        match++;
        if (counted_name_mode && match != counted_name_counter) continue;
        found = true;
        function(m);
      }
    }
    if (!found) fprintf(stderr, _("no entry %s in archive\n"), names[i]);
  }
}

// --- Editing the member chain -------------------------------------------

// The member whose next_member field LINK is, or none for the chain head.
kodo_file *link_owner(kodo_file **link, kodo_file *archive) {
  if (link == &archive->next_member) return nullptr;
  return (kodo_file *)((char *)link - offsetof(kodo_file, next_member));
}

// The members of an archive as a list that a member moves in at once, each
// with a label that grows along the list, so that the first member of a
// name is found in the table of the name's members ordered by label.  A
// member put where no label is left between its neighbours has the labels
// of the smallest aligned range around it spread anew that is sparse
// enough, the denser the smaller the range: the relabelling costs a
// logarithmic time per move on the whole.
struct member_list {
  struct node {
    kodo_file *member;
    uint32_t prev, next;
    uint64_t label;
  };
  // The labels lie in [LOW, HIGH); the two ends of the list stand outside.
  static constexpr uint64_t LOW = uint64_t{1} << 62, HIGH = uint64_t{1} << 63;
  static constexpr uint32_t HEAD = 0, TAIL = 1;
  std::vector<node> nodes;

  struct by_label {
    const member_list *list;
    bool operator()(uint32_t a, uint32_t b) const { return list->nodes[a].label < list->nodes[b].label; }
  };
  std::unordered_map<std::string, std::set<uint32_t, by_label>> by_name;
  std::unordered_map<kodo_file *, uint32_t> node_of;

  explicit member_list(kodo_file *archive) {
    nodes.push_back({nullptr, HEAD, TAIL, LOW - 1});
    nodes.push_back({nullptr, HEAD, TAIL, HIGH});
    size_t count = 0;
    for (kodo_file *m = archive->next_member; m != nullptr; m = m->next_member) count++;
    uint64_t step = (HIGH - LOW) / (count + 1);
    for (kodo_file *m = archive->next_member; m != nullptr; m = m->next_member) {
      uint32_t n = static_cast<uint32_t>(nodes.size());
      nodes.push_back({m, nodes[TAIL].prev, TAIL, LOW + step * (n - 1)});
      node_of[m] = n;
      link_in(n);
      named(n);
    }
  }

  // A node for M, a member new to the list, put after PREV.
  uint32_t add_after(kodo_file *m, uint32_t prev) {
    uint32_t n = static_cast<uint32_t>(nodes.size());
    nodes.push_back({m, HEAD, TAIL, 0});
    node_of[m] = n;
    put_after(n, prev);
    return n;
  }

  void link_in(uint32_t n) {
    nodes[nodes[n].prev].next = n;
    nodes[nodes[n].next].prev = n;
  }

  void named(uint32_t n) {
    const char *name = nodes[n].member->filename;
    if (name == nullptr) return;
    auto it = by_name.find(name);
    if (it == by_name.end()) it = by_name.emplace(name, std::set<uint32_t, by_label>(by_label{this})).first;
    it->second.insert(n);
  }

  // The first member named NAME, else none (0).
  uint32_t first(const char *name) const {
    auto it = by_name.find(name);
    return it == by_name.end() || it->second.empty() ? 0 : *it->second.begin();
  }

  // Leaves N out of the tables by name (it stays in the list).
  void unname(uint32_t n) {
    if (const char *name = nodes[n].member->filename) by_name[name].erase(n);
  }

  void take_out(uint32_t n) {
    unname(n);
    nodes[nodes[n].prev].next = nodes[n].next;
    nodes[nodes[n].next].prev = nodes[n].prev;
  }

  // Puts N between PREV and the member after it.
  void put_after(uint32_t n, uint32_t prev) {
    nodes[n].prev = prev;
    nodes[n].next = nodes[prev].next;
    link_in(n);
    uint64_t low = nodes[prev].label, high = nodes[nodes[n].next].label;
    if (high - low >= 2)
      nodes[n].label = low + (high - low) / 2;
    else
      relabel(n);
    named(n);
  }

  // Spreads the labels of the range around N, which has none yet.
  void relabel(uint32_t n) {
    uint32_t first = n, last = n;
    uint64_t count = 1;
    uint64_t anchor = nodes[n].prev == HEAD ? LOW : nodes[nodes[n].prev].label;
    double limit = 1;
    for (int bits = 1; bits < 62; bits++) {
      limit *= 1.5;
      uint64_t size = uint64_t{1} << bits;
      uint64_t low = anchor & ~(size - 1), high = low + size;
      for (uint32_t p = nodes[first].prev; p != HEAD && nodes[p].label >= low; p = nodes[p].prev, count++) first = p;
      for (uint32_t q = nodes[last].next; q != TAIL && nodes[q].label < high; q = nodes[q].next, count++) last = q;
      if (static_cast<double>(count) <= limit && (high - low) / count >= 2) {
        spread(first, count, low, (high - low) / count);
        return;
      }
    }
    spread(nodes[HEAD].next, size(), LOW, (HIGH - LOW) / size());
  }

  void spread(uint32_t from, uint64_t count, uint64_t low, uint64_t step) {
    for (uint64_t i = 0; i < count; i++, from = nodes[from].next) nodes[from].label = low + step * i + step / 2;
  }

  uint64_t size() const { return nodes.size() - 2; }

  // Makes the archive's chain the list.
  void write_chain(kodo_file *archive) const {
    kodo_file **link = &archive->next_member;
    for (uint32_t n = nodes[HEAD].next; n != TAIL; n = nodes[n].next) {
      *link = nodes[n].member;
      link = &nodes[n].member->next_member;
    }
    *link = nullptr;
  }
};

// The chain of an archive being edited by replace and quick append.  Members
// taken out are only marked and leave the chain at the end, so the chain
// grows only while it is edited: a link found once stays a link into it,
// the end can be found again from the last end, and the list of members
// mirrors the chain, so that every member named alike is found in order.
struct chain_editor {
  kodo_file *archive;
  kodo_file **tail;
  kodo_file *before_target = nullptr;
  kodo_file **before_link = nullptr;
  std::unordered_set<kodo_file *> removed;
  member_list list;

  explicit chain_editor(kodo_file *arch) : archive(arch), tail(&arch->next_member), list(arch) {}

  // Notes the members a hook put in at LINK, before BEFORE (which was at
  // the link).
  void inserted(kodo_file **link, kodo_file *before) {
    kodo_file *owner = link_owner(link, archive);
    uint32_t prev = owner != nullptr ? list.node_of.at(owner) : member_list::HEAD;
    for (kodo_file *m = *link; m != before; m = m->next_member) prev = list.add_after(m, prev);
  }

  void remove(kodo_file *m) {
    removed.insert(m);
    list.unname(list.node_of.at(m));
  }

  kodo_file **end_link() {
    while (*tail != nullptr) tail = &(*tail)->next_member;
    return tail;
  }

  // The link at which a file goes: the requested position, else the
  // default one.
  kodo_file **position(bale_position default_pos, const char *default_name) {
    bale_position pos = default_pos;
    const char *name = default_name;
    if (postype != pos_default) {
      pos = postype;
      name = posname;
    }
    if (pos == pos_before || pos == pos_after) {
      if (uint32_t n = list.first(name)) {
        kodo_file *target = list.nodes[n].member;
        if (pos == pos_after) return &target->next_member;
        // The link that points to it: files put before it go in at
        // that link, so the walk goes on from where it ended last.
        if (target != before_target) {
          before_target = target;
          before_link = &archive->next_member;
        }
        while (*before_link != target) before_link = &(*before_link)->next_member;
        kodo_file **link = before_link;
        return link;
      }
    }
    return end_link();
  }

  // Takes the marked members out of the chain.
  void finish() {
    kodo_file **link = &archive->next_member;
    while (*link != nullptr) {
      if (removed.count(*link) != 0)
        *link = (*link)->next_member;
      else
        link = &(*link)->next_member;
    }
  }
};

void replace_members(kodo_file *archive, char **files, int count, bool quick) {
  if (count == 0) {
    output_filename = nullptr;
    return;
  }
  for (int i = 0; i < count; i++)
    if (is_index_name(files[i]))
      fatal(_("%s: not added: a member of this name would be taken for an archive index"), files[i]);
  chain_editor chain(archive);

  // The members read from the archive by the name files are compared with,
  // in chain order; a member replaced leaves its queue.
  std::unordered_map<std::string, std::vector<kodo_file *>> originals;
  std::unordered_map<std::string, size_t> next_original;
  if (!quick)
    for (kodo_file *m = archive->next_member; m != nullptr; m = m->next_member)
      if (m->member_data != nullptr && m->filename != nullptr) originals[normalize(m->filename, archive)].push_back(m);

  bool changed = false;
  for (int i = 0; i < count; i++) {
    const char *file = files[i];
    kodo_file *member = nullptr;
    if (!quick) {
      std::string key = normalize(file, archive);
      auto it = originals.find(key);
      if (it != originals.end()) {
        size_t &cursor = next_original[key];
        if (cursor < it->second.size()) member = it->second[cursor];
      }
    }
    if (member != nullptr) {
      if (newer_only) {
        struct stat fstatus, astatus;
        if (stat(file, &fstatus) != 0) {
          if (errno == ENOENT) continue;
          kodo_set_error(kodo_error_system_call);
          kodo_fatal(file);
        }
        if (member->target->stat_arch_elt(member, &astatus) != 0) stat_error(member);
        if (fstatus.st_mtime <= astatus.st_mtime) continue;
      }
      kodo_file **link = chain.position(pos_after, member->filename);
      kodo_file *before = *link;
      if (bale_emul_replace(link, file, verbose != 0)) {
        chain.inserted(link, before);
        chain.remove(member);
        next_original[normalize(file, archive)]++;
        changed = true;
      }
      continue;
    }
    kodo_file **link = chain.position(pos_end, nullptr);
    kodo_file *before = *link;
    if (bale_emul_append(link, file, verbose != 0, make_thin_archive != 0)) {
      chain.inserted(link, before);
      changed = true;
    }
  }

  if (changed) {
    chain.finish();
    write_archive(archive);
  } else
    output_filename = nullptr;
}

void delete_members(kodo_file *archive, char **files, int count) {
  if (count == 0) {
    output_filename = nullptr;
    return;
  }
  // Members by stored name, in chain order.
  std::unordered_map<std::string, std::vector<kodo_file *>> by_name;
  for (kodo_file *m = archive->next_member; m != nullptr; m = m->next_member)
    if (m->filename != nullptr) by_name[m->filename].push_back(m);
  std::unordered_set<kodo_file *> removed;

  bool something_removed = false;
  for (int i = 0; i < count; i++) {
    if (strcmp(files[i], "__.SYMDEF") == 0) {
      archive->has_armap = 0;
      write_armap = -1;
      continue;
    }
    bool found = false;
    auto it = by_name.find(normalize(files[i], archive));
    if (it != by_name.end()) {
      int match = 0;
      for (kodo_file *m : it->second) {
        if (removed.count(m) != 0) continue;
        match++;
        if (counted_name_mode && match != counted_name_counter) continue;
        removed.insert(m);
        if (verbose) printf("d - %s\n", files[i]);
        found = true;
        something_removed = true;
        break;
      }
    }
    if (!found && verbose) printf(_("No member named `%s'\n"), files[i]);
  }

  if (!something_removed) {
    output_filename = nullptr;
    return;
  }
  kodo_file **link = &archive->next_member;
  while (*link != nullptr) {
    if (removed.count(*link) != 0)
      *link = (*link)->next_member;
    else
      link = &(*link)->next_member;
  }
  write_archive(archive);
}

void move_members(kodo_file *archive, char **files, int count) {
  if (count == 0) {
    output_filename = nullptr;
    return;
  }
  member_list list(archive);
  for (int i = 0; i < count; i++) {
    std::string key = normalize(files[i], archive);
    uint32_t member = list.first(key.c_str());
    if (member == 0) fatal(_("no entry %s in archive %s!"), files[i], archive->filename);
    list.take_out(member);
    // The requested position, else the end.
    uint32_t at = postype == pos_before || postype == pos_after ? list.first(posname) : 0;
    if (at == 0)
      list.put_after(member, list.nodes[member_list::TAIL].prev);
    else
      list.put_after(member, postype == pos_before ? list.nodes[at].prev : at);
    if (verbose) printf("m - %s\n", files[i]);
  }
  list.write_chain(archive);
  write_archive(archive);
}

// "-t" of the indexer: checks that the archive has an index whose date the
// format would update.
int balemap_touch(const char *name) {
  if (get_file_size(name) < 1) return 1;
  int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    kodo_set_error(kodo_error_system_call);
    kodo_fatal(name);
  }
  kodo_file *arch = kodo_fdopenr(name, nullptr, fd);
  if (arch == nullptr) kodo_fatal(name);
  char **matching;
  if (!kodo_check_format_matches(arch, kodo_archive, &matching)) {
    kodo_nonfatal(name);
    if (kodo_get_error() == kodo_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      free(matching);
    }
    xexit(1);
  }
  if (!arch->has_armap) fatal(_("%s: no archive map to update"), name);
  arch->target->update_armap_timestamp(arch);
  // Nothing was changed: the archive is closed without being written again
  // (writing a read archive would replace it by one without members).
  if (!kodo_close_all_done(arch)) kodo_fatal(name);
  return 0;
}

[[noreturn]] void balemap_main(int argc, char **argv) {
  if (argc < 2) usage(0);
  const char *first = argv[1];
  if (strcmp(first, "-h") == 0 || strcmp(first, "-H") == 0) usage(0);
  if (strcmp(first, "-V") == 0 || strcmp(first, "-v") == 0 || strncmp(first, "--v", 3) == 0) print_version("balemap");
  bool touch = strcmp(first, "-t") == 0;
  int status = 0;
  for (int i = touch ? 2 : 1; i < argc; i++) status |= touch ? balemap_touch(argv[i]) : balemap_only(argv[i]);
  xexit(status);
}

// Reads one letter group; returns false for an unknown letter.
void read_letters(const char *letters, bool *show_version) {
  for (const char *p = letters; *p != '\0'; p++) {
    bale_operation op = bale_op_none;
    switch (*p) {
      case 'd':
        op = bale_op_delete;
        operation_alters_arch = 1;
        break;
      case 'm':
        op = bale_op_move;
        operation_alters_arch = 1;
        break;
      case 'p': op = bale_op_print; break;
      case 'q':
        op = bale_op_quick_append;
        operation_alters_arch = 1;
        break;
      case 'r':
        op = bale_op_replace;
        operation_alters_arch = 1;
        break;
      case 't': op = bale_op_table; break;
      case 'x': op = bale_op_extract; break;
      case 'a': postype = pos_after; break;
      case 'b':
      case 'i': postype = pos_before; break;
      case 'c': silent_create = 1; break;
      case 'D': deterministic = 1; break;
      case 'f': bale_truncate = 1; break;
      case 'l': break;
      case 'M': mri_mode = 1; break;
      case 'N': counted_name_mode = 1; break;
      case 'o': preserve_dates = 1; break;
      case 'P': full_pathname = 1; break;
      case 's': write_armap = 1; break;
      case 'S': write_armap = -1; break;
      case 'T': make_thin_archive = 1; break;
      case 'u': newer_only = 1; break;
      case 'v': verbose = 1; break;
      case 'V': *show_version = true; break;
      default: non_fatal(_("illegal option -- %c"), *p); usage(0);
    }
    if (op != bale_op_none) {
      if (operation != bale_op_none && operation != op) fatal(_("two different operation options specified"));
      operation = op;
    }
  }
}

}  // namespace

[[noreturn]] void usage(int help) {
  FILE *s = help ? stdout : stderr;
  if (!is_balemap) {
    fprintf(
        s,
        _("Usage: %s [emulation options] [-]{dmpqrstx}[abcfilNoPsSuvV] [member-name] [count] archive-file file...\n"),
        program_name);
    fprintf(s, _(usage_lines[0]), program_name);
    for (size_t i = 1; i < sizeof usage_lines / sizeof usage_lines[0]; i++) fputs(_(usage_lines[i]), s);
    bale_emul_usage(s);
  } else {
    fprintf(s, _("Usage: %s [options] archive\n"), program_name);
    fprintf(s, _(" Generate an index to speed access to archives\n"));
    fprintf(s, _(" The options are:\n\
  @<file>                      Read options from <file>\n"));
    fprintf(s, _("\
  -t                           Update the archive's symbol map timestamp\n\
  -h --help                    Print this help message\n\
  -v --version                 Print version information\n"));
  }
  list_supported_targets(program_name, s);
  if (help) fprintf(s, _("Report bugs to %s\n"), LATHE_BUG_ADDRESS);
  xexit(help ? 0 : 1);
}

kodo_file *open_inarch(const char *archive_name, const char *file) {
  kodo_set_error(kodo_error_no_error);
  const char *target = nullptr;

  struct stat status;
  if (stat(archive_name, &status) != 0) {
    if (errno != ENOENT) {
      kodo_set_error(kodo_error_system_call);
      kodo_fatal(archive_name);
    }
    if (!operation_alters_arch) {
      fprintf(stderr, "%s: ", program_name);
      perror(archive_name);
      if (!interactive) xexit(9);
      return nullptr;
    }
    if (file != nullptr) {
      kodo_file *probe = kodo_openr(file, nullptr);
      if (probe != nullptr) {
        if (kodo_check_format(probe, kodo_object)) target = probe->target->name;
        kodo_close(probe);
      }
    }
    // The empty archive is made whole under a scratch name, held, and only
    // then given the name, never over anything put there meanwhile (a link
    // among them), which is read as an archive that exists: another run
    // that reads or updates the name finds a whole archive and waits until
    // this one lets it go.
    int fd = -1;
    char *scratch = make_tempname(archive_name, &fd);
    int error = errno;
    bool made = false;
    // Held through a descriptor open for reading only, as an archive
    // opened to be replaced is: the library reads it through a copy.
    int held = scratch != nullptr ? outputs_open(scratch, O_RDONLY | O_NOCTTY) : -1;
    if (held < 0 && scratch != nullptr) {
      error = errno;
      outputs_remove(scratch);
      free(scratch);
      scratch = nullptr;
    }
    if (scratch != nullptr) {
      replaced_hold(held, &created_archive_hold);
      mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
      close(fd);
      kodo_file *empty = kodo_openw(scratch, target);
      if (empty == nullptr || !kodo_set_format(empty, kodo_archive) || !kodo_close(empty)) {
        outputs_remove(scratch);
        kodo_fatal(archive_name);
      }
      outputs_hold_signals();
      made = linkat(AT_FDCWD, scratch, AT_FDCWD, archive_name, 0) == 0;
      // A file system without hard links takes the name by a rename that
      // replaces nothing.
      if (!made && (errno == EPERM || errno == EOPNOTSUPP))
        made = renameat2(AT_FDCWD, scratch, AT_FDCWD, archive_name, RENAME_NOREPLACE) == 0;
      error = errno;
      if (made) outputs_created(archive_name, held);
      outputs_remove(scratch);
      outputs_release_signals();
      free(scratch);
      if (!made) replaced_close(&created_archive_hold);
    }
    if (!made && error != EEXIST) {
      errno = error;
      kodo_set_error(kodo_error_system_call);
      kodo_fatal(archive_name);
    }
    if (made) {
      if (!silent_create) non_fatal(_("creating %s"), archive_name);
      output_filename = archive_name;
      created_archive = archive_name;
    }
  }

  // No member is extracted over the archive being read.
  outputs_note_input(archive_name);
  // An archive to be replaced is held from the read to its replacement,
  // and read through the descriptor that holds it.
  if (replacing_archive && created_archive_hold.descriptor >= 0) {
    replaced_archive = created_archive_hold;
    created_archive_hold.descriptor = -1;
    fstat(replaced_archive.descriptor, &replaced_archive.status);
  } else if (created_archive_hold.descriptor >= 0)
    replaced_close(&created_archive_hold);
  if (replacing_archive && replaced_archive.descriptor < 0 && !replaced_open(archive_name, &replaced_archive)) {
    kodo_set_error(kodo_error_system_call);
    kodo_fatal(archive_name);
  }
  kodo_file *arch = replaced_read(&replaced_archive, archive_name, target);
  if (arch == nullptr) kodo_fatal(archive_name);
  char **matching;
  if (!kodo_check_format_matches(arch, kodo_archive, &matching)) {
    kodo_nonfatal(archive_name);
    if (kodo_get_error() == kodo_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      free(matching);
    }
    xexit(1);
  }

  kodo_file **last = &arch->next_member;
  kodo_set_error(kodo_error_no_error);
  for (kodo_file *member = kodo_openr_next_archived_file(arch, nullptr); member != nullptr;
       member = kodo_openr_next_archived_file(arch, member)) {
    *last = member;
    last = &member->next_member;
  }
  *last = nullptr;
  if (kodo_get_error() != kodo_error_no_more_archived_files) kodo_fatal(archive_name);
  return arch;
}

void extract_file(kodo_file *member) {
  struct stat status;
  if (member->target->stat_arch_elt(member, &status) != 0) stat_error(member);
  const char *name = member->filename;
  if (!safe_member_name(name)) {
    non_fatal(_("%s: refusing to extract a member whose name is not a plain file name"), name);
    bale_failed = 1;
    return;
  }
  extraction x;
  x.name = name;
  x.existed = lstat(name, &x.old) == 0;
  // Only a file that exists can be one this run reads.
  if (x.existed)
    if (const char *input = outputs_input_named(name)) {
      non_fatal(_("%s: refusing to write over `%s', which this run reads"), name, input);
      bale_failed = 1;
      return;
    }
  if (verbose) printf("x - %s\n", name);
  kodo_seek(member, 0, SEEK_SET);

  // The file is opened after the first read: a member that cannot be
  // read leaves nothing behind.
  static char buffer[8192];
  kodo_size_type size = (kodo_size_type)status.st_size;
  kodo_size_type want = size < sizeof buffer ? size : sizeof buffer;
  if (want > 0 && kodo_bread(buffer, want, member) != want) not_valid_archive(member);
  int error = open_extraction(&x);
  if (error != 0) {
    extraction_failed(&x, error);
    return;
  }
  // A file of the user's that takes the member directly is not removed
  // by a failed run, only the file made for the member.
  output_filename = !x.existed ? name : x.scratch;
  if (x.fd == x.place) error = reserve_room(x.fd, (off_t)size);
  while (error == 0) {
    error = write_all(x.fd, buffer, want);
    size -= want;
    if (error != 0 || size == 0) break;
    want = size < sizeof buffer ? size : sizeof buffer;
    if (kodo_bread(buffer, want, member) != want) not_valid_archive(member);
  }
  if (error == 0) error = finish_extraction(&x, &status);
  if (error != 0) {
    extraction_failed(&x, error);
    return;
  }
  output_filename = nullptr;
  // What was copied over the earlier file goes.
  if (x.scratch != nullptr) {
    outputs_remove(x.scratch);
    free(x.scratch);
  }
}

bool is_index_name(const char *file) { return strcmp(lbasename(file), "__.SYMDEF") == 0; }

void check_member_names(kodo_file *archive, kodo_file *first) {
  for (kodo_file *m = first; m != nullptr; m = m->next_member)
    if (!kodo_archive_name_reads_back(archive, m))
      fatal(_("%s: not added: an archive's name table cannot hold a name with a newline or a backslash"), m->filename);
}

void close_added_files(kodo_file *chain) {
  // The files opened to be added; members of an archive go with their
  // archive.  Past the open-file cache's limit nothing else reaches them.
  while (chain != nullptr) {
    kodo_file *next = chain->next_member;
    if (chain->containing_archive == nullptr) kodo_close(chain);
    chain = next;
  }
}

void write_archive(kodo_file *iarch) {
  // A thin archive written in place of an ordinary one would name, for
  // the members kept only inside the old archive, the file it replaces.
  if (make_thin_archive && !iarch->is_thin_archive)
    for (kodo_file *m = iarch->next_member; m != nullptr; m = m->next_member)
      if (m->containing_archive == iarch)
        fatal(_("%s: cannot make an ordinary archive thin: its members "
                "are kept only inside it"),
              iarch->filename);

  const char *old_name = xstrdup(iarch->filename);
  char *new_name = make_tempname(old_name);
  if (new_name == nullptr) {
    kodo_set_error(kodo_error_system_call);
    kodo_fatal(_("could not create temporary file whilst writing archive"));
  }

  output_filename = new_name;
  kodo_file *obfd = kodo_openw(new_name, iarch->target->name);
  if (obfd == nullptr) kodo_fatal(old_name);
  output_kodo = obfd;
  kodo_set_format(obfd, kodo_archive);

  obfd->has_armap = write_armap >= 0;
  if (bale_truncate) obfd->flags |= TRADITIONAL_FORMAT;
  if (deterministic) obfd->flags |= DETERMINISTIC;
  if (make_thin_archive || iarch->is_thin_archive) obfd->is_thin_archive = 1;
  // An AIX archive has no thin form: the writer would hold the members.
  if (obfd->is_thin_archive && obfd->target->family == kodo_family_xcoff)
    fatal(_("%s: cannot make a thin archive of XCOFF members: an AIX archive has no thin form"), old_name);
  check_member_names(obfd, iarch->next_member);

  if (!kodo_set_archive_head(obfd, iarch->next_member)) kodo_fatal(old_name);
  // The exit hook must not touch the output once closing has begun: a
  // failed close may already have released it.
  kodo_file *added = iarch->next_member;
  output_kodo = nullptr;
  if (!kodo_close(obfd)) kodo_fatal(old_name);

  output_filename = nullptr;
  close_added_files(added);
  kodo_close(iarch);
  int renamed = smart_rename(new_name, old_name, 0, &replaced_archive);
  // The archive this run created is replaced: its registration goes
  // before the lock, as another run may put a file of the same number
  // under the name once the lock is let go, which the exit would remove.
  if (renamed == 0 && created_archive != nullptr) {
    outputs_keep(created_archive);
    created_archive = nullptr;
  }
  replaced_close(&replaced_archive);
  free(new_name);
  free((char *)old_name);
  if (renamed != 0) xexit(1);
}

int balemap_only(const char *archive_name) {
  if (get_file_size(archive_name) < 1) return 1;
  write_armap = 1;
  replacing_archive = true;
  kodo_file *arch = open_inarch(archive_name, nullptr);
  if (arch == nullptr) xexit(1);
  write_archive(arch);
  return 0;
}

int main(int argc, char **argv) {
  lathe_start(&argc, &argv);

  if (is_balemap < 0) {
    const char *base = lbasename(program_name);
    size_t len = strlen(base);
    is_balemap = len >= strlen("balemap") && filename_cmp(base + len - strlen("balemap"), "balemap") == 0;
  }

  if (argc > 1 && argv[1][0] == '-') {
    if (strcmp(argv[1], "--help") == 0) usage(1);
    if (strcmp(argv[1], "--version") == 0) print_version(is_balemap ? "balemap" : "bale");
  }

  xatexit(remove_output);

  while (argc > 1 && bale_emul_parse_arg(argv[1])) {
    argv++;
    argc--;
  }

  if (is_balemap) balemap_main(argc, argv);

  if (argc == 2 && strcmp(argv[1], "-M") == 0) {
    mri_emul();
    xexit(bale_failed ? 1 : 0);
  }
  if (argc < 2) usage(0);

  if (strcmp(argv[1], "--plugin") == 0) {
    fprintf(stderr, _("sorry - this program has been built without plugin support\n"));
    xexit(1);
  }

  bool show_version = false;
  int arg_index = 1;
  const char *letters = argv[1];
  bool dashed = letters[0] == '-';
  read_letters(dashed ? letters + 1 : letters, &show_version);
  while (dashed && arg_index + 1 < argc && argv[arg_index + 1][0] == '-') {
    arg_index++;
    read_letters(argv[arg_index] + 1, &show_version);
  }
  arg_index++;

  if (show_version) print_version("bale");
  if (arg_index >= argc) usage(0);
  if (mri_mode) {
    mri_emul();
    xexit(bale_failed ? 1 : 0);
  }

  if (operation == bale_op_quick_append && write_armap != 0) operation = bale_op_replace;
  if ((operation == bale_op_none || operation == bale_op_table) && write_armap == 1)
    xexit(balemap_only(argv[arg_index]));
  if (operation == bale_op_none) fatal(_("no operation specified"));
  if (newer_only && operation != bale_op_replace) fatal(_("`u' is only meaningful with the `r' option."));
  if (newer_only && deterministic) fatal(_("`u' is not meaningful with the `D' option."));
  if (postype != pos_default) {
    if (arg_index >= argc) usage(0);
    posname = argv[arg_index++];
  }
  if (counted_name_mode) {
    if (operation != bale_op_extract && operation != bale_op_delete)
      fatal(_("`N' is only meaningful with the `x' and `d' options."));
    if (arg_index >= argc) usage(0);
    counted_name_counter = atoi(argv[arg_index++]);
    if (counted_name_counter <= 0) fatal(_("Value for `N' must be positive."));
  }
  if (arg_index >= argc) usage(0);
  const char *archive_name = argv[arg_index++];
  char **files = arg_index < argc ? argv + arg_index : nullptr;
  int file_count = argc - arg_index;

  // A file to add to an archive that does not exist yet would be the
  // archive as it is being made.
  struct stat archive_status;
  if ((operation == bale_op_replace || operation == bale_op_quick_append) && stat(archive_name, &archive_status) != 0)
    for (int i = 0; i < file_count; i++)
      if (outputs_same_file(files[i], archive_name)) fatal(_("%s: not added: it is the archive being made"), files[i]);

  replacing_archive = operation_alters_arch != 0;
  kodo_file *arch = open_inarch(archive_name, files != nullptr ? files[0] : nullptr);
  if (operation == bale_op_extract && arch->is_thin_archive) fatal(_("`x' cannot be used on thin archives."));

  switch (operation) {
    case bale_op_table: map_over_members(arch, print_descr, files, file_count); break;
    case bale_op_print: map_over_members(arch, print_contents, files, file_count); break;
    case bale_op_extract: map_over_members(arch, extract_file, files, file_count); break;
    case bale_op_delete: delete_members(arch, files, file_count); break;
    case bale_op_move: move_members(arch, files, file_count); break;
    case bale_op_replace:
    case bale_op_quick_append: replace_members(arch, files, file_count, operation == bale_op_quick_append); break;
    default: fatal(_("internal error -- this option not implemented"));
  }
  xexit(bale_failed ? 1 : 0);
}
