#!/bin/sh
# Linker launcher for our shared libraries: link_binding_locally.sh LIST NM -- LINK COMMAND...
#
# Every data symbol that the objects and archives of the link define is
# written to LIST and stays preemptible (a dynamic list); what is not on the
# list binds inside the library, as -Bsymbolic does. Left off the list are
# vtables, type information and their names (_ZTV, _ZTI, _ZTS, _ZTT, _ZTC):
# their references become relative relocations instead of symbol lookups
# through every library loaded before (about a thousand lookups in the app
# library). Their identity does not matter: the C++ run time compares type
# information by name. Other data keeps one copy in the process, as before.
# Functions bind as the target's flags say (-Bsymbolic-functions).
# Without the symbols (nm failed, nothing found) the link runs unchanged.
list=$1
nm=$2
shift 3

{
  for arg in "$@"; do
    case $arg in
      @*) cat "${arg#@}" | tr -s ' \t' '\n\n' ;;
      *) printf '%s\n' "$arg" ;;
    esac
  done
} | grep -E '\.(o|obj|a)$' | while IFS= read -r input; do
  [ -f "$input" ] && printf '%s\0' "$input"
done | xargs -0 -r "$nm" -f sysv -g --defined-only 2>/dev/null | awk -F'|' '
  NF >= 7 {
    name = $1; type = $4
    gsub(/ /, "", name); gsub(/ /, "", type)
    if (type == "FUNC" || type == "GNU_IFUNC" || type == "IFUNC") next
    if (name ~ /^_ZT[VISTC]/) next
    print "  \"" name "\";"
  }' | sort -u > "$list.symbols"

if [ -s "$list.symbols" ]; then
  { echo "{"; cat "$list.symbols"; echo "};"; } > "$list"
  rm -f "$list.symbols"
  exec "$@" "-Wl,--dynamic-list=$list"
fi
rm -f "$list.symbols"
exec "$@"
