#!/bin/sh
# Checks the built plugin as a host and a player see it: both entry points exported by their
# plain names, and no import of a runtime DLL that a player's Windows does not have.
set -eu
dll=$1
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
status=0
for name in SKSEPlugin_Query SKSEPlugin_Load; do
  if ! printf '%s\n' "$dump" | grep -Eq "^[[:space:]]*\[[[:space:]]*[0-9]+\] $name\$"; then
    echo "export missing or decorated: $name"
    status=1
  fi
done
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
