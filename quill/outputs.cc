// The files a run writes: same-file claims, outputs written beside their
// names and put in place when complete, removal of unfinished files at a
// failing exit or on a signal, and checked closing of streams.
#include "quill/outputs.h"

#include "quill/quill.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The directory part of PATH, with its slash ("" for a name in the current
// directory).
std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The directory part of NAME (without its last slash, "/" for the root,
// empty for a name in the current directory), and the last component.
std::string directory_part(const char *name, const char **base) {
  const char *slash = strrchr(name, '/');
  *base = slash != nullptr ? slash + 1 : name;
  if (slash == nullptr) return std::string();
  return slash == name ? std::string("/") : std::string(name, static_cast<size_t>(slash - name));
}

// RESULT, of a call relative to the directory open on DIR, which is
// closed: errno stays that of the call.
int closing(int dir, int result) {
  int error = errno;
  close(dir);
  errno = error;
  return result;
}

// Whether the entry PATH lies in /proc, whose links the system resolves by
// the open file they stand for, not by their text.
bool in_proc(const std::string &path) {
  std::string dir = directory_of(path);
  struct statfs fs;
  return statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Where a name leads, its symbolic links followed as opening it would.
struct destination {
  std::string path;  // the last name reached: the file, or the entry that does not exist
  struct stat st;    // the file's, when it exists
  bool exists = false;
  bool through_descriptor = false;  // through a link in /proc
};

void follow(const char *name, destination *d) {
  d->path = name;
  for (int hops = 0;; ++hops) {
    if (lstat(d->path.c_str(), &d->st) != 0) return;
    if (!S_ISLNK(d->st.st_mode)) {
      d->exists = true;
      return;
    }
    if (in_proc(d->path)) {
      d->through_descriptor = true;
      d->exists = stat(d->path.c_str(), &d->st) == 0;
      return;
    }
    char text[4096];
    ssize_t length;
    // Past the hops the system follows, opening fails as well.
    if (hops == 40 || (length = readlink(d->path.c_str(), text, sizeof text)) <= 0 ||
        static_cast<size_t>(length) == sizeof text)
      return;
    d->path = text[0] == '/' ? std::string(text, static_cast<size_t>(length))
                             : directory_of(d->path).append(text, static_cast<size_t>(length));
  }
}

// What a name is for the claims: the file itself when it exists, else the
// directory that would hold it and the last component.
struct file_identity {
  dev_t dev = 0;
  ino_t ino = 0;
  mode_t type = 0;   // of an existing file
  std::string leaf;  // empty for an existing file
};

// Where NAME leads.  A symbolic link to a name that does not exist yet
// leads where its text, read from the link's directory, leads: writing
// through it creates that name.
bool identify(const char *name, file_identity *id) {
  destination d;
  follow(name, &d);
  struct stat st;
  if (d.exists)
    st = d.st;
  else {
    const char *base;
    std::string dir = directory_part(d.path.c_str(), &base);
    if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
    id->leaf = base;
  }
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->type = d.exists ? st.st_mode & S_IFMT : 0;
  return true;
}

bool same_identity(const file_identity &a, const file_identity &b) {
  return a.dev == b.dev && a.ino == b.ino && a.leaf == b.leaf;
}

// Files two outputs may both write: nothing is overwritten there.
bool shared_by_outputs(const file_identity &id) { return S_ISCHR(id.type) || S_ISFIFO(id.type); }

struct file_key_hash {
  size_t operator()(const std::pair<dev_t, ino_t> &key) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(key.first) * 0x9e3779b97f4a7c15ull ^ key.second);
  }
};
// The inputs, by file: the name each file was first noted by.
std::unordered_map<std::pair<dev_t, ino_t>, std::string, file_key_hash> inputs;
// The names already noted as inputs: a name noted again (a linker input
// checked before the outputs are claimed and again when it is opened) was
// compared with every output claimed since, so it is not looked at again.
std::unordered_set<std::string> noted_names;

// A claimed output: what its name was when claimed, and the file the run
// made under the name itself when it had to write there and no file was
// there before.
struct claimed_output {
  std::string name;
  file_identity id;
  file_identity made;
  bool has_made = false;
};

std::vector<claimed_output> claims;

