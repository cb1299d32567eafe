// Output replacement.  A new file is written whole under a temporary name
// beside the old one and only then put in place: by renaming when the old
// file (or the file a symbolic link leads to) is a plain regular file of its
// own, otherwise by copying the new bytes over the old file so that its
// identity, links, owner and mode stay.
//
// Between the first look at the old file and the moment the new one goes
// in, another user may change the names in a directory both can write.  So
// the directory is held open, the entry is looked at again right before it
// is renamed over, and a copy goes into a file opened without following a
// link and checked to be the file examined.
#include "lathe/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lathe/lathecomm.h"
#include "quill/outputs.h"
#include "quill/quill.h"

void set_times(const char *path, const struct stat *status) {
  // Through a descriptor: a scratch file is reached only while its name
  // leads to it.
  int fd = outputs_open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    non_fatal(_("%s: cannot set time: %s"), path, xstrerror(errno));
    return;
  }
  set_times(fd, path, status);
  close(fd);
}

void set_times(int fd, const char *name, const struct stat *status) {
  struct timespec times[2] = {{status->st_atime, 0}, {status->st_mtime, 0}};
  if (futimens(fd, times) != 0) non_fatal(_("%s: cannot set time: %s"), name, xstrerror(errno));
}

bool renamed_over(const struct stat *status) {
  return S_ISREG(status->st_mode) && (status->st_mode & S_IWUSR) != 0 && status->st_nlink == 1;
}

