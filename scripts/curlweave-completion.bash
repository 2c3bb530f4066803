# bash completion for curlweave: subcommands, options, the values of options that take a fixed
# set, look names and parameter names (asked of curlweave itself, so they are the ones the
# plug-in registers). cmake --install puts it in share/bash-completion/completions/curlweave;
# or `source scripts/curlweave-completion.bash`.

_curlweave_words() {
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$1" -- "$2"))
}

# Parameter names as "Name=": the names hold spaces, so each is one quoted word.
_curlweave_params() {
    local cur=$1 name
    local names
    names=$("${COMP_WORDS[0]}" params --json 2>/dev/null | sed -n 's/^    "name": "\(.*\)",$/\1/p')
    COMPREPLY=()
    while IFS= read -r name; do
        [[ -n $name && $name == "${cur#[\"\']}"* ]] && COMPREPLY+=("$(printf '%q' "$name")=")
    done <<< "$names"
    compopt -o nospace 2>/dev/null
}

_curlweave() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command=""
    local i
    for ((i = 1; i < COMP_CWORD; ++i)); do
        case ${COMP_WORDS[i]} in
            render | params | looks | preset) command=${COMP_WORDS[i]}; break ;;
        esac
    done
    if [[ -z $command ]]; then
        _curlweave_words $'render\nparams\nlooks\npreset\n--help\n--version' "$cur"
        return
    fi
    case $prev in
        -r | --resolution) _curlweave_words $'full\nhalf\nquarter' "$cur"; return ;;
        --order) _curlweave_words $'forward\nshuffled' "$cur"; return ;;
        --progress) _curlweave_words $'human\njson' "$cur"; return ;;
        --missing) _curlweave_words $'error\nhold\nblack' "$cur"; return ;;
        -d | --depth) _curlweave_words $'8\n16\n32' "$cur"; return ;;
        --look) _curlweave_words "$("${COMP_WORDS[0]}" looks 2>/dev/null | sed -n 's/^\([a-z0-9-][a-z0-9-]*\) .*/\1/p')" "$cur"; return ;;
        --set | --key | --hold) _curlweave_params "$cur"; return ;;
        -f | --frames | --fps | --seed | --size | --threads | --shot-start | --reset-at | --collider-offset | \
            --interference-offset) return ;;
        -s | --source | -c | --collider | -i | --interference | -o | --output | --preset | --plugin | \
            --contact-sheet | --progress-file)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return ;;
    esac
    if [[ $cur == -* ]]; then
        local options
        case $command in
            render)
                options='-s --source -c --collider --collider-offset -i --interference --interference-offset -f --frames
                    --shot-start --missing --fps -o --output -d --depth -r --resolution --reset-at --order --seed --size
                    --contact-sheet --threads --full-extent -y --overwrite --progress --progress-file -q --quiet
                    -v --verbose --plugin --look --preset --set --key --hold --help' ;;
            params) options='--json --plugin --help' ;;
            looks) options='--json --help' ;;
            preset) options='-o --output -y --overwrite --plugin --look --preset --set --key --hold --help' ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}

complete -F _curlweave curlweave
