# What the test command's own shell checks share: the sources' root, a work folder removed when
# the check ends, and a failure that is counted and named. Sourced, never run.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL $1"
  status=1
}