int open_then_wait(const char *name, int flags, struct stat *opened) {
  int fd = open(name, flags | O_CLOEXEC);
  if (fd < 0) return -1;
  // O_NONBLOCK leaves a regular file alone.
  if (fstat(fd, opened) != 0 || (!S_ISREG(opened->st_mode) && fcntl(fd, F_SETFL, 0) != 0)) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool replaced_open(const char *name, replaced_file *file) {
  for (;;) {
    // Not blocking on a FIFO named by mistake.
    struct stat opened, now;
    int fd = open_then_wait(name, O_RDONLY | O_NONBLOCK, &opened);
    if (fd < 0) return false;
    if (S_ISREG(opened.st_mode)) {
      // A file system without advisory locks is updated without one.
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      // The run waited for put a new file in place: that one is read.
      // Else the file is as that run left it.
      if (stat(name, &now) != 0 || !same_file(&now, &opened)) {
        close(fd);
        continue;
      }
      // The file as that run left it.
      opened = now;
    }
    file->descriptor = fd;
    file->status = opened;
    return true;
  }
}

kodo_file *replaced_read(const replaced_file *file, const char *name, const char *target) {
  if (file == nullptr || file->descriptor < 0) return kodo_openr(name, target);
  return kodo_fdopenr(name, target, fcntl(file->descriptor, F_DUPFD_CLOEXEC, 0));
}

void replaced_close(replaced_file *file) {
  // Copies of the descriptor the file was read through may stay open: the
  // lock is let go of explicitly.
  if (file->descriptor >= 0) {
    flock(file->descriptor, LOCK_UN);
    close(file->descriptor);
  }
  file->descriptor = -1;
}

namespace {

void refuse_changed(const char *to) {
  non_fatal(_("%s: not replaced: it no longer leads to the file that was read"), to);
}

// Whether finding PATH passes through the system's /proc, whose links
// lead to open files rather than to names.
bool resolved_in_proc(const char *path) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : p.substr(0, slash == 0 ? 1 : slash);
    char *real = realpath(dir.c_str(), nullptr);
    bool proc = real != nullptr && (strcmp(real, "/proc") == 0 || strncmp(real, "/proc/", 6) == 0);
    free(real);
    struct stat status;
    if (proc) return true;
    if (lstat(p.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    char text[4096];
    ssize_t length = readlink(p.c_str(), text, sizeof text);
    if (length <= 0 || (size_t)length == sizeof text) return false;
    p = text[0] == '/' || slash == std::string::npos ? std::string(text, (size_t)length)
                                                     : p.substr(0, slash + 1).append(text, (size_t)length);
  }
  return false;
}

// Copies the file open on IN over the file BASE of DIR (through a link
// there with FOLLOW), which must be the file EXPECTED, and gives it its
// old dates when asked.  0, the error number, or outputs_target_changed.
int copy_into_place(int in, int dir, const char *base, bool follow, const struct stat *expected, bool lock,
                    int preserve_dates, const char *to) {
  int out = -1;
  int result = copy_into(in, dir, base, follow, expected, lock, &out);
  if (out >= 0) {
    if (preserve_dates) set_times(out, to, expected);
    if (close(out) != 0 && result == 0) result = errno;
  }
  return result;
}

void refuse_new_changed(const char *to) {
  non_fatal(_("%s: not replaced: the new file written beside it was changed meanwhile"), to);
}

}  // namespace

int smart_rename(const char *from, const char *to, int preserve_dates, const replaced_file *read) {
  if (read != nullptr && read->descriptor < 0) read = nullptr;
  struct stat old;
  bool exists = lstat(to, &old) == 0;

  // A symbolic link goes on leading where it led: the file it names is
  // the one replaced, by renaming when that file may be renamed over.  A
  // link the system resolves by open file (/dev/stdout) is written
  // through, its name saying nothing of where that file is.  A link that
  // leads nowhere is replaced itself: nothing is created where it points.
  std::string place = to;
  bool through_link = false, dangling = false, write_through = false;
  if (exists && S_ISLNK(old.st_mode)) {
    struct stat followed, at;
    if (stat(to, &followed) != 0)
      dangling = true;
    else {
      char *target = resolved_in_proc(to) ? nullptr : realpath(to, nullptr);
      if (target != nullptr && stat(target, &at) == 0 && same_file(&at, &followed)) {
        place = target;
        through_link = true;
      } else
        write_through = true;
      free(target);
      old = followed;
    }
  }

  int result = 0;
  bool renamed = false;
  const char *base = nullptr;
  int dir = -1;
  // The new file is read, and given the old owner and mode once it is in
  // place, through the descriptor opened while its name still led to it.
  int in = -1;
  if (read != nullptr && (!exists || dangling || !same_file(&old, &read->status))) {
    refuse_changed(to);
    result = -1;
  } else if ((in = outputs_open(from, O_RDONLY)) < 0) {
    if (errno == ENOENT)
      refuse_new_changed(to);
    else
      non_fatal(_("unable to rename '%s'; reason: %s"), to, xstrerror(errno));
    result = -1;
  } else if ((dir = outputs_open_directory(place.c_str(), &base)) < 0) {
    non_fatal(_("unable to rename '%s'; reason: %s"), to, xstrerror(errno));
    result = -1;
  } else if (!write_through && (!exists || dangling || renamed_over(&old))) {
    outputs_hold_signals();
    int rename_error = outputs_rename_scratch(from, dir, base, exists ? &old : nullptr);
    if (rename_error == 0) {
      renamed = true;
      if (exists && !dangling) give_access(in, old.st_mode, &old, false);
    }
    outputs_release_signals();
    if (rename_error == outputs_target_changed) {
      refuse_changed(to);
      result = -1;
    } else if (rename_error == outputs_scratch_changed) {
      refuse_new_changed(to);
      result = -1;
    } else if (!renamed && !(rename_error == EXDEV && through_link)) {
      // A link into another file system is replaced by copying.
      non_fatal(_("unable to rename '%s'; reason: %s"), to, xstrerror(rename_error));
      result = -1;
    }
  }

  if (!renamed && result == 0) {
    // Under the lock of the file read when there is one, else under its
    // own: another run's copy does not mix with this one.
    int error = copy_into_place(in, dir, base, write_through, &old, read == nullptr, preserve_dates, to);
    if (error == outputs_target_changed)
      refuse_changed(to);
    else if (error != 0)
      non_fatal(_("unable to copy file '%s'; reason: %s"), to, xstrerror(error));
    if (error != 0) result = -1;
  }
  if (dir >= 0) close(dir);
  if (in >= 0) close(in);
  if (!renamed) outputs_remove(from);
  return result;
}