// An output begun: the scratch file it is written to and the entry that
// file takes at the commit, or none when the name itself is written (DIRECT
// when this run created or truncated it, else it is written through).
struct begun_output {
  std::string scratch;
  std::string place;
  bool direct = false;
  bool committed = false;
  // A stream output over a file with other links takes the earlier file's
  // place by copying into it, so that every name of it holds the output.
  bool copy_into_earlier = false;
  struct stat earlier;
};

// The outputs begun, by name.  Entries never move, so that the names
// handed out stay valid.
std::unordered_map<std::string, begun_output> begun;

begun_output *begun_named(const char *name) {
  auto found = begun.find(name);
  return found != begun.end() ? &found->second : nullptr;
}

// What a registered name is, for its removal: a file the run wrote, a
// scratch directory, or the earlier file (a symbolic link among them) an
// output is to replace, which a failing run removes and a refusing run
// leaves.
enum class unkept_kind : unsigned char { written, dir, earlier };

// A file to remove unless kept.  The list is changed only while the
// signals are held, so a handler always walks a whole list.
struct unkept_file {
  unkept_file *next;            // older
  unkept_file *volatile *link;  // the pointer to this one: the head or the newer one's next
  // The registrations of the same name, of an earlier file or not as this
  // one is, that are still listed.
  unkept_file *older_named;
  unkept_file *newer_named;
  char *name;
  dev_t dev;
  ino_t ino;
  unkept_kind kind;
};

unkept_file *volatile unkept_head;

// The registrations listed under a name: the newest of them, and whether it
// is the name's newest registration (none made since was forgotten).
struct named_registrations {
  unkept_file *newest = nullptr;
  bool current = false;
};

// The registered files by name, for the opens and renames that reach them
// (outputs_open) and for removing or forgetting one without a walk of the
// list: the written files and directories, and apart the earlier files.
// Changed only while the signals are held; the handler does not use them.
std::unordered_map<std::string, named_registrations> registered_index, earlier_index;

std::unordered_map<std::string, named_registrations> &index_of(unkept_kind kind) {
  return kind == unkept_kind::earlier ? earlier_index : registered_index;
}

// The newest registration of NAME when it is still listed and of KIND.
const unkept_file *registered_named(const char *name, unkept_kind kind) {
  auto found = registered_index.find(name);
  return found != registered_index.end() && found->second.current && found->second.newest->kind == kind
             ? found->second.newest
             : nullptr;
}

const char *the_program_name = "";

int hold_depth;
sigset_t saved_mask;

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether ST is of the file DEV and INO.
bool is_file(const struct stat &st, dev_t dev, ino_t ino) { return st.st_dev == dev && st.st_ino == ino; }

// Opens BASE of the directory open on DIR (or AT_FDCWD) with FLAGS when it
// is the file DEV and INO: the descriptor, or -1 with errno (ENOENT when it
// is another file).
int open_if_file(int dir, const char *base, int flags, dev_t dev, ino_t ino, struct stat *opened = nullptr) {
  int fd = openat(dir, base, flags);
  struct stat st;
  if (fd < 0) return -1;
  if (fstat(fd, opened != nullptr ? opened : &st) == 0 && is_file(opened != nullptr ? *opened : st, dev, ino))
    return fd;
  close(fd);
  errno = ENOENT;
  return -1;
}

// Removes NAME when it is still the file DEV and INO of that kind: the
// entry is looked at and removed in the directory opened once, so that a
// directory on the way that another user replaced by a link meanwhile
// leads to no removal elsewhere.  Whether the name no longer leads to that
// file (a removal that failed leaves it).  Only calls that are safe in a
// signal handler.
bool remove_unkept(const char *name, dev_t dev, ino_t ino, unkept_kind kind) {
  const char *slash = strrchr(name, '/');
  const char *base = slash != nullptr ? slash + 1 : name;
  int dir = AT_FDCWD;
  if (slash != nullptr) {
    char path[4096];
    size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
    if (length >= sizeof path) return true;
    memcpy(path, name, length);
    path[length] = '\0';
    if ((dir = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC)) < 0) return true;
  }
  struct stat st;
  bool gone = true;
  if (fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) == 0 && is_file(st, dev, ino)) {
    if (kind == unkept_kind::dir)
      gone = unlinkat(dir, base, AT_REMOVEDIR) == 0;
    else if (S_ISREG(st.st_mode) || kind == unkept_kind::earlier)
      gone = unlinkat(dir, base, 0) == 0;
  }
  if (dir != AT_FDCWD) close(dir);
  return gone;
}

