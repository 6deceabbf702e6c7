# bash completion for skarnveil-maps: commands, each command's options, zip archives.
_skarnveil_maps() {
    local cur prev command i
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD - 1]}"
    local commands="install installed uninstall verify list extract test split locate"

    command=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        case "${COMP_WORDS[i]}" in
            install | installed | uninstall | verify | list | extract | test | split | locate) command="${COMP_WORDS[i]}"; break ;;
        esac
    done

    case "$prev" in
        --game-dir | --wine-prefix | -d | --output)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
        --password-file)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
        -O | --name-charset)
            # The character sets iconv knows, one name per line without the slashes.
            mapfile -t COMPREPLY < <(compgen -W "$(iconv -l 2>/dev/null | tr -d ',' | sed 's|//||g')" -- "$cur")
            return ;;
        --volume-size | -x)
            return ;;
    esac

    local options
    case "$command" in
        "")
            if [[ "$cur" == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
            else
                # A pack opens the window with it; a command runs without one.
                mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
                COMPREPLY+=($(compgen -f -X '!*.@(zip|ZIP|zip.001)' -- "$cur"))
                compopt -o filenames 2>/dev/null
            fi
            return ;;
        install) options="--game-dir --wine-prefix --password-file --help" ;;
        installed) options="--tsv --names --game-dir --wine-prefix --help" ;;
        uninstall) options="--forget --game-dir --wine-prefix --help" ;;
        verify) options="--game-dir --wine-prefix --help" ;;
        list) options="--tsv --human -v --verbose -O --name-charset --help" ;;
        extract) options="-d -p --to-stdout -x -C --ignore-case -O --name-charset -j --junk-paths
                          --restore-paths -o --overwrite -n --never-overwrite
                          -q --quiet -v --verbose --password-file --help" ;;
        test) options="-q --quiet -O --name-charset --password-file --help" ;;
        split) options="--volume-size --output --overwrite --first-volume-naming --help" ;;
        locate) options="--tsv --help" ;;
    esac
    if [[ "$cur" == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ "$command" == uninstall || "$command" == verify ]]; then
        # The installed packs' names, from the game folder or prefix given on the line.
        local -a where=()
        for ((i = 1; i < COMP_CWORD; i++)); do
            case "${COMP_WORDS[i]}" in
                --game-dir | --wine-prefix) where+=("${COMP_WORDS[i]}" "${COMP_WORDS[i + 1]}") ;;
            esac
        done
        local IFS=$'\n'
        mapfile -t COMPREPLY < <(compgen -W "$(skarnveil-maps installed --names "${where[@]}" 2>/dev/null)" -- "$cur")
    elif [[ "$command" != locate && "$command" != installed && "$command" != uninstall ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.@(zip|ZIP|exe|EXE|zip.[0-9][0-9][0-9])' -- "$cur")
        mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
    fi
}
complete -F _skarnveil_maps skarnveil-maps
