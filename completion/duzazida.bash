# Bash completion for duzazida: a level file first (*.lvl), then the
# options after it and the words they take. Read by bash-completion,
# which loads it the first time duzazida is completed.

_duzazida()
{
    local cur prev words cword split
    _init_completion -s || return

    if [[ $cword -eq 1 ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            _filedir lvl
        fi
        return
    fi
    # --help and --version stand alone.
    [[ ${words[1]} == --help || ${words[1]} == --version ]] && return

    case $prev in
        --sound)
            COMPREPLY=($(compgen -W 'tone bell off' -- "$cur"))
            return
            ;;
        --level)
            return
            ;;
        --keys)
            COMPREPLY=($(compgen -W 'b h x 1 2' -- "$cur"))
            return
            ;;
    esac
    $split && return
    COMPREPLY=($(compgen -W '--level --keys --sound' -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
} &&
    complete -F _duzazida duzazida
