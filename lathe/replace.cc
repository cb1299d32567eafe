// Output replacement.  A new file is written whole under a temporary name
// beside the old one and only then put in place: by renaming when the old
// file (or the file a symbolic link leads to) is a plain regular file of its
// own, otherwise by copying the new bytes over the old file so that its
// identity, links, owner and mode stay.
#include "lathe/replace.h"

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>

#include "lathe/lathecomm.h"
#include "quill/outputs.h"
#include "quill/quill.h"

void set_times(const char *path, const struct stat *status) {
  struct utimbuf times;
  times.actime = status->st_atime;
  times.modtime = status->st_mtime;
  if (utime(path, &times) != 0) non_fatal(_("%s: cannot set time: %s"), path, xstrerror(errno));
}

namespace {

// Writes the bytes of FROM over the existing file TO in place, so that every
// name of TO goes on naming one file.  Room for a longer file is taken
// first, while TO still holds its old contents; the catchable signals wait
// while the bytes go over, and TO is cut to the new length at the end.  0 on
// success, else the error number of the failing step.
int copy_over(const char *from, const char *to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int out = open(to, O_WRONLY | O_CREAT | O_CLOEXEC, 0777);
  struct stat new_status, old_status;
  int result = 0;
  if (out < 0 || fstat(in, &new_status) != 0 || fstat(out, &old_status) != 0) result = errno;
  bool regular = result == 0 && S_ISREG(old_status.st_mode);
  if (regular && new_status.st_size > old_status.st_size)
    result = posix_fallocate(out, old_status.st_size, new_status.st_size - old_status.st_size);
  if (result != 0) {
    if (out >= 0) close(out);
    close(in);
    return result;
  }

  outputs_hold_signals();
  char buffer[8192];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      result = errno;
      break;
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
    if (result != 0) break;
  }
  if (result == 0 && regular && ftruncate(out, new_status.st_size) != 0) result = errno;
  close(in);
  if (close(out) != 0 && result == 0) result = errno;
  outputs_release_signals();
  return result;
}

}  // namespace

int smart_rename(const char *from, const char *to, int preserve_dates) {
  struct stat old;
  bool exists = lstat(to, &old) == 0;

  // A symbolic link goes on leading where it led: the file it names is
  // the one replaced, by renaming when that file may be renamed over.
  char *target = nullptr;
  const char *place = to;
  if (exists && S_ISLNK(old.st_mode)) {
    target = realpath(to, nullptr);
    struct stat followed;
    if (target != nullptr && stat(target, &followed) == 0) {
      place = target;
      old = followed;
    }
  }

  int result = 0;
  bool renamed = false;
  if (!exists || (S_ISREG(old.st_mode) && (old.st_mode & S_IWUSR) != 0 && old.st_nlink == 1)) {
    outputs_hold_signals();
    int rename_error = 0;
    if (rename(from, place) != 0)
      rename_error = errno;
    else {
      renamed = true;
      outputs_keep(from);
      if (exists) {
        // Set-id bits come back only when the old owner could be
        // kept.
        chmod(place, old.st_mode & 0777);
        if (chown(place, old.st_uid, old.st_gid) == 0) chmod(place, old.st_mode & 07777);
      }
    }
    outputs_release_signals();
    // A link into another file system is replaced by copying.
    if (!renamed && !(rename_error == EXDEV && place != to)) {
      non_fatal(_("unable to rename '%s'; reason: %s"), to, xstrerror(rename_error));
      result = -1;
    }
  }

  if (!renamed && result == 0) {
    int error = copy_over(from, place);
    if (error != 0) {
      non_fatal(_("unable to copy file '%s'; reason: %s"), to, xstrerror(error));
      result = -1;
    }
    if (preserve_dates) set_times(place, &old);
  }
  if (!renamed) {
    unlink(from);
    outputs_keep(from);
  }
  free(target);
  return result;
}
