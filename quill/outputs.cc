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

bool identify(const char *name, file_identity *id) {
  struct stat st;
  if (stat(name, &st) == 0) {
    id->dev = st.st_dev;
    id->ino = st.st_ino;
    id->leaf.clear();
    return true;
  }
  const char *slash = strrchr(name, '/');
  std::string dir = slash == nullptr ? std::string(".") : std::string(name, slash == name ? 1 : slash - name);
  if (stat(dir.c_str(), &st) != 0) return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  id->leaf = slash == nullptr ? name : slash + 1;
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

// A file to remove unless kept.  The list is changed only while the
// signals are held, so a handler always walks a whole list.
struct unkept_file {
  unkept_file *next;  // older
  char *name;
  dev_t dev;
  ino_t ino;
  bool is_dir;
};

unkept_file *volatile unkept_head;

const char *the_program_name = "";

int hold_depth;
sigset_t saved_mask;

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes what the list names, when it is still the file that was
// registered.  Only calls that are safe in a signal handler.
void remove_listed() {
  for (unkept_file *f = unkept_head; f != nullptr; f = f->next) {
    struct stat st;
    if (lstat(f->name, &st) != 0 || st.st_dev != f->dev || st.st_ino != f->ino) continue;
    if (f->is_dir)
      rmdir(f->name);
    else if (S_ISREG(st.st_mode))
      unlink(f->name);
  }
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

void register_file(const char *name, bool is_dir) {
  // A file written through a symbolic link (/dev/stdout among them) was
  // there before the run: it is not the run's to remove.
  struct stat st;
  if (lstat(name, &st) != 0 || S_ISLNK(st.st_mode)) return;
  unkept_file *f = static_cast<unkept_file *>(xmalloc(sizeof(unkept_file)));
  f->name = xstrdup(name);
  f->dev = st.st_dev;
  f->ino = st.st_ino;
  f->is_dir = is_dir;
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

void outputs_note_input(const char *name) {
  named_identity entry;
  if (name == nullptr || !identify(name, &entry.id) || !entry.id.leaf.empty()) return;
  entry.name = name;
  inputs.push_back(std::move(entry));
}

const char *outputs_claim(const char *name) {
  named_identity entry;
  if (!identify(name, &entry.id)) return nullptr;
  for (const named_identity &in : inputs)
    if (same_identity(in.id, entry.id)) return in.name.c_str();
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

void outputs_created(const char *name) { register_file(name, false); }

void outputs_created_dir(const char *name) { register_file(name, true); }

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
