#!/bin/sh
# The texts a player opens in Notepad keep Windows line ends: every line of each file that
# .gitattributes ships unconverted ends in CR LF. An editor that saved one with bare LF would
# otherwise reach the archive unseen.
set -eu
root=$1
status=0
for file in $(sed -n 's/^\([^#][^ ]*\) -text$/\1/p' "$root/.gitattributes"); do
  lines=$(wc -l <"$root/$file")
  crlf=$(grep -c "$(printf '\r')\$" "$root/$file" || true)
  if [ "$lines" -eq 0 ] || [ "$lines" -ne "$crlf" ]; then
    echo "$file: $crlf of its $lines lines end in CR LF"
    status=1
  else
    echo "$file: all $lines lines end in CR LF"
  fi
done
exit $status
