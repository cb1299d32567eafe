// Output replacement.  A new file is written whole under a temporary name
// beside the old one and only then put in place: by renaming when the old
// file is a plain regular file of its own, otherwise by copying the new bytes
// into the old file so that its identity, links, owner and mode stay.
#include "lathe/replace.h"

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>

#include "lathe/lathecomm.h"
#include "quill/quill.h"

void
set_times (const char *path, const struct stat *status)
{
  struct utimbuf times;
  times.actime = status->st_atime;
  times.modtime = status->st_mtime;
  if (utime (path, &times) != 0)
    non_fatal (_("%s: cannot set time: %s"), path, xstrerror (errno));
}

namespace {

// Copies the bytes of FROM into TO (created or truncated; a symbolic link is
// followed).  0 on success, else the error number of the failing step.
int
copy_into (const char *from, const char *to)
{
  int in = open (from, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return errno;
  int out = open (to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
  if (out < 0)
    {
      int e = errno;
      close (in);
      return e;
    }
  char buffer[8192];
  int result = 0;
  for (;;)
    {
      ssize_t got = read (in, buffer, sizeof buffer);
      if (got == 0)
        break;
      if (got < 0)
        {
          if (errno == EINTR)
            continue;
          result = errno;
          break;
        }
      ssize_t done = 0;
      while (done < got)
        {
          ssize_t put = write (out, buffer + done, (size_t) (got - done));
          if (put < 0 && errno == EINTR)
            continue;
          if (put <= 0)
            {
              result = put < 0 ? errno : ENOSPC;
              break;
            }
          done += put;
        }
      if (result != 0)
        break;
    }
  close (in);
  if (close (out) != 0 && result == 0)
    result = errno;
  return result;
}

}  // namespace

int
smart_rename (const char *from, const char *to, int preserve_dates)
{
  struct stat old;
  bool exists = lstat (to, &old) == 0;

  if (!exists
      || (S_ISREG (old.st_mode) && (old.st_mode & S_IWUSR) != 0
          && old.st_nlink == 1))
    {
      if (rename (from, to) != 0)
        {
          non_fatal (_("unable to rename '%s'; reason: %s"), to,
                     xstrerror (errno));
          unlink (from);
          return -1;
        }
      if (exists)
        {
          // Set-id bits come back only when the old owner could be kept.
          chmod (to, old.st_mode & 0777);
          if (chown (to, old.st_uid, old.st_gid) == 0)
            chmod (to, old.st_mode & 07777);
        }
      return 0;
    }

  int result = 0;
  int error = copy_into (from, to);
  if (error != 0)
    {
      non_fatal (_("unable to copy file '%s'; reason: %s"), to,
                 xstrerror (error));
      result = -1;
    }
  if (preserve_dates)
    set_times (to, &old);
  unlink (from);
  return result;
}
