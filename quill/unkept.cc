// The files of a run that are removed unless kept: the scratch files and
// directories, the files an output writes and the earlier files it is to
// replace; how the run reaches them while their names still lead to them;
// the signal handlers and the exit hook that remove them.
#include "quill/unkept.h"

#include "quill/outputs.h"
#include "quill/quill.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

std::string directory_part(const char *name, const char **base) {
  const char *slash = strrchr(name, '/');
  *base = slash != nullptr ? slash + 1 : name;
  if (slash == nullptr) return std::string();
  return slash == name ? std::string("/") : std::string(name, static_cast<size_t>(slash - name));
}

int closing(int dir, int result) {
  int error = errno;
  close(dir);
  errno = error;
  return result;
}

bool is_file(const struct stat &st, dev_t dev, ino_t ino) { return st.st_dev == dev && st.st_ino == ino; }

int open_if_file(int dir, const char *base, int flags, dev_t dev, ino_t ino, struct stat *opened) {
  int fd = openat(dir, base, flags);
  struct stat st;
  if (fd < 0) return -1;
  if (opened == nullptr) opened = &st;
  if (fstat(fd, opened) == 0 && is_file(*opened, dev, ino)) return fd;
  close(fd);
  errno = ENOENT;
  return -1;
}

namespace {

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
  // The directory the file was made in, held open from its making (a
  // scratch file or directory), else -1: the file is removed there even
  // once the directory is renamed; BASE is its entry there.
  int dir;
  const char *base;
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

// Every signal whose default action ends the run and that can be caught,
// but SIGXFSZ (ignored: a file that cannot grow fails its write) and the
// signals of a fault in the program itself.
const int cleanup_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT, SIGUSR1,   SIGUSR2,
                               SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT, SIGIO};

// Adds the signals handled to SET: those above and the real-time ones.
void add_cleanup_signals(sigset_t *set) {
  for (int sig : cleanup_signals) sigaddset(set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaddset(set, sig);
}

// The directories held for the scratch files made in them, one descriptor
// for each directory and the number of files that use it.
struct held_directory {
  int fd;
  size_t users;
};
std::unordered_map<std::pair<dev_t, ino_t>, held_directory, file_key_hash> held_directories;
std::unordered_map<int, std::pair<dev_t, ino_t>> held_by_fd;

// A descriptor of the directory open on DIR, held for one more file: -1
// when it cannot be had (the file is then removed by its name).
int hold_directory(int dir) {
  struct stat st;
  if (fstat(dir, &st) != 0) return -1;
  auto key = std::make_pair(st.st_dev, st.st_ino);
  auto found = held_directories.find(key);
  if (found != held_directories.end()) {
    found->second.users++;
    return found->second.fd;
  }
  int fd = fcntl(dir, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return -1;
  held_directories.emplace(key, held_directory{fd, 1});
  held_by_fd.emplace(fd, key);
  return fd;
}

// One file less uses the held directory FD.
void release_directory(int fd) {
  auto by_fd = held_by_fd.find(fd);
  if (by_fd == held_by_fd.end()) return;
  auto found = held_directories.find(by_fd->second);
  if (--found->second.users > 0) return;
  close(fd);
  held_directories.erase(found);
  held_by_fd.erase(by_fd);
}

// Removes NAME when it is still the file DEV and INO of that kind: the
// entry is looked at and removed in the directory opened once, so that a
// directory on the way that another user replaced by a link meanwhile
// leads to no removal elsewhere; with HELD, the entry BASE of the
// directory held open since the file was made.  Whether the name no longer
// leads to that file (a removal that failed leaves it).  Only calls that
// are safe in a signal handler.
bool remove_unkept(const char *name, dev_t dev, ino_t ino, unkept_kind kind, int held = -1,
                   const char *held_base = nullptr) {
  const char *slash = strrchr(name, '/');
  const char *base = held >= 0 ? held_base : slash != nullptr ? slash + 1 : name;
  int dir = held >= 0 ? held : AT_FDCWD;
  if (held < 0 && slash != nullptr) {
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
  if (dir != AT_FDCWD && dir != held) close(dir);
  return gone;
}

// Removes F when the name still leads to the file that was registered:
// whether it no longer does.
bool remove_if_registered(const unkept_file *f) {
  return remove_unkept(f->name, f->dev, f->ino, f->kind, f->dir, f->base);
}

void remove_listed() {
  for (unkept_file *f = unkept_head; f != nullptr; f = f->next) remove_if_registered(f);
}

void on_signal(int sig) {
  remove_listed();
  // The handler was reset on entry; the signal, blocked in it with the
  // others, is let through to end the run.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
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

}  // namespace

void register_file(const char *name, const struct stat &st, unkept_kind kind, int dir) {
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
  const char *slash = strrchr(f->name, '/');
  f->base = slash != nullptr ? slash + 1 : f->name;
  outputs_hold_signals();
  f->dir = dir >= 0 ? hold_directory(dir) : -1;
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

namespace {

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
  if (f->dir >= 0) release_directory(f->dir);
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

}  // namespace

// Forgets the newest registration of NAME (of an earlier file with
// EARLIER); whether there was one.
bool forget_named(const char *name, bool earlier) {
  outputs_hold_signals();
  auto &index = earlier ? earlier_index : registered_index;
  auto named = index.find(name);
  bool found = named != index.end();
  if (found) unlist(named->second.newest);
  outputs_release_signals();
  return found;
}

void outputs_open_standard_descriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: the ones below are open by now.
    int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened == fd) continue;
    static const char message[] = "cannot open /dev/null for a closed standard descriptor\n";
    (void)!write(2, message, sizeof message - 1);
    _exit(1);
  }
}

void outputs_init(const char *program_name) {
  outputs_open_standard_descriptors();
  the_program_name = program_name;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  // The removal is not interrupted by another of these signals.
  sigemptyset(&action.sa_mask);
  add_cleanup_signals(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig = 1; sig < NSIG; sig++) {
    struct sigaction old;
    // A signal the caller chose to ignore stays ignored, and one a runtime
    // set up before the program (a profiler's) keeps its handler.
    if (!sigismember(&action.sa_mask, sig) || sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL)
      continue;
    sigaction(sig, &action, nullptr);
  }
  // A file that cannot grow fails its write like any other full file.
  signal(SIGXFSZ, SIG_IGN);
  atexit(at_exit);
}

void outputs_report(const char *format, ...) {
  va_list args;
  va_start(args, format);
  fflush(stdout);
  fprintf(stderr, "%s: ", the_program_name);
  vfprintf(stderr, format, args);
  putc('\n', stderr);
  va_end(args);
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
  if (made >= 0) register_file(name, st, directory ? unkept_kind::dir : unkept_kind::written, dir);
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
  int fd = openat(dir_fd, base, flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  // A file the run writes in its scratch directory is its own to remove:
  // registered from the descriptor, it is not looked up again.
  struct stat st;
  if (fd >= 0 && (flags & O_CREAT) != 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    register_file(name, st, unkept_kind::written, dir_fd);
  return closing(dir_fd, fd);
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

void outputs_abandon() {
  outputs_hold_signals();
  forget([](const unkept_file *f) { return f->kind == unkept_kind::earlier; }, true);
  remove_listed();
  forget([](const unkept_file *) { return true; }, true);
  outputs_release_signals();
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
    add_cleanup_signals(&set);
    sigprocmask(SIG_BLOCK, &set, &saved_mask);
  }
}

void outputs_release_signals() {
  if (hold_depth > 0 && --hold_depth == 0) sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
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