// Removes F when the name still leads to the file that was registered:
// whether it no longer does.
bool remove_if_registered(const unkept_file *f) { return remove_unkept(f->name, f->dev, f->ino, f->kind); }

void remove_listed() {
  for (unkept_file *f = unkept_head; f != nullptr; f = f->next) remove_if_registered(f);
}

void on_signal(int sig) {
  remove_listed();
  // The handler was reset on entry and the signal is not blocked in it.
  raise(sig);
  _exit(128 + sig);
}

// Set once a failure of standard output was handed to a caller to report.
bool stdout_failed;

void at_exit() {
  bool reported = stdout_failed;
  int error = outputs_flush_stdout();
  if (error == 0 && fclose(stdout) != 0) error = errno;
  if (error != 0 && !reported) fprintf(stderr, "%s: standard output: %s\n", the_program_name, strerror(error));
  remove_listed();
  if (error != 0) _exit(1);
}

void register_file(const char *name, const struct stat &st, unkept_kind kind) {
  // A file registered again under its name (made, then opened for
  // writing) is listed once.
  if (kind != unkept_kind::earlier) {
    const unkept_file *known = registered_named(name, kind);
    if (known != nullptr && is_file(st, known->dev, known->ino)) return;
  }
  // Without the memory to list it, the file goes at once, as the failing
  // exit that follows would have removed it.
  size_t length = strlen(name) + 1;
  unkept_file *f = static_cast<unkept_file *>(malloc(sizeof(unkept_file)));
  char *copy = f != nullptr ? static_cast<char *>(malloc(length)) : nullptr;
  if (copy == nullptr) {
    remove_unkept(name, st.st_dev, st.st_ino, kind);
    xmalloc_failed(f == nullptr ? sizeof(unkept_file) : length);
  }
  f->name = static_cast<char *>(memcpy(copy, name, length));
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->kind = kind;
  outputs_hold_signals();
  f->next = unkept_head;
  f->link = &unkept_head;
  if (f->next != nullptr) f->next->link = &f->next;
  unkept_head = f;
  named_registrations &named = index_of(kind)[f->name];
  f->older_named = named.newest;
  f->newer_named = nullptr;
  if (named.newest != nullptr) named.newest->newer_named = f;
  named.newest = f;
  named.current = true;
  outputs_release_signals();
}

void register_named(const char *name, unkept_kind kind) {
  // A file written through a symbolic link (/dev/stdout among them) was
  // there before the run: it is not the run's to remove.  One in a scratch
  // directory is looked at through the directory made, any other in one
  // look.
  const char *base;
  std::string parent = directory_part(name, &base);
  if (*base == '\0') return;
  int dir = AT_FDCWD;
  if (!parent.empty() && registered_named(parent.c_str(), unkept_kind::dir) != nullptr) {
    if ((dir = outputs_open_directory(name, &base)) < 0) return;
  } else
    base = name;
  struct stat st;
  if (fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode)) register_file(name, st, kind);
  if (dir != AT_FDCWD) close(dir);
}

// Takes F off the list and frees it, with the signals held.
void unlist(unkept_file *f) {
  *f->link = f->next;
  if (f->next != nullptr) f->next->link = f->link;
  auto &index = index_of(f->kind);
  if (f->older_named != nullptr) f->older_named->newer_named = f->newer_named;
  if (f->newer_named != nullptr)
    f->newer_named->older_named = f->older_named;
  else {
    auto named = index.find(f->name);
    if (f->older_named == nullptr)
      index.erase(named);
    else {
      named->second.newest = f->older_named;
      named->second.current = false;
    }
  }
  free(f->name);
  free(f);
}

// Unlinks the registered files F for which MATCHES(F) holds, walking the
// list once: the first only, or with EVERY all of them; whether there was
// one.
template <typename Match>
bool forget(Match matches, bool every = false) {
  bool found = false;
  for (unkept_file *f = unkept_head; f != nullptr;) {
    unkept_file *next = f->next;
    if (matches(f)) {
      unlist(f);
      found = true;
      if (!every) break;
    }
    f = next;
  }
  return found;
}

