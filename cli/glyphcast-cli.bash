# bash completion for glyphcast-cli

_glyphcast_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local options="-h --help -V --version -o --output -f --format -s --size -m --mode
        -c --char -q --quality --font-size --pitch-x --pitch-y --dpi --background --max-pixels --max-memory --max-work -j --jobs
        -W --width -H --height --cell-aspect --fit --color --invert --font --newline
        --html-page --paper --cells --chars --match"

    case $prev in
        -o | --output)
            # Text and HTML files, and folders (for several pictures). Pictures are not
            # offered: a picture chosen here by mistake would be the one replaced.
            _glyphcast_cli_files "txt html htm"
            COMPREPLY+=($(compgen -d -S / -- "$cur"))
            compopt -o nospace -o filenames 2>/dev/null
            return
            ;;
        -f | --format)
            COMPREPLY=($(compgen -W "text html bmp jpg png ansi txt htm jpeg" -- "$cur"))
            return
            ;;
        --paper)
            COMPREPLY=($(compgen -W "auto dark light" -- "$cur"))
            return
            ;;
        --cells)
            COMPREPLY=($(compgen -W "auto fg fgbg" -- "$cur"))
            return
            ;;
        --color)
            COMPREPLY=($(compgen -W "auto always never none 16 256 truecolor" -- "$cur"))
            return
            ;;
        --newline)
            COMPREPLY=($(compgen -W "lf crlf" -- "$cur"))
            return
            ;;
        --match)
            COMPREPLY=($(compgen -W "shape tone ramp" -- "$cur"))
            return
            ;;
        --font)
            # Family names fontconfig knows, whole even with blanks in them; styles follow
            # after a colon.
            local family
            COMPREPLY=()
            while IFS= read -r family; do
                [[ $family == "$cur"* ]] && COMPREPLY+=("$family")
            done < <(fc-list : family 2>/dev/null | cut -d, -f1 | sort -u)
            compopt -o filenames 2>/dev/null  # quotes the blanks in what is inserted
            return
            ;;
        -m | --mode)
            COMPREPLY=($(compgen -W "1 2 3" -- "$cur"))
            return
            ;;
        --background)
            COMPREPLY=($(compgen -W "white black" -- "$cur"))
            return
            ;;
        -s | --size | -q | --quality | --font-size | --pitch-x | --pitch-y | --dpi | --max-pixels | --max-memory | --max-work | -j | --jobs | -c | --char | --chars | -W | --width | -H | --height | --cell-aspect)
            return  # a value of the user's own
            ;;
    esac

    if [[ $cur == -* && $cur != - ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Pictures in the formats read, and folders to descend into.
    _glyphcast_cli_files "bmp gif jpg jpeg jpe png tga tif tiff webp"
    COMPREPLY+=($(compgen -d -S / -- "$cur"))
    compopt -o nospace -o filenames 2>/dev/null
}

# Files under $cur whose extension, in any case, is one of the words in $1. Plain matching
# with no extended patterns, which a shell may have switched off (shopt -u extglob).
_glyphcast_cli_files() {
    local file extension
    COMPREPLY=()
    while IFS= read -r file; do
        [[ -d $file ]] && continue
        extension=${file##*.}
        [[ $file == *.* && " $1 " == *" ${extension,,} "* ]] && COMPREPLY+=("$file")
    done < <(compgen -f -- "$cur")
}

complete -F _glyphcast_cli glyphcast-cli
