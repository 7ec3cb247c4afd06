# bash completion for glyphcast-cli

_glyphcast_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local options="-h --help -V --version -o --output -f --format -s --size -m --mode
        -c --char -q --quality --font-size --pitch-x --pitch-y --dpi --background --max-pixels -j --jobs
        -W --width -H --height --cell-aspect --fit --color --invert --font --newline
        --html-page"

    case $prev in
        -o | --output)
            # Files of the formats written, and folders (for several pictures).
            COMPREPLY=($(compgen -f -X '!*.@(txt|html|htm|bmp|jpg|jpeg|png|TXT|HTML|HTM|BMP|JPG|JPEG|PNG)' -- "$cur")
                $(compgen -d -S / -- "$cur"))
            compopt -o nospace -o filenames 2>/dev/null
            return
            ;;
        -f | --format)
            COMPREPLY=($(compgen -W "text html bmp jpg png ansi txt htm jpeg" -- "$cur"))
            return
            ;;
        --color)
            COMPREPLY=($(compgen -W "auto none 16 256 truecolor" -- "$cur"))
            return
            ;;
        --newline)
            COMPREPLY=($(compgen -W "lf crlf" -- "$cur"))
            return
            ;;
        --font)
            # Family names fontconfig knows; styles follow after a colon.
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(fc-list : family 2>/dev/null | cut -d, -f1 | sort -u)" -- "$cur"))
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
        -s | --size | -q | --quality | --font-size | --pitch-x | --pitch-y | --dpi | --max-pixels | -j | --jobs | -c | --char | -W | --width | -H | --height | --cell-aspect)
            return  # a value of the user's own
            ;;
    esac

    if [[ $cur == -* && $cur != - ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    # Pictures in the formats read, and folders to descend into.
    COMPREPLY=($(compgen -f -X '!*.@(bmp|gif|jpg|jpeg|jpe|png|tga|tif|tiff|webp|BMP|GIF|JPG|JPEG|JPE|PNG|TGA|TIF|TIFF|WEBP)' -- "$cur")
        $(compgen -d -S / -- "$cur"))
    compopt -o nospace -o filenames 2>/dev/null
}

complete -F _glyphcast_cli glyphcast-cli