// Forgets the newest registration of NAME (of an earlier file with
// EARLIER); whether there was one.
bool forget_named(const char *name, bool earlier = false) {
  outputs_hold_signals();
  auto &index = earlier ? earlier_index : registered_index;
  auto named = index.find(name);
  bool found = named != index.end();
  if (found) unlist(named->second.newest);
  outputs_release_signals();
  return found;
}

// The name of the noted input that is the file ID, else null.
const char *input_with(const file_identity &id) {
  if (!id.leaf.empty()) return nullptr;
  auto found = inputs.find({id.dev, id.ino});
  return found != inputs.end() ? found->second.c_str() : nullptr;
}

// The claimed output that is ID, else null.
const claimed_output *claim_with(const file_identity &id) {
  for (const claimed_output &out : claims)
    if (same_identity(out.id, id) || (out.has_made && same_identity(out.made, id))) return &out;
  return nullptr;
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Opens NAME itself for writing, creating or truncating it, as when no
// scratch file can be made beside it: the descriptor, or -1 with errno.  A
// name that became a FIFO meanwhile fails rather than wait.
int open_direct(const char *name, bool existed) {
  file_identity leaf;
  bool was_leaf = !existed && identify(name, &leaf) && !leaf.leaf.empty();
  outputs_hold_signals();
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
  struct stat st;
  bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // Only the name itself, not a link through which the file was opened.
  if (regular && entry_is(AT_FDCWD, name, &st)) register_file(name, st, unkept_kind::written);
  outputs_release_signals();
  if (fd < 0) return -1;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // An input met later through another spelling of the name is this file.
  if (regular && was_leaf)
    for (claimed_output &out : claims)
      if (same_identity(out.id, leaf)) {
        out.made.dev = st.st_dev;
        out.made.ino = st.st_ino;
        out.has_made = true;
      }
  return fd;
}

// Whether the system's own lookup of NAME, a symbolic link, finds what
// following it found (D): 0, else the error number opening NAME meets (a
// lookup past the system's limit of links, a link fs.protected_symlinks
// forbids it to follow), or EAGAIN when the link changed between the two
// looks.
int followed_as_opening(const char *name, const destination &d) {
  struct stat seen;
  if (stat(name, &seen) != 0) return errno != ENOENT ? errno : d.exists ? EAGAIN : 0;
  return d.exists && same_file(&seen, &d.st) ? 0 : EAGAIN;
}

// Begins the output NAME: 0 or an error number; *FD is the descriptor of
// the file to write, or -1 when NAME is to be opened and written through.
int begin_output(const char *name, output_kind kind, int *fd) {
  *fd = -1;
  if (begun_output *b = begun_named(name)) {
    if (b->committed || (b->scratch.empty() && !b->direct)) return 0;
    *fd = outputs_open(b->scratch.empty() ? name : b->scratch.c_str(), O_WRONLY | O_TRUNC);
    return *fd < 0 ? errno : 0;
  }
  destination d;
  follow(name, &d);
  begun_output b;
  // A device, a FIFO, a directory (which opening refuses) or a descriptor
  // reopened through /proc is written through; so is a name that can only
  // be a directory.
  if (d.through_descriptor || (d.exists && !S_ISREG(d.st.st_mode)) || d.path.empty() || d.path.back() == '/') {
    begun.emplace(name, std::move(b));
    return 0;
  }
  // A stream output follows links only as far as opening its name would.
  if (kind == output_kind::stream && d.path != name)
    if (int error = followed_as_opening(name, d)) return error;
  b.place = kind == output_kind::object ? std::string(name) : d.path;
  if (kind == output_kind::stream && d.exists && faccessat(AT_FDCWD, b.place.c_str(), W_OK, AT_EACCESS) != 0 &&
      errno == EACCES)
    return EACCES;
  struct stat earlier;
  bool replaces = lstat(b.place.c_str(), &earlier) == 0;
  int made;
  outputs_hold_signals();
  char *scratch = outputs_scratch(b.place.c_str(), "st", &made);
  if (scratch != nullptr && replaces) register_file(b.place.c_str(), earlier, unkept_kind::earlier);
  outputs_release_signals();
  if (scratch != nullptr) {
    if (kind == output_kind::stream && d.exists && d.st.st_nlink > 1) {
      b.copy_into_earlier = true;
      b.earlier = d.st;
    }
    if (kind == output_kind::stream && d.exists)
      give_access(made, d.st.st_mode & 0777, &d.st, true);
    else
      fchmod(made, new_file_mode());
    b.scratch = scratch;
    free(scratch);
  } else {
    made = open_direct(name, d.exists);
    if (made < 0) return errno;
    b.direct = true;
  }
  *fd = made;
  begun.emplace(name, std::move(b));
  return 0;
}

}  // namespace

