# Bash completion for ruvelo-cli: its commands, each command's options (read from the
# command's own --help, so new options complete without a change here) and the files
# each command takes.

_ruvelo_cli_commands() {
    "$1" --help 2>/dev/null |
        awk '/^Commands:/ { inside = 1; next } inside && /^$/ { exit } inside && /^  [a-z]/ { print $1 }'
}

# The long options of a command, once each: only the lines that start an
# option's entry ("  -q, --quantiser N", "      --fit[=WxH]"), not the
# descriptions that mention one. An optional value is offered both ways,
# "--fit" and "--fit=".
_ruvelo_cli_options() {
    "$1" "$2" --help 2>/dev/null |
        awk 'match($0, /^  (-[a-zA-Z], |    )--[a-z][a-z-]*(\[=)?/) {
                 option = substr($0, RSTART, RLENGTH); sub(/^ *(-[a-zA-Z], )? */, "", option)
                 if (sub(/\[=$/, "", option)) print option "="
                 print option
             }' | LC_ALL=C sort -u
}

_ruvelo_cli() {
    local cur prev words cword
    _init_completion || return

    # "help COMMAND" is the command's help.
    if ((cword == 2)) && [[ ${words[1]} == help ]]; then
        COMPREPLY=($(compgen -W "$(_ruvelo_cli_commands "$1")" -- "$cur"))
        return
    fi

    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_ruvelo_cli_commands "$1")" -- "$cur"))
        fi
        return
    fi

    local command=${words[1]} i
    # After "--" every word is a file.
    local options=1
    for ((i = 2; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && options=0
    done

    if ((options)); then
        case $command:$prev in
            convert:-q | convert:--quantiser | convert:-b | convert:--brightness | \
                convert:-j | convert:--jobs | convert:--threads | convert:--max-bytes)
                return
                ;;
            convert:-p | convert:--palette)
                _filedir
                return
                ;;
            convert:-o | convert:--output)
                _filedir xqi
                return
                ;;
            convert:-d | convert:--output-dir | decode:-d | decode:--output-dir)
                _filedir -d
                return
                ;;
            decode:-o | decode:--output)
                _filedir '@(png|bmp)'
                return
                ;;
            decode:-s | decode:--size)
                return
                ;;
            decode:--format)
                COMPREPLY=($(compgen -W 'png bmp' -- "$cur"))
                return
                ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(_ruvelo_cli_options "$1" "$command")" -- "$cur"))
            # "--fit=" waits for its box.
            [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
            return
        fi
    fi

    case $command in
        convert) _filedir '@(gif|bmp|jpg|jpeg|png|xqi)' ;;
        info | decode) _filedir xqi ;;
    esac
} &&
    complete -F _ruvelo_cli ruvelo-cli
