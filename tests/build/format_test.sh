#!/bin/sh
# Every C++ source follows the tree's layout (.clang-format); the failure
# names the sources that do not.
exec sh "$(dirname "$0")/../../scripts/format.sh" --check