void outputs_init(const char *program_name) {
  the_program_name = program_name;
  for (int sig : cleanup_signals) {
    struct sigaction old;
    // A signal the caller chose to ignore stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &action, nullptr);
  }
  // A file that cannot grow fails its write like any other full file.
  signal(SIGXFSZ, SIG_IGN);
  atexit(at_exit);
}

const char *outputs_note_input(const char *name) {
  file_identity id;
  if (name == nullptr || noted_names.count(name) != 0) return nullptr;
  if (!identify(name, &id) || !id.leaf.empty()) return nullptr;
  if (const claimed_output *out = claim_with(id)) return out->name.c_str();
  noted_names.insert(name);
  // A file noted before keeps the name it was noted by.
  inputs.emplace(std::make_pair(id.dev, id.ino), name);
  return nullptr;
}

const char *outputs_input_named(const char *name) {
  file_identity id;
  return identify(name, &id) ? input_with(id) : nullptr;
}

const char *outputs_claim(const char *name, bool *output) {
  claimed_output entry;
  if (output != nullptr) *output = false;
  if (!identify(name, &entry.id)) return nullptr;
  if (const char *in = input_with(entry.id)) return in;
  if (!shared_by_outputs(entry.id))
    if (const claimed_output *out = claim_with(entry.id)) {
      if (output != nullptr) *output = true;
      return out->name.c_str();
    }
  entry.name = name;
  claims.push_back(std::move(entry));
  return nullptr;
}

bool outputs_same_file(const char *a, const char *b) {
  file_identity first, second;
  return strcmp(a, b) == 0 || (identify(a, &first) && identify(b, &second) && same_identity(first, second));
}

void outputs_reset_claims() {
  inputs.clear();
  noted_names.clear();
  claims.clear();
}

void outputs_created(const char *name, int fd) {
  struct stat st;
  // A begun output registered what it writes itself.
  if (begun_named(name) != nullptr) return;
  if (fd < 0)
    register_named(name, unkept_kind::written);
  else if (fstat(fd, &st) == 0)
    register_file(name, st, unkept_kind::written);
}

void outputs_created_dir(const char *name) { register_named(name, unkept_kind::dir); }

bool same_file(const struct stat *a, const struct stat *b) { return is_file(*a, b->st_dev, b->st_ino); }

bool entry_is(int dir, const char *base, const struct stat *expected) {
  struct stat now;
  return fstatat(dir, base, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(&now, expected);
}

namespace {

// Opens the registered file F by its name NAME with FLAGS, never through a
// link, and only while the name leads to it: the descriptor, or -1 with
// errno (ENOENT when the name leads elsewhere).  Nothing is created or
// cut before the file is known to be F.
int open_registered(const char *name, int flags, const unkept_file *f) {
  struct stat st;
  int fd = open_if_file(AT_FDCWD, name, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        f->dev, f->ino, &st);
  if (fd < 0) {
    // A link or a FIFO under the name is not the file either.
    if (errno == ELOOP || errno == ENXIO) errno = ENOENT;
    return -1;
  }
  // O_NONBLOCK leaves a regular file alone: only O_APPEND needs setting
  // there.
  if (((!S_ISREG(st.st_mode) || (flags & O_APPEND) != 0) && fcntl(fd, F_SETFL, flags & O_APPEND) != 0) ||
      ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0))
    return closing(fd, -1);
  return fd;
}

// Opens DIR, a registered scratch directory, only while its name leads to
// it: the descriptor (for calls relative to it), or -1 with errno (ENOENT
// when the name leads elsewhere).
int open_scratch_directory(const std::string &dir, const unkept_file *d) {
  int fd = open_if_file(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, d->dev, d->ino);
  if (fd < 0) errno = ENOENT;
  return fd;
}

}  // namespace

