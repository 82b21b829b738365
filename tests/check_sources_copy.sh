#!/usr/bin/env bash
# Checks the copy of the sources that the release command builds a second time: from this
# checkout, and from a plain copy of the sources outside any checkout with no git at all, it
# holds the sources and none of the build output, and both copies hold the same files.
# shellcheck source=tests/check_common.sh
source "$(dirname "$0")/check_common.sh"

# The sources copied from $1 into $2, with `git` made to fail when $3 is "no-git".
copy() {
  (
    # shellcheck source=/dev/null
    source "$root/scripts/common.sh"
    NORVALE_ROOT=$1
    if [ "$3" = no-git ]; then
      git() { return 127; }
    fi
    norvale_copy_sources "$2"
  )
}

holds_the_sources() {
  local title=$1 dir=$2 f
  for f in CMakeLists.txt scripts/release.sh scripts/common.sh release/Norvale.psc .gitignore \
    tests/check_sources_copy.sh; do
    [ -f "$dir/$f" ] || fail "$title: the copy lacks $f"
  done
  for f in build dist .git; do
    [ ! -e "$dir/$f" ] || fail "$title: the copy holds $f"
  done
}

# From where the sources are (a checkout, or already a plain copy).
copy "$root" "$work/first" with-git || fail "from the sources: the copy failed"
holds_the_sources "from the sources" "$work/first"

# From that plain copy, outside any checkout, with build output beside the sources and no git.
mkdir -p "$work/first/build/test" "$work/first/build-other" "$work/first/dist"
echo made >"$work/first/build/test/made"
echo made >"$work/first/dist/Norvale.zip"
copy "$work/first" "$work/second" no-git || fail "from a plain copy without git: the copy failed"
holds_the_sources "from a plain copy without git" "$work/second"
[ ! -e "$work/second/build-other" ] || fail "from a plain copy without git: the copy holds build-other"
rm -rf "$work/first/build" "$work/first/build-other" "$work/first/dist"
diff -r "$work/first" "$work/second" >/dev/null || fail "the two copies differ: $(diff -rq "$work/first" "$work/second" | head -3)"

[ $status -eq 0 ] && echo "the copy of the sources: every case as expected"
exit $status
