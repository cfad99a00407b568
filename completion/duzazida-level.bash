# Bash completion for duzazida-level: its commands, each command's options
# and the words they take, and files by what the command reads: level
# files (*.lvl) or texts (*.txt). Read by bash-completion, which loads it
# the first time duzazida-level is completed.

_duzazida_level()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command: the first word after the program that is no option
    # (and no value of -o).
    local command="" index
    for ((index = 1; index < cword; index++)); do
        case ${words[index]} in
            -o | --output | --level | --keys | --format | --scale | --code) ((index++)) ;;
            -*) ;;
            *)
                command=${words[index]}
                break
                ;;
        esac
    done

    case $prev in
        -o | --output)
            case $command in
                atlas) _filedir -d ;;
                pack) _filedir lvl ;;
                tiles) _filedir '@(png|txt)' ;;
                render | diff) _filedir '@(png|bin|ans|txt)' ;;
                *) _filedir ;;
            esac
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'png bin ans txt' -- "$cur"))
            return
            ;;
        --scale)
            COMPREPLY=($(compgen -W '1 2 3 4' -- "$cur"))
            return
            ;;
        --keys)
            COMPREPLY=($(compgen -W 'b h x 1 2' -- "$cur"))
            return
            ;;
        --level | --code)
            return
            ;;
    esac
    $split && return

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W 'dump pack info tiles render atlas find diff' -- "$cur"))
        fi
        return
    fi

    local options
    case $command in
        dump) options='--level --ascii' ;;
        pack) options='--output' ;;
        info) options='' ;;
        tiles) options='--output --plain' ;;
        render) options='--output --level --keys --format --scale --playfield --all --plain --quiet' ;;
        atlas) options='--output --viewer --quiet' ;;
        find) options='--count --files-with-matches --quiet --code' ;;
        diff) options='--output' ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    case $command in
        pack) _filedir txt ;;
        tiles) ;;
        *) _filedir lvl ;;
    esac
} &&
    complete -F _duzazida_level duzazida-level