int outputs_open_directory(const char *name, const char **base) {
  std::string dir = directory_part(name, base);
  if (const unkept_file *d = registered_named(dir.c_str(), unkept_kind::dir)) return open_scratch_directory(dir, d);
  return open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

namespace {

// Six letters or digits of a unique name.
void unique_letters(char *out) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state;
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the system's random bytes, a sequence of the process's own.
    if (state == 0) state = static_cast<uint64_t>(time(nullptr)) << 20 ^ static_cast<uint64_t>(getpid());
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    for (size_t i = 0; i < sizeof bytes; i++) bytes[i] = static_cast<unsigned char>(state >> (8 * i + 16));
  }
  for (size_t i = 0; i < sizeof bytes; i++) out[i] = letters[bytes[i] % (sizeof letters - 1)];
}

// Makes a new file or (with DIRECTORY) directory beside BESIDE, of a unique
// name, PREFIX and six letters or digits, created exclusively in the
// directory opened once (a scratch directory only while its name leads to
// it) with access for its owner alone, and registers it.  The name, or null
// with errno set; *FD is the file's descriptor.
char *make_scratch(const char *beside, const char *prefix, bool directory, int *fd) {
  const char *base = strrchr(beside, '/');
  // The current directory is open already.
  int dir = base == nullptr ? AT_FDCWD : outputs_open_directory(beside, &base);
  if (base == nullptr) base = beside;
  if (dir < 0 && dir != AT_FDCWD) return nullptr;
  size_t dir_length = static_cast<size_t>(base - beside), prefix_length = strlen(prefix);
  char *name = static_cast<char *>(xmalloc(dir_length + prefix_length + 7));
  memcpy(name, beside, dir_length);
  memcpy(name + dir_length, prefix, prefix_length);
  name[dir_length + prefix_length + 6] = '\0';
  char *leaf = name + dir_length;
  int made = -1, error = EEXIST;
  outputs_hold_signals();
  for (int attempt = 0; made < 0 && error == EEXIST && attempt < 1000; attempt++) {
    unique_letters(leaf + prefix_length);
    made = directory ? mkdirat(dir, leaf, 0700)
                     : openat(dir, leaf, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    error = errno;
  }
  struct stat st;
  // A directory is known by what stands under its name once made: a
  // directory of this user's (another user's replacement, made meanwhile,
  // is not).
  if (made >= 0 &&
      (directory ? fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()
                 : fstat(made, &st) != 0)) {
    error = directory ? EEXIST : errno;
    if (!directory) close(made);
    made = -1;
  }
  if (made >= 0) register_file(name, st, directory ? unkept_kind::dir : unkept_kind::written);
  outputs_release_signals();
  if (dir != AT_FDCWD) close(dir);
  if (made < 0) {
    free(name);
    errno = error;
    return nullptr;
  }
  *fd = made;
  return name;
}

}  // namespace

char *outputs_scratch(const char *beside, const char *prefix, int *fd) {
  int made;
  char *name = make_scratch(beside, prefix, false, &made);
  if (name != nullptr && fd != nullptr)
    *fd = made;
  else if (name != nullptr)
    close(made);
  return name;
}

char *outputs_scratch_dir(const char *beside, const char *prefix) {
  int made;
  return make_scratch(beside, prefix, true, &made);
}

