// The files a run writes: same-file claims, removal of unfinished files at a
// failing exit or on a signal, and checked closing of streams.
#include "quill/outputs.h"

#include "quill/quill.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Where a name leads: the file itself when it exists, else the directory
// that would hold it and the last component.
struct file_identity {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string leaf;  // empty for an existing file
};

// The directory that would hold PATH, which does not exist, and its last
// component.
bool identify_leaf(const std::string &path, file_identity *id) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return true;
}

// Where NAME leads.  A symbolic link to a name that does not exist yet
// leads where its text, read from the link's directory, leads: writing
// through it creates that name.
bool identify(const char *name, file_identity *id) {
  std::string path = name;
  struct stat st;
  for (int hops = 0; stat(path.c_str(), &st) != 0; ++hops) {
    char text[4096];
    ssize_t length;
    // Past the hops the system follows, opening fails as well.
    if (hops == 40 || lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        (length = readlink(path.c_str(), text, sizeof text)) <= 0 || static_cast<size_t>(length) == sizeof text)
      return identify_leaf(path, id);
    size_t slash = path.rfind('/');
    path = text[0] == '/' || slash == std::string::npos ? std::string(text, static_cast<size_t>(length))
                                                        : path.substr(0, slash + 1).append(text, length);
  }
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->leaf.clear();
  return true;
}

bool same_identity(const file_identity &a, const file_identity &b) {
  return a.dev == b.dev && a.ino == b.ino && a.leaf == b.leaf;
}

struct named_identity {
  std::string name;
  file_identity id;
};

std::vector<named_identity> inputs;
std::vector<named_identity> claims;

// A file moved out of an output's way, and the name it came from.
struct set_aside_file {
  std::string place;
  std::string scratch;
};

std::vector<set_aside_file> set_aside;

// What a registered name is, for its removal: a file the run wrote, a
// scratch directory, or a file set aside (a symbolic link among them).
enum class unkept_kind : unsigned char { written, dir, set_aside };

// A file to remove unless kept.  The list is changed only while the
// signals are held, so a handler always walks a whole list.
struct unkept_file {
  unkept_file *next;  // older
  char *name;
  dev_t dev;
  ino_t ino;
  unkept_kind kind;
};

unkept_file *volatile unkept_head;

const char *the_program_name = "";

int hold_depth;
sigset_t saved_mask;

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes NAME when it is still the file DEV and INO of that kind.  Only
// calls that are safe in a signal handler.
void remove_unkept(const char *name, dev_t dev, ino_t ino, unkept_kind kind) {
  struct stat st;
  if (lstat(name, &st) != 0 || st.st_dev != dev || st.st_ino != ino) return;
  if (kind == unkept_kind::dir)
    rmdir(name);
  else if (S_ISREG(st.st_mode) || kind == unkept_kind::set_aside)
    unlink(name);
}

// Removes what the list names, when it is still the file that was
// registered.
void remove_listed() {
  for (unkept_file *f = unkept_head; f != nullptr; f = f->next) remove_unkept(f->name, f->dev, f->ino, f->kind);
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

void register_file(const char *name, unkept_kind kind) {
  // A file written through a symbolic link (/dev/stdout among them) was
  // there before the run: it is not the run's to remove.
  struct stat st;
  if (lstat(name, &st) != 0 || (S_ISLNK(st.st_mode) && kind != unkept_kind::set_aside)) return;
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
  unkept_head = f;
  outputs_release_signals();
}

// Unlinks the first registered file F for which MATCHES(F) holds; whether
// there was one.
template <typename Match>
bool forget_first(Match matches) {
  for (unkept_file *volatile *link = &unkept_head; *link != nullptr; link = &(*link)->next) {
    unkept_file *f = *link;
    if (matches(f)) {
      *link = f->next;
      free(f->name);
      free(f);
      return true;
    }
  }
  return false;
}

// The name of the noted input that is the file ID, else null.
const char *input_with(const file_identity &id) {
  for (const named_identity &in : inputs)
    if (same_identity(in.id, id)) return in.name.c_str();
  return nullptr;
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
  named_identity entry;
  if (name == nullptr || !identify(name, &entry.id) || !entry.id.leaf.empty()) return nullptr;
  // An output is the file its name held when claimed (which may since
  // have been set aside) or the one it leads to now (which the run may
  // since have created).
  for (const named_identity &out : claims) {
    file_identity now;
    if (same_identity(out.id, entry.id) || (identify(out.name.c_str(), &now) && same_identity(now, entry.id)))
      return out.name.c_str();
  }
  entry.name = name;
  inputs.push_back(std::move(entry));
  return nullptr;
}

const char *outputs_input_named(const char *name) {
  file_identity id;
  return identify(name, &id) ? input_with(id) : nullptr;
}

const char *outputs_claim(const char *name) {
  named_identity entry;
  if (!identify(name, &entry.id)) return nullptr;
  if (const char *in = input_with(entry.id)) return in;
  for (const named_identity &out : claims)
    if (same_identity(out.id, entry.id)) return out.name.c_str();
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
  claims.clear();
}

void outputs_created(const char *name) { register_file(name, unkept_kind::written); }

void outputs_created_dir(const char *name) { register_file(name, unkept_kind::dir); }

void outputs_set_aside(const char *name, bool through_links) {
  std::string place = name;
  if (through_links) {
    char *target = realpath(name, nullptr);
    if (target == nullptr) return;
    place = target;
    free(target);
  }
  struct stat entry, file;
  if (lstat(place.c_str(), &entry) != 0 || !(S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode)) ||
      stat(place.c_str(), &file) != 0 || file.st_size == 0)
    return;
  std::string scratch = place.substr(0, lbasename(place.c_str()) - place.c_str()) + "stXXXXXX";
  outputs_hold_signals();
  int fd = mkstemp(scratch.data());
  if (fd >= 0) {
    close(fd);
    struct stat now;
    if (rename(place.c_str(), scratch.c_str()) != 0)
      unlink(scratch.c_str());
    else if (through_links && stat(name, &now) == 0 && now.st_dev == file.st_dev && now.st_ino == file.st_ino)
      // A link the system resolves by open file (/dev/stdout) still
      // reaches the file moved: opening would write into it where it is.
      rename(scratch.c_str(), place.c_str());
    else {
      register_file(scratch.c_str(), unkept_kind::set_aside);
      set_aside.push_back({place, scratch});
    }
  }
  outputs_release_signals();
}

void outputs_abandon() {
  outputs_hold_signals();
  for (const set_aside_file &f : set_aside) outputs_keep(f.scratch.c_str());
  remove_listed();
  while (forget_first([](const unkept_file *) { return true; })) {
  }
  for (const set_aside_file &f : set_aside) rename(f.scratch.c_str(), f.place.c_str());
  set_aside.clear();
  outputs_release_signals();
}

FILE *outputs_fopen(const char *name) {
  outputs_hold_signals();
  FILE *stream = fopen(name, "w");
  if (stream != nullptr) outputs_created(name);
  outputs_release_signals();
  return stream;
}

void outputs_keep(const char *name) {
  outputs_hold_signals();
  // By the name registered (the file kept is nearly always the newest),
  // else by the file the name leads to now.
  if (!forget_first([name](const unkept_file *f) { return strcmp(f->name, name) == 0; })) {
    struct stat st;
    if (stat(name, &st) == 0)
      forget_first([&st](const unkept_file *f) { return f->dev == st.st_dev && f->ino == st.st_ino; });
  }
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
