// Writing a new output: same-file claims, outputs written beside their
// names and put in place when complete, and checked closing of streams.
#include "quill/outputs.h"

#include "quill/quill.h"
#include "quill/unkept.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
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
  // The earlier file of the name, a regular file the scratch file is
  // renamed over: where the directory refuses that rename (a sticky
  // directory, another user's file), the output is copied into it instead,
  // as opening the name for writing would write it.
  bool replaces_regular = false;
  struct stat earlier;
};

// The outputs begun, by name.  Entries never move, so that the names
// handed out stay valid.
std::unordered_map<std::string, begun_output> begun;

begun_output *begun_named(const char *name) {
  auto found = begun.find(name);
  return found != begun.end() ? &found->second : nullptr;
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
  int scratch_error = errno;
  // A failing run takes the earlier object file away with its own, but
  // leaves the earlier map or listing it did not get to write.
  if (scratch != nullptr && replaces && kind == output_kind::object)
    register_file(b.place.c_str(), earlier, unkept_kind::earlier);
  outputs_release_signals();
  if (scratch != nullptr) {
    if (kind == output_kind::stream && d.exists && d.st.st_nlink > 1) {
      b.copy_into_earlier = true;
      b.earlier = d.st;
    } else if (replaces && S_ISREG(earlier.st_mode)) {
      b.replaces_regular = true;
      b.earlier = earlier;
    }
    if (kind == output_kind::stream && d.exists)
      give_access(made, d.st.st_mode & 0777, &d.st, true);
    else
      fchmod(made, new_file_mode());
    b.scratch = scratch;
    free(scratch);
  } else {
    // Only a directory the run may not write into is written through its
    // name instead; a scratch file refused for another cause (no
    // descriptor or inode left, a name too long) fails the output.
    if (scratch_error != EACCES && scratch_error != EPERM && scratch_error != EROFS) return scratch_error;
    made = open_direct(name, d.exists);
    if (made < 0) return errno;
    b.direct = true;
  }
  *fd = made;
  begun.emplace(name, std::move(b));
  return 0;
}

}  // namespace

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
  if ((error == EPERM || error == EACCES) && b->replaces_regular && !b->committed) {
    b->copy_into_earlier = true;
    int copied = copy_into_earlier(*b);
    // Once the name leads elsewhere, or when the file may not be written
    // either, the rename's refusal stands.
    if (b->committed || (copied != 0 && copied != EACCES)) error = copied;
  }
  return error;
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
