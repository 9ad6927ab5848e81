# bash completion for leveledit and riddleedit: their options (they take no
# other arguments). Installed as share/bash-completion/completions/leveledit
# and .../riddleedit; or source it.
_leveledit_riddleedit() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    ((COMP_CWORD == 1)) && COMPREPLY=($(compgen -W "-h --help --version" -- "$cur"))
    return 0
}
complete -F _leveledit_riddleedit leveledit riddleedit