int outputs_open(const char *name, int flags) {
  if (const unkept_file *f = registered_named(name, unkept_kind::written)) return open_registered(name, flags, f);
  // A file in a scratch directory is reached only through the directory
  // made.
  const char *base;
  std::string dir = directory_part(name, &base);
  const unkept_file *d = dir.empty() ? nullptr : registered_named(dir.c_str(), unkept_kind::dir);
  if (d == nullptr) return open(name, flags | O_CLOEXEC, 0666);
  int dir_fd = open_scratch_directory(dir, d);
  if (dir_fd < 0) return -1;
  int fd = closing(dir_fd, openat(dir_fd, base, flags | O_NOFOLLOW | O_CLOEXEC, 0666));
  // A file the run writes in its scratch directory is its own to remove:
  // registered from the descriptor, it is not looked up again.
  struct stat st;
  if (fd >= 0 && (flags & O_CREAT) != 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    register_file(name, st, unkept_kind::written);
  return fd;
}

int outputs_stat(const char *name, struct stat *st) {
  const char *base;
  int dir = outputs_open_directory(name, &base);
  return dir < 0 ? -1 : closing(dir, fstatat(dir, base, st, 0));
}

int outputs_rename_scratch(const char *scratch, int dir, const char *base, const struct stat *expected) {
  int result = 0;
  outputs_hold_signals();
  const unkept_file *f = registered_named(scratch, unkept_kind::written);
  struct stat st;
  if (f != nullptr && (lstat(scratch, &st) != 0 || !is_file(st, f->dev, f->ino)))
    result = outputs_scratch_changed;
  else if (expected != nullptr && !entry_is(dir, base, expected))
    result = outputs_target_changed;
  else if (renameat(AT_FDCWD, scratch, dir, base) != 0)
    result = errno;
  else
    forget_named(scratch);
  outputs_release_signals();
  return result;
}

void outputs_remove(const char *name) {
  auto named = registered_index.find(name);
  if (named == registered_index.end() || !named->second.current) {
    const char *base;
    int dir = outputs_open_directory(name, &base);
    if (dir >= 0) {
      unlinkat(dir, base, 0);
      close(dir);
    }
    return;
  }
  // A file whose removal failed stays registered: the exit tries again.
  outputs_hold_signals();
  for (unkept_file *f = named->second.newest; f != nullptr;) {
    unkept_file *older = f->older_named;
    if (remove_if_registered(f)) unlist(f);
    f = older;
  }
  outputs_release_signals();
}

int outputs_begin(const char *name, output_kind kind) {
  int fd;
  int error = begin_output(name, kind, &fd);
  if (fd >= 0) close(fd);
  return error;
}

const char *outputs_written_at(const char *name) {
  begun_output *b = begun_named(name);
  return b == nullptr || b->scratch.empty() || b->committed ? name : b->scratch.c_str();
}

int reserve_room(int fd, off_t size) {
  struct stat status;
  if (fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode) || size <= status.st_size) return 0;
  return posix_fallocate(fd, status.st_size, size - status.st_size);
}

int copy_over(int in, int out, bool lock) {
  struct stat new_status, old_status;
  if (fstat(in, &new_status) != 0 || fstat(out, &old_status) != 0) return errno;
  bool regular = S_ISREG(old_status.st_mode);
  // A file system without advisory locks is copied over without one.
  if (lock && regular)
    while (flock(out, LOCK_EX) != 0 && errno == EINTR) {
    }
  int result = regular ? reserve_room(out, new_status.st_size) : 0;
  if (result == 0 && (lseek(in, 0, SEEK_SET) < 0 || (regular && lseek(out, 0, SEEK_SET) < 0))) result = errno;

  // The catchable signals wait while the bytes go over a regular file,
  // which is then whole; a device or a FIFO may block, and is not waited
  // for.
  if (regular) outputs_hold_signals();
  char buffer[8192];
  while (result == 0) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR) result = errno;
      continue;
    }
    ssize_t done = 0;
    while (done < got) {
      ssize_t put = write(out, buffer + done, (size_t)(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        result = put < 0 ? errno : ENOSPC;
        break;
      }
      done += put;
    }
  }
  if (result == 0 && regular && ftruncate(out, new_status.st_size) != 0) result = errno;
  if (regular) outputs_release_signals();
  if (lock && regular) flock(out, LOCK_UN);
  return result;
}

void give_access(int fd, mode_t mode, const struct stat *owner, bool narrow) {
  bool owned = owner == nullptr || fchown(fd, owner->st_uid, owner->st_gid) == 0;
  mode_t bits = mode & (owned ? 07777 : 0777);
  if (!owned && narrow) {
    (void)!fchown(fd, static_cast<uid_t>(-1), owner->st_gid);
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_gid != owner->st_gid) bits &= ~static_cast<mode_t>(070);
  }
  fchmod(fd, bits);
}

int copy_into(int in, int dir, const char *base, bool follow, const struct stat *expected, bool lock, int *kept) {
  // A FIFO is opened as a plain open would, waiting for its reader;
  // anything else without waiting, should a FIFO have been put there.
  int out = open_if_file(
      dir, base, O_WRONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW) | (S_ISFIFO(expected->st_mode) ? 0 : O_NONBLOCK),
      expected->st_dev, expected->st_ino);
  int result = 0;
  if (out < 0 || fcntl(out, F_SETFL, 0) != 0)
    // A link, nothing or another file where the file was: it has been
    // changed.
    result = errno == ELOOP || errno == ENOENT ? outputs_target_changed : errno;
  else {
    result = copy_over(in, out, lock);
    if (kept != nullptr) {
      *kept = out;
      return result;
    }
  }
  if (out >= 0 && close(out) != 0 && result == 0) result = errno;
  return result;
}

