#!/usr/bin/env bash
# The built manual pages render without a warning (as lintian renders them), carry a NAME line
# that whatis can read, and list every option and command the programs' help texts print, so a
# new option cannot land without its page.
set -uo pipefail
source "$(dirname "$0")/common.sh"
need man lexgrog

man_dir=$QAV_DIST_BUILD_DIR/man
bin=$QAV_BIN_DIR

# page | program and arguments that print one help text of it
helps=(
    "qavcfg|$bin/qavcfg --help"
    "qavcfg-cli|$bin/qavcfg-cli --help"
    "qavcfg-cli|$bin/qavcfg-cli --serial /dev/null --help"
    "qavcfg-cli|$bin/qavcfg-cli upgrade --help"
    "qavsim|$bin/qavsim --help"
)

for page in qavcfg qavcfg-cli qavsim; do
    file=$man_dir/$page.1.gz
    if [[ ! -f $file ]]; then
        fail "$file was not built"
        continue
    fi
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page.1 renders with warnings: $warnings"
    whatis=$(lexgrog "$file" 2>&1)
    [[ $whatis == *"\"$page - "* ]] || fail "$page.1: whatis cannot read its NAME line: $whatis"
done

for entry in "${helps[@]}"; do
    page=${entry%%|*}
    read -ra cmd <<<"${entry#*|}"
    help=$(run_info "${cmd[@]}") || fail "${cmd[*]} did not print its help cleanly"
    # The page as a reader sees it, in plain ASCII and wide enough that no line breaks inside
    # an option.
    text=$(LC_ALL=C MANWIDTH=200 man -l "$man_dir/$page.1.gz" 2>/dev/null)
    options=$(help_options <<<"$help")
    [[ -n $options ]] || fail "${cmd[*]}: no options found in the help"
    while IFS= read -r opt; do
        [[ -z $opt ]] && continue
        grep -qE -- "(^|[^[:alnum:]-])$opt([^[:alnum:]-]|$)" <<<"$text" ||
            fail "$page.1 does not mention $opt (printed by ${cmd[*]})"
    done <<<"$options"
    while IFS= read -r word; do
        [[ -z $word ]] && continue
        # A command is the tag of its own paragraph.
        grep -qE -- "^       $word( |$)" <<<"$text" ||
            fail "$page.1 does not describe the command $word (printed by ${cmd[*]})"
    done < <(help_commands <<<"$help")
done

finish
