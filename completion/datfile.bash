# bash completion for datfile: its commands and options, the words of
# --kind, and for files the data files of the current directory
# (LEVEL1.DAT ... LEVEL12.DAT, RIDDLES.DAT, in any case); any file where no
# data file starts with the word typed.
# Installed as share/bash-completion/completions/datfile, which
# bash-completion loads the first time datfile is completed; or source it.

# Whether the name is a data file's (the kind datfile tells from the name).
_datfile_is_data_name() {
    local name=${1##*/}
    name=${name^^}
    [[ $name == RIDDLES.DAT || $name =~ ^LEVEL([1-9]|1[0-2])\.DAT$ ]]
}

# COMPREPLY: the data files that start with $1, or, where none does, the
# files (or, with "json", the *.json files first) that do.
_datfile_files() {
    local cur=$1 want=${2:-data} name
    local -a found=()
    local IFS=$'\n'
    for name in $(compgen -f -- "$cur"); do
        [[ -f $name ]] || continue
        if [[ $want == json ]]; then
            [[ ${name,,} == *.json ]] && found+=("$name")
        elif _datfile_is_data_name "$name"; then
            found+=("$name")
        fi
    done
    compopt -o filenames 2>/dev/null
    if ((${#found[@]})); then
        COMPREPLY=("${found[@]}")
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_datfile() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    local commands="show export import edit merge demo git-setup"
    # The command, and how many operands come before the word, options and
    # their values aside.
    local command="" operands=0 i word ended=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -z $ended && ($word == --kind || $word == -o || $word == --output) ]]; then
            ((i++))
        elif [[ -z $ended && $word == -- ]]; then
            ended=yes
        elif [[ -n $ended || $word != -?* ]]; then
            if [[ -z $command ]]; then command=$word; else ((operands++)); fi
        fi
    done
    case $prev in
        --kind)
            COMPREPLY=($(compgen -W "level riddles" -- "$cur"))
            return 0
            ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0
            ;;
    esac
    if [[ -z $ended && $cur == --kind=* ]]; then
        COMPREPLY=($(compgen -W "level riddles" -- "${cur#--kind=}"))
        return 0
    fi
    if [[ -z $ended && $cur == -* ]]; then
        local options="-h --help --version"
        case $command in
            show | export) options+=" --kind -o --output" ;;
            import | edit | merge) options+=" --kind" ;;
            demo) options+=" --force" ;;
            git-setup) options+=" --global" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi
    case $command in
        "") COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        demo)
            compopt -o filenames 2>/dev/null
            ((operands == 0)) && COMPREPLY=($(compgen -d -- "$cur"))
            ;;
        import)
            if ((operands == 0)); then _datfile_files "$cur" json
            elif ((operands == 1)); then _datfile_files "$cur"
            fi
            ;;
        edit | export) ((operands == 0)) && _datfile_files "$cur" ;;
        show | merge) _datfile_files "$cur" ;;
    esac
    return 0
}
complete -F _datfile datfile