namespace {

// Copies the scratch file of B into the earlier file it replaces, when the
// name still leads to that file: 0, or the error number.  A name that leads
// elsewhere by now takes the scratch file by renaming (copy_into_earlier is
// then cleared).
int copy_into_earlier(begun_output &b) {
  int in = outputs_open(b.scratch.c_str(), O_RDONLY);
  if (in < 0) return errno;
  int error = copy_into(in, AT_FDCWD, b.place.c_str(), false, &b.earlier, true);
  close(in);
  if (error == outputs_target_changed) {
    b.copy_into_earlier = false;
    return 0;
  }
  if (error == 0) {
    outputs_hold_signals();
    outputs_remove(b.scratch.c_str());
    forget_named(b.place.c_str(), true);
    b.committed = true;
    outputs_release_signals();
  }
  return error;
}

}  // namespace

int outputs_commit(const char *name) {
  begun_output *b = begun_named(name);
  if (b == nullptr || b->committed) return 0;
  int error = 0;
  if (!b->scratch.empty() && b->copy_into_earlier) error = copy_into_earlier(*b);
  outputs_hold_signals();
  if (error == 0 && !b->committed) {
    if (!b->scratch.empty()) {
      error = outputs_rename_scratch(b->scratch.c_str(), AT_FDCWD, b->place.c_str(), nullptr);
      // The scratch file is not the one written any more.
      if (error == outputs_scratch_changed) error = ENOENT;
      if (error == 0) forget_named(b->place.c_str(), true);
    } else if (b->direct)
      forget_named(name, false);
    b->committed = error == 0;
  }
  outputs_release_signals();
  return error;
}

void outputs_abandon() {
  outputs_hold_signals();
  forget([](const unkept_file *f) { return f->kind == unkept_kind::earlier; }, true);
  remove_listed();
  forget([](const unkept_file *) { return true; }, true);
  outputs_release_signals();
}

void outputs_discard(const char *name) {
  begun_output *b = begun_named(name);
  if (b == nullptr || b->committed) return;
  if (!b->scratch.empty())
    outputs_remove(b->scratch.c_str());
  else if (b->direct)
    outputs_remove(name);
}

FILE *outputs_fopen(const char *name) {
  int fd;
  int error = begin_output(name, output_kind::stream, &fd);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  // Written through: the open may wait for a reader of a FIFO, and a
  // signal ends the run there.
  if (fd < 0) return fopen(name, "w");
  FILE *stream = fdopen(fd, "w");
  if (stream == nullptr) {
    error = errno;
    close(fd);
    errno = error;
  }
  return stream;
}

int outputs_fclose(FILE *stream, const char *name) {
  int error = outputs_close_stream(stream);
  return error != 0 ? error : outputs_commit(name);
}

void outputs_keep(const char *name) {
  // By the name registered (the file kept is nearly always the newest),
  // else by the file the name leads to now.
  if (forget_named(name)) return;
  struct stat st;
  if (stat(name, &st) != 0) return;
  outputs_hold_signals();
  forget([&st](const unkept_file *f) { return f->dev == st.st_dev && f->ino == st.st_ino; });
  outputs_release_signals();
}

void outputs_remove_unkept() {
  outputs_hold_signals();
  remove_listed();
  outputs_release_signals();
}

void outputs_hold_signals() {
  if (hold_depth++ == 0) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &saved_mask);
  }
}

void outputs_release_signals() {
  if (hold_depth > 0 && --hold_depth == 0) sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

int outputs_close_stream(FILE *stream) {
  int error = 0;
  if (fflush(stream) != 0)
    error = errno;
  else if (ferror(stream))
    // The failing write's error number is gone with its buffer.
    error = EIO;
  if (fclose(stream) != 0 && error == 0) error = errno;
  return error;
}

int outputs_flush_stdout() {
  int error = 0;
  if (fflush(stdout) != 0)
    error = errno;
  else if (ferror(stdout))
    error = EIO;
  if (error != 0) stdout_failed = true;
  return error;
}

void outputs_stdout_failed() { stdout_failed = true; }
