// Putting a finished scratch file in place of the file it replaces, by
// renaming when the old file (or the file a symbolic link leads to) is a
// plain regular file of its own, otherwise by copying the new bytes over the
// old file so that its identity, links, owner and mode stay; the locks that
// keep two runs' copies apart; copying saved dates onto a file.
//
// Between the first look at the old file and the moment the new one goes
// in, another user may change the names in a directory both can write.  So
// the directory is held open, the entry is looked at again right before it
// is renamed over, and a copy goes into a file opened without following a
// link and checked to be the file examined.
#include "quill/replace.h"

#include <fcntl.h>
#include <libintl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/unkept.h"

#define _(text) gettext(text)

namespace {

// The files this run has locked, by file: the exclusive locks it holds on
// each, and whether it read the file under a shared lock (let go of when
// that descriptor is closed, which is not followed).
struct lock_use {
  int exclusive = 0;
  bool shared = false;
};
std::unordered_map<std::pair<dev_t, ino_t>, lock_use, file_key_hash> locks_here;
int exclusive_here;

// Takes the lock KIND (LOCK_SH or LOCK_EX) of the regular file open on FD,
// waiting while another run holds the other kind.  A lock of this run's
// own in the way is not waited for, and neither is a shared lock while
// this run holds an exclusive one, which could close a circle of runs
// waiting for each other: no lock is taken then, nor on a file system
// without locks.  Whether the lock was taken.
bool take_lock(int fd, int kind) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto key = std::make_pair(st.st_dev, st.st_ino);
  if (flock(fd, kind | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || locks_here.count(key) != 0 || (kind == LOCK_SH && exclusive_here > 0)) return false;
    while (flock(fd, kind) != 0)
      if (errno != EINTR) return false;
  }
  lock_use &use = locks_here[key];
  if (kind == LOCK_EX) {
    use.exclusive++;
    exclusive_here++;
  } else
    use.shared = true;
  return true;
}

// Lets go of the exclusive lock take_lock took on FD.
void drop_lock(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0) {
    auto found = locks_here.find(std::make_pair(st.st_dev, st.st_ino));
    if (found != locks_here.end() && found->second.exclusive > 0) {
      exclusive_here--;
      if (--found->second.exclusive == 0 && !found->second.shared) locks_here.erase(found);
    }
  }
  flock(fd, LOCK_UN);
}

}  // namespace

void lock_for_reading(int fd) { take_lock(fd, LOCK_SH); }

FILE *fopen_for_reading(const char *name, const char *mode) {
  FILE *stream = fopen(name, mode);
  if (stream != nullptr) lock_for_reading(fileno(stream));
  return stream;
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
  bool locked = lock && regular && take_lock(out, LOCK_EX);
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
  if (locked) drop_lock(out);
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

void set_times(const char *path, const struct stat *status) {
  // Through a descriptor: a scratch file is reached only while its name
  // leads to it.
  int fd = outputs_open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    outputs_report(_("%s: cannot set time: %s"), path, xstrerror(errno));
    return;
  }
  set_times(fd, path, status);
  close(fd);
}

void set_times(int fd, const char *name, const struct stat *status) {
  struct timespec times[2] = {{status->st_atime, 0}, {status->st_mtime, 0}};
  if (futimens(fd, times) != 0) outputs_report(_("%s: cannot set time: %s"), name, xstrerror(errno));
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
      file->locked = take_lock(fd, LOCK_EX);
      // The run waited for put a new file in place: that one is read.
      // Else the file is as that run left it.
      if (stat(name, &now) != 0 || !same_file(&now, &opened)) {
        if (file->locked) drop_lock(fd);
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

void replaced_hold(int fd, replaced_file *file) {
  file->descriptor = fd;
  file->locked = take_lock(fd, LOCK_EX);
  fstat(fd, &file->status);
}

void replaced_close(replaced_file *file) {
  // Copies of the descriptor the file was read through may stay open: the
  // lock is let go of explicitly.
  if (file->descriptor >= 0) {
    if (file->locked) drop_lock(file->descriptor);
    close(file->descriptor);
  }
  file->descriptor = -1;
  file->locked = false;
}

namespace {

void refuse_changed(const char *to) {
  outputs_report(_("%s: not replaced: it no longer leads to the file that was read"), to);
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
  outputs_report(_("%s: not replaced: the new file written beside it was changed meanwhile"), to);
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
      outputs_report(_("unable to rename '%s'; reason: %s"), to, xstrerror(errno));
    result = -1;
  } else if ((dir = outputs_open_directory(place.c_str(), &base)) < 0) {
    outputs_report(_("unable to rename '%s'; reason: %s"), to, xstrerror(errno));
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
    } else if (!renamed && !(rename_error == EXDEV && through_link) && rename_error != EACCES &&
               rename_error != EPERM) {
      // A link into another file system, and a file in a directory that
      // refuses the rename (one the run may not write, through a link; a
      // sticky one, another user's file), is replaced by copying, as
      // writing it would.
      outputs_report(_("unable to rename '%s'; reason: %s"), to, xstrerror(rename_error));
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
      outputs_report(_("unable to copy file '%s'; reason: %s"), to, xstrerror(error));
    if (error != 0) result = -1;
  }
  if (dir >= 0) close(dir);
  if (in >= 0) close(in);
  if (!renamed) outputs_remove(from);
  return result;
}
