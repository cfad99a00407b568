# Bash completion for duzazida: the options, before the level file or
# after it, and the words they take; a level file (*.lvl) where one is
# wanted, also after "--", which ends the options. Read by bash-completion,
# which loads it the first time duzazida is completed.

_duzazida()
{
    local cur prev words cword split
    _init_completion -s || return

    # The words before this one: the file, if given, and the end of the
    # options. --help and --version stand alone.
    local i file=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --) _filedir lvl; return ;;
            --help | -h | --version) return ;;
            --level | --keys | --sound | --graphics) ((i++)) ;;
            -*) ;;
            *) file=${words[i]} ;;
        esac
    done

    case $prev in
        --sound)
            COMPREPLY=($(compgen -W 'tone bell off' -- "$cur"))
            return
            ;;
        --graphics)
            COMPREPLY=($(compgen -W 'auto kitty sixel text' -- "$cur"))
            return
            ;;
        --keys)
            COMPREPLY=($(compgen -W 'b h x 1 2' -- "$cur"))
            return
            ;;
        --level)
            return
            ;;
    esac
    $split && return
    if [[ $cur == -* || -n $file ]]; then
        COMPREPLY=($(compgen -W '--level --keys --sound --graphics --help --version' -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi
    _filedir lvl
} &&
    complete -F _duzazida duzazida
