#!/bin/sh
# Checks the built plugin as a host and a player see it: exactly its three exports, by their
# plain names, in the linker's order (names sorted, ordinals in the same order: every host before
# 1.6.1170's finds the version record by a name's position); no SKSEPlugin_Preload, which the
# later hosts would call early; and no import of a runtime DLL that a player's Windows does not
# have.
set -eu
dll=$1
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
status=0
# The name table lists each name with its ordinal's index: sorted names, ordinals in step.
names=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\] \(.*\)$/\1 \2/p')
expected="0 SKSEPlugin_Load
1 SKSEPlugin_Query
2 SKSEPlugin_Version"
if [ "$names" != "$expected" ]; then
  echo "exports (index name), expected:"; echo "$expected"; echo "found:"; echo "$names"
  status=1
fi
if printf '%s\n' "$dump" | grep -q "SKSEPlugin_Preload"; then
  echo "SKSEPlugin_Preload is exported"
  status=1
fi
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "imports: $(echo $imports)"
for forbidden in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  if printf '%s\n' "$imports" | grep -qiF "$forbidden"; then
    echo "forbidden import: $forbidden"
    status=1
  fi
done
for dll_name in $imports; do
  case $(echo "$dll_name" | tr 'A-Z' 'a-z') in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|api-ms-win-crt-*.dll|ucrtbase.dll) ;;
    *) echo "unexpected import: $dll_name"; status=1 ;;
  esac
done
exit $status
