#!/usr/bin/env bash
# Writes a help2man include file whose COMMANDS section holds each command's own --help,
# formatted by help2man, so the manual page of ruvelo-cli shows every command and option.
# Usage: cli-commands-section.sh RUVELO-CLI OUTPUT
set -euo pipefail
program=$1
output=$2

# The commands are the first words of the indented lines of the "Commands:" block.
mapfile -t commands < <("$program" --help |
  awk '/^Commands:/ { inside = 1; next } inside && /^$/ { exit } inside && /^  [a-z]/ { print $1 }')
if [ ${#commands[@]} -eq 0 ]; then
  echo "$0: '$program --help' lists no commands" >&2
  exit 1
fi

# help2man makes a page of one command's help; its sections become paragraphs headed like
# the help's own ("Options:"), under a subsection named after the command.
page_to_subsection='
  function heading(title) {
    gsub(/"/, "", title)
    return toupper(substr(title, 1, 1)) tolower(substr(title, 2))
  }
  /^\.SH SYNOPSIS/ { body = 1; print ".SS " command; next }
  !body { next }
  /^\.SH (AUTHOR|"REPORTING BUGS"|COPYRIGHT|"SEE ALSO")/ { exit }
  /^\.SH DESCRIPTION/ { print ".PP"; next }
  /^\.S[HS] / { title = $0; sub(/^\.S[HS] /, "", title); sub(/:"?$/, "", title)
                print ".PP"; print "\\fI" heading(title) ":\\fR"; next }
  { print }
'

temporary=$(mktemp "$output.XXXXXX")
trap 'rm -f "$temporary"' EXIT
{
  echo "[COMMANDS]"
  for command in "${commands[@]}"; do
    help2man --no-info --help-option="$command --help" --version-string=unused "$program" |
      awk -v command="$command" "$page_to_subsection"
  done
} >"$temporary"
mv "$temporary" "$output"
trap - EXIT
