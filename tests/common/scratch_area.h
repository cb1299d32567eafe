// Where the unit tests make their files.  Under CTest (BUILD_DIR names the
// build) every scratch file and directory goes in the build's scratch area,
// which a final test checks is empty; run by hand the tests use /tmp.  A
// test removes what it made however it ends; VEXA_TEST_KEEP (or the older
// KEEP_FILES) keeps the files for a look at a failure.
#ifndef TESTS_COMMON_SCRATCH_AREA_H
#define TESTS_COMMON_SCRATCH_AREA_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

inline bool scratch_keeping() { return getenv("VEXA_TEST_KEEP") != nullptr || getenv("KEEP_FILES") != nullptr; }

inline std::string scratch_area() {
  const char *build = getenv("BUILD_DIR");
  if (build == nullptr || *build == '\0') return "/tmp";
  std::string area = std::string(build) + "/scratch";
  std::error_code ec;
  std::filesystem::create_directories(area, ec);
  return area;
}

// A fresh directory PREFIX-XXXXXX in the scratch area; empty when none
// could be made.
inline std::string scratch_make_dir(const std::string &prefix) {
  std::string name = scratch_area() + "/" + prefix + "-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) return "";
  return name;
}

// A fresh empty file PREFIX-XXXXXX in the scratch area; empty when none
// could be made.
inline std::string scratch_make_file(const std::string &prefix) {
  std::string name = scratch_area() + "/" + prefix + "-XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) return "";
  close(fd);
  return name;
}

// Removes PATH and everything below it, also what a test made unreadable
// or unwritable, unless the files are to be kept.
inline void scratch_remove(const std::string &path) {
  namespace fs = std::filesystem;
  if (path.empty() || scratch_keeping()) return;
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      scratch_remove(it->path().string());
  }
  fs::remove_all(path, ec);
}

// One directory for the files of the whole test program, made on first use
// and removed when the program ends (only by the process that made it, not
// by a child it forked).
struct scratch_program_dir {
  std::string path;
  pid_t owner = getpid();
  scratch_program_dir() {
    char name[4096];
    ssize_t n = readlink("/proc/self/exe", name, sizeof name - 1);
    std::string program = n > 0 ? std::filesystem::path(std::string(name, n)).filename().string() : "unit";
    path = scratch_make_dir(program);
  }
  ~scratch_program_dir() {
    if (getpid() == owner) scratch_remove(path);
  }
};

inline std::string scratch_program_path() {
  static scratch_program_dir dir;
  return dir.path.empty() ? scratch_area() : dir.path;
}

#endif
