#!/bin/bash
# cmake --install into a fresh prefix: the renderer, the plug-in where the renderer finds it,
# the looks and the bash completion; then the installed renderer renders with the installed
# plug-in and looks, and the completion completes. Usage: install_check.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export CURLWEAVE_LOG_DIR=$work/logs
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
[[ -x $prefix/bin/curlweave ]] || fail "no bin/curlweave"
plugin=$(find "$prefix" -name Curlweave.so)
[[ -n $plugin ]] || fail "no Curlweave.so under the prefix"
[[ $(ls "$prefix/share/curlweave/looks"/*.json | wc -l) -ge 5 ]] || fail "the looks are not in share/curlweave/looks"
completion=$prefix/share/bash-completion/completions/curlweave
[[ -f $completion ]] || fail "no bash completion"

# Moved elsewhere, the prefix still works: the renderer finds its plug-in and looks by their
# place relative to itself.
mv "$prefix" "$work/moved"
prefix=$work/moved
completion=$prefix/share/bash-completion/completions/curlweave
cd "$work"
err=$("$prefix/bin/curlweave" render -v --look coral --size 64x36 -f 1 -o frame.png 2>&1 >/dev/null) || fail "render: $err"
[[ $err == *"plug-in $prefix/"*"/curlweave/Curlweave.so"* ]] || fail "the installed renderer did not load the installed plug-in: $err"
[[ -f frame.png ]] || fail "no frame written"
"$prefix/bin/curlweave" looks | grep -q "from $prefix/share/curlweave/looks" || fail "looks not read from the prefix"

complete_line() {  # the completions of the words given, the last one being completed
    PATH=$prefix/bin:$PATH bash -c 'source "$0"; COMP_WORDS=("${@}"); COMP_CWORD=$(($# - 1)); _curlweave; printf "%s\n" "${COMPREPLY[@]}"' \
        "$completion" "$@"
}
[[ $(complete_line curlweave ren) == render ]] || fail "subcommand: $(complete_line curlweave ren)"
[[ $(complete_line curlweave render --ord) == --order ]] || fail "option: $(complete_line curlweave render --ord)"
[[ $(complete_line curlweave render --missing h) == hold ]] || fail "--missing value"
[[ $(complete_line curlweave render --look co) == coral ]] || fail "look: $(complete_line curlweave render --look co)"
[[ $(complete_line curlweave render --set "Near L") == 'Near\ Length\ \(nearl\ px\)=' ]] ||
    fail "parameter: $(complete_line curlweave render --set "Near L")"
echo "installed and found: $plugin"
