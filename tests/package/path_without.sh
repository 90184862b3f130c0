# Sourced by the package tests. path_without DIR TOOL... fills DIR with links to every program on
# PATH except the TOOLs and prints DIR, for a PATH on which those tools are missing.
path_without() {
    local dir="$1"
    shift
    mkdir -p "$dir"
    local entry program name
    local IFS=:
    for entry in $PATH; do
        [ -d "$entry" ] || continue
        for program in "$entry"/*; do
            name="$(basename "$program")"
            [ -x "$program" ] && [ ! -e "$dir/$name" ] || continue
            case " $* " in *" $name "*) continue ;; esac
            ln -s "$program" "$dir/$name"
        done
    done
    echo "$dir"
}
