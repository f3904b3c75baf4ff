#!/usr/bin/env bash
# The installed programs, as `cmake --install` lays them out under a prefix of their own: the
# window program, run through its tour (as root in CI, who may write anywhere), leaves the prefix
# exactly as installed and keeps its files in $XDG_CONFIG_HOME/quorvan; both programs find the
# library from there.
#   installed_layout.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: installed_layout.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
config=$work/config

cmake --install "$build" --prefix "$prefix" >/dev/null
listing() { find "$prefix" -printf '%p %y %s %T@\n' | sort; }
before=$(listing)

mkdir -p "$work/home"
# One second of scanning: a tour of 0 s may never end (the stop can come before the scan starts).
HOME=$work/home XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=offscreen \
    timeout 120 "$prefix/bin/quorvan" --tour 1 --screenshot "$work/tour.png" >"$work/tour.log" 2>&1 ||
    { cat "$work/tour.log"; echo "FAIL: the installed program's tour failed"; exit 1; }
tail -1 "$work/tour.log"
"$prefix/bin/quorvan-cli" --help >/dev/null || { echo "FAIL: the installed quorvan-cli does not start"; exit 1; }

status=0
after=$(listing)
if [ "$before" != "$after" ]; then
    echo "FAIL: the program changed its installation:"
    diff <(echo "$before") <(echo "$after") | sed -n "s|^> $prefix/|  written: |p;s|^< $prefix/|  changed: |p"
    status=1
fi
for file in setting.ini; do
    [ -f "$config/quorvan/$file" ] || { echo "FAIL: no $config/quorvan/$file"; status=1; }
done
[ $status = 0 ] && echo "installed layout: nothing written under the prefix, settings in \$XDG_CONFIG_HOME/quorvan"
exit $status
