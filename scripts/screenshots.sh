#!/usr/bin/env bash
# Renders the program's windows against the simulated readers and writes PNGs into OUTDIR: the
# main window in English and in Chinese after a scan of the demo reader (under Xvfb), and every
# dialog in both languages (drawn offscreen by their tests).
#   scripts/screenshots.sh OUTDIR
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvan mainwindow_widgets_test scan_controller_test \
    tagdialogs_test configdialogs_test locate_window_test encode_window_test
program=$(cd "$build/src" && pwd)/quorvan

# A program folder of its own, so the language chosen here is not the operator's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"
cp -r "$(dirname "$program")/res" "$work/"

shoot() { # language display name, file
    printf '[Setting]\r\nLanguage=%s\r\n' "$1" | iconv -f UTF-8 -t GBK >"$work/setting.ini"
    xvfb-run -a -s "-screen 0 1280x800x24" "$work/quorvan" --tour 2 --screenshot "$out/$2" \
        | grep '^tour:'
}
# The first start writes the language files; the setting then picks one of them.
shoot English mainwindow_en.png
shoot "中 文" mainwindow_zh.png
# The main window in server mode with the service address drop-down open.
QUORVAN_SHOTS=$out QT_QPA_PLATFORM=offscreen "$build/tests/gui/mainwindow_widgets_test" \
    --gtest_filter='MainWindow.Shot*' --gtest_brief=1 >/dev/null
# The tag list alone after a scan, Tag Access after a refresh and a TID read, the four tag dialogs, configuration, Indy, About, the
# record and read bank dialogs, the user guide, and the frequency plan's progress window.
QUORVAN_SHOTS=$out QT_QPA_PLATFORM=offscreen "$build/tests/gui/scan/scan_controller_test" \
    --gtest_filter='ScanScreenshots*' --gtest_brief=1 >/dev/null
QUORVAN_SHOTS=$out QT_QPA_PLATFORM=offscreen "$build/tests/gui/tagdialogs/tagdialogs_test" \
    --gtest_filter='Screenshots.*' --gtest_brief=1 >/dev/null
QUORVAN_SHOTS=$out QT_QPA_PLATFORM=offscreen "$build/tests/gui/configdialogs/configdialogs_test" \
    --gtest_filter='Shots.*:PlanThroughSession.Shots*' --gtest_brief=1 >/dev/null
# Locate Tag following the simulated locate tag, and Encode Tags after a short job.
QUORVAN_SHOTS=$out QT_QPA_PLATFORM=offscreen "$build/tests/gui/locate/locate_window_test" \
    --gtest_filter='*Screenshots' --gtest_brief=1 >/dev/null
QUORVAN_SHOTS=$out QT_QPA_PLATFORM=offscreen "$build/tests/gui/encode/encode_window_test" \
    --gtest_filter='*Screenshots' --gtest_brief=1 >/dev/null
ls -1 "$out"/*.png
