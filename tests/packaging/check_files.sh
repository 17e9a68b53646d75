#!/bin/bash
# The files a system install adds, from a build: a manual page for vexa and for
# each command it lists, well formed and naming every option of the command's
# --help; a bash completion that completes commands, subcommands, options and
# file names; the desktop entry and the systemd units as their own tools check
# them; and `cmake --install` putting each where its reader looks.
#
#   check_files.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
vexa=$build/apps/vexa
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

commands=$("$vexa" --help | awk '/^commands:/ {on = 1; next} /^$/ {on = 0} on && /^  [a-z]/ {print $1}')
[ -n "$commands" ] || fail "vexa --help lists no commands"
for name in "" $commands; do
  page=vexa${name:+-$name}
  file=$build/man/man1/$page.1
  [ -f "$file" ] || fail "no manual page $page.1"
  warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1) || fail "groff cannot read $page.1"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  text=$(MANWIDTH=200 man -l "$file" 2>/dev/null | sed 's/.\x08//g')
  grep -q "^NAME" <<<"$text" && grep -q "^SYNOPSIS" <<<"$text" || fail "$page.1 lacks NAME or SYNOPSIS"
  # Every option the help names is on the page.
  for option in $("$vexa" $name --help | grep -oE -- '(^|[ [(])--?[a-z][a-z-]*' | tr -d ' [(' | sort -u); do
    grep -qe "$option" <<<"$text" || fail "$page.1 does not name $option"
  done
done
# Outputs are taken whole before they are searched: under pipefail a grep -q
# that stops reading early fails the pipeline with its writer's SIGPIPE.
grep -q "^NAME" <<<"$(cd "$build/man" && man -l man1/vexa-sim.1 2>/dev/null)" ||
  fail "vexa-sim.1 does not show the simulator's page"
grep -q "vexa-serve(1)" <(man -l "$build/man/man1/vexa.1" 2>/dev/null | sed 's/.\x08//g' | tr -d '\n ') ||
  fail "vexa.1 does not refer to vexa-serve(1)"

# The completion, as bash runs it for "vexa WORDS<Tab>".
completion=$build/completion/vexa
bash -n "$completion" || fail "the completion is no bash"
mkdir -p "$work/files" && touch "$work/files/drive.log"
complete_words() {
  (cd "$work/files" && bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
    _vexa; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@")
}
expect_completion() {  # WANTED WORDS...
  local wanted=$1; shift
  local offered
  offered=$(complete_words "$@")
  grep -qx -- "$wanted" <<<"$offered" || fail "completing '$*' does not offer $wanted: $(tr '\n' ' ' <<<"$offered")"
}
expect_completion serve vexa se
expect_completion --listen vexa serve --l
expect_completion --log vexa serve --l
expect_completion send vexa waypoints ""
expect_completion get vexa waypoints g
expect_completion --route vexa waypoints send --r
expect_completion drive.log vexa track --record d
expect_completion drive.log vexa play d
[ -z "$(complete_words vexa track --tick "")" ] || fail "the value of --tick is completed with names"

# The desktop entry and the units, as their own tools check them.
desktop-file-validate "$source/packaging/vexa-init.desktop" || fail "the desktop entry is not valid"
grep -qx "Exec=vexa init" "$source/packaging/vexa-init.desktop" || fail "the desktop entry does not run vexa init"
cp "$build/systemd/vexa.socket" "$build/systemd/vexa.service" "$work/"
sed -i "s|^ExecStart=.*/vexa serve$|ExecStart=$vexa serve|" "$work/vexa.service"
grep -q "^ExecStart=$vexa serve$" "$work/vexa.service" || fail "vexa.service does not run vexa serve"
grep -qx "ListenStream=127.0.0.1:2947" "$work/vexa.socket" || fail "vexa.socket does not listen on 127.0.0.1:2947"
if command -v systemd-analyze >/dev/null; then
  # Unknown keys are only warned about: any output is a fault.
  said=$(MANPATH=$build/man systemd-analyze verify "$work/vexa.socket" "$work/vexa.service" 2>&1) ||
    fail "systemd-analyze verify: $said"
  [ -z "$said" ] || fail "systemd-analyze verify: $said"
else
  echo "systemd-analyze not installed: the units are not verified"
fi

# Where the install puts them.
DESTDIR=$work/root cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$work/root$prefix
for f in share/man/man1/vexa.1 share/man/man1/vexa-serve.1 share/bash-completion/completions/vexa \
         share/applications/vexa-init.desktop share/icons/hicolor/32x32/apps/vexa.png \
         share/icons/hicolor/16x16/apps/vexa.png lib/systemd/system/vexa.socket lib/systemd/system/vexa.service; do
  [ -f "$root/$f" ] || fail "cmake --install does not install $f"
done
grep -q "^ExecStart=$prefix/bin/vexa serve$" "$root/lib/systemd/system/vexa.service" ||
  fail "the installed vexa.service does not run $prefix/bin/vexa"
# The dialogs' library beside the module, where the module's loader looks first.
module=$(find "$root" -name libvexa32.so.1 -printf '%h\n')
dialogs=$(find "$root" -name libvexa32-dialogs.so.1 -printf '%h\n')
[ -n "$dialogs" ] || fail "cmake --install does not install libvexa32-dialogs.so.1"
[ "$dialogs" = "$module" ] || fail "the dialogs' library is not beside the module: ${dialogs#$root} and ${module#$root}"
[ -z "$(find "$root" -name libvexa32-dialogs.so)" ] || fail "the dialogs' library has a development link"
# The designer plugin beside the position plugin, in Qt's plugin folder relative to the prefix.
position=$(find "$root" -name libqtposition_vexa.so -printf '%h\n')
designer=$(find "$root" -name libvexa_designer.so -printf '%h\n')
if [ -n "$position" ] && [ -n "$designer" ]; then
  [ "$(dirname "$position")" = "$(dirname "$designer")" ] ||
    fail "the plugins are apart: ${position#$root} and ${designer#$root}"
fi
echo "manual pages, completion, desktop entry, units and the dialogs' library are in order"
