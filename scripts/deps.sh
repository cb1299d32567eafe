#!/bin/sh
# Make sure the packages the build and the tests need are present: install the
# missing ones when run as root, otherwise name them and stop.
set -u
need=""
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd cmake || need="$need cmake"
have_cmd ninja || need="$need ninja-build"
have_cmd g++ || need="$need g++"
have_cmd make || need="$need make"
have_cmd msgfmt || need="$need gettext"
have_cmd qemu-ppc || need="$need qemu-user"
have_cmd clang || need="$need clang"
have_cmd clang-format || need="$need clang-format"
have_cmd strace || need="$need strace"
if have_cmd dpkg-query; then
  have_pkg googletest || have_pkg libgtest-dev || need="$need googletest"
  have_pkg zlib1g-dev || need="$need zlib1g-dev"
  have_pkg python3-pyelftools || need="$need python3-pyelftools"
  have_pkg python3 || need="$need python3"
  # The PowerPC C library, with which the tests build programs through the
  # compiler driver.
  have_pkg libc6-dev-powerpc-cross || need="$need libc6-dev-powerpc-cross"
  have_pkg libgcc-12-dev-powerpc-cross || need="$need libgcc-12-dev-powerpc-cross"
else
  [ -f /usr/include/zlib.h ] || need="$need zlib1g-dev"
  [ -d /usr/include/gtest ] || need="$need googletest"
fi

[ -z "$need" ] && exit 0
if [ "$(id -u)" = 0 ] && have_cmd apt-get; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends $need >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends $need; } || exit 1
  exit 0
fi
echo "missing packages:$need" >&2
echo "install them (as root: apt-get install$need) and run again" >&2
exit 1
