#!/usr/bin/env bash
# Tests of what an install and the Debian package hold, with the programs that use those files.
# Usage: install_test.sh CASE BUILD-DIR SOURCE-DIR
#   tree        installs into BUILD-DIR/tests/install-tree with DESTDIR and a prefix of its own
#   manifest    the tree holds exactly expected-files.txt, programs without RPATH, icons at their sizes
#   validate    desktop-file-validate and appstreamcli validate pass on the installed files
#   mime        update-mime-database and xdg-mime/gio name image/x-xqi by content, not by name
#   completion  the installed bash completion offers commands, options and the right files
#   man         the manual pages render cleanly and hold every option of every command
#   package     the .deb builds, lists the expected files, has its dependencies and passes lintian
# Exit status 77 (skipped) when a program the case needs is missing.
set -euo pipefail

case_name=$1
build=$(realpath "$2")
source=$(realpath "$3")
tree=$build/tests/install-tree
prefix=/opt/ruvelo
root=$tree$prefix
expected=$source/tests/install/expected-files.txt

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need() {
    local program
    for program in "$@"; do
        if ! command -v "$program" >/dev/null; then
            echo "SKIP: $program is not installed (scripts/install-deps.sh installs it)" >&2
            exit 77
        fi
    done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The files under a folder, as paths relative to it, sorted.
files_under() {
    (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

# The width and height of a PNG, from its IHDR chunk.
png_size() {
    od -A n -t u1 -j 16 -N 8 "$1" | awk '{ printf "%dx%d\n", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
                                                         $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

case_tree() {
    rm -rf "$tree"
    DESTDIR=$tree cmake --install "$build" --prefix "$prefix" >/dev/null
}

case_manifest() {
    need readelf
    # Everything lands under DESTDIR + prefix, and nothing else: no tests, benchmarks or tools.
    diff -u <(sed "s|^|${prefix#/}/|" "$expected" | LC_ALL=C sort) <(files_under "$tree") ||
        fail "the install differs from tests/install/expected-files.txt (- expected, + installed)"
    local program
    for program in ruvelo ruvelo-cli; do
        [ -x "$root/bin/$program" ] || fail "bin/$program is not executable"
        if readelf -d "$root/bin/$program" | grep -E 'RPATH|RUNPATH'; then
            fail "bin/$program has a library search path"
        fi
    done
    local plugin
    for plugin in "$root"/lib/*/gdk-pixbuf-2.0/*/loaders/*.so "$root"/lib/*/qt6/plugins/imageformats/*.so; do
        if readelf -d "$plugin" | grep -E 'RPATH|RUNPATH'; then fail "$plugin has a library search path"; fi
    done
    local icon size
    for icon in "$root"/share/icons/hicolor/*/apps/*.png; do
        size=$(basename "$(dirname "$(dirname "$icon")")")
        [ "$(png_size "$icon")" = "$size" ] || fail "$icon is $(png_size "$icon"), not $size"
    done
}

case_validate() {
    need desktop-file-validate appstreamcli
    local desktop=$root/share/applications/org.ruvelo.Ruvelo.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
    appstreamcli validate --no-net "$root/share/metainfo/org.ruvelo.Ruvelo.metainfo.xml" ||
        fail "appstreamcli refuses the metainfo file"
    local icon
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    compgen -G "$root/share/icons/hicolor/*/apps/$icon.png" >/dev/null ||
        fail "the desktop entry's icon $icon is not installed"
}

case_mime() {
    need update-mime-database xdg-mime mimetype gio
    export XDG_DATA_HOME=$scratch/data
    mkdir -p "$XDG_DATA_HOME/mime/packages"
    cp "$root/share/mime/packages/ruvelo.xml" "$XDG_DATA_HOME/mime/packages/"
    update-mime-database "$XDG_DATA_HOME/mime" 2>/dev/null
    # No desktop environment: xdg-mime asks mimetype(1), which lets strong magic beat the name.
    unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

    local cli=$root/bin/ruvelo-cli sample=$source/res/samples/ruvelo-sample.png
    head -c 64 /dev/urandom >"$scratch/palette.pal"
    "$cli" convert --quiet -o "$scratch/stream.xqi" "$sample"
    "$cli" convert --quiet -p "$scratch/palette.pal" -o "$scratch/with-palette.xqi" "$sample"
    local slices
    slices=$(tail -c +9 "$scratch/stream.xqi" | od -A n -t x1 -v | tr -d ' \n')

    # name | what it holds | type xdg-mime names | type gio names ("-": gio trusts a known extension)
    local cases=(
        "picture.xqi|stream|image/x-xqi|image/x-xqi"
        "looks-like.png|stream|image/x-xqi|-"
        "no-extension|stream|image/x-xqi|image/x-xqi"
        "palette|with-palette|image/x-xqi|image/x-xqi"
        "odd-width|header 000001b2 0191 0130|application/octet-stream|application/octet-stream"
        "no-start-code|header 000001b2 0190 0130 ff|application/octet-stream|application/octet-stream"
        "real.png|png|image/png|image/png"
    )
    local row name content want_xdg want_gio got file
    for row in "${cases[@]}"; do
        IFS='|' read -r name content want_xdg want_gio <<<"$row"
        file=$scratch/$name
        case $content in
            stream) cp "$scratch/stream.xqi" "$file" ;;
            with-palette) cp "$scratch/with-palette.xqi" "$file" ;;
            png) cp "$sample" "$file" ;;
            header*) printf '%b' "$(echo "${content#header }$slices" | tr -d ' ' | sed 's/../\\x&/g')" >"$file" ;;
        esac
        got=$(xdg-mime query filetype "$file")
        [ "$got" = "$want_xdg" ] || fail "xdg-mime names $name ($content) $got, not $want_xdg"
        if [ "$want_gio" != - ]; then
            got=$(gio info -a standard::content-type "$file" | sed -n 's/^ *standard::content-type: //p')
            [ "$got" = "$want_gio" ] || fail "gio names $name ($content) $got, not $want_gio"
        fi
    done
}

case_completion() {
    local main=/usr/share/bash-completion/bash_completion
    [ -r "$main" ] || { echo "SKIP: bash-completion is not installed" >&2; exit 77; }
    mkdir -p "$scratch/files/sub"
    touch "$scratch/files/"{a.png,b.JPG,c.xqi,d.txt,e.bmp}
    cd "$scratch/files"

    # line typed before Tab | the words offered, sorted
    local cases=(
        "ruvelo-cli |convert decode info"
        "ruvelo-cli de|decode"
        "ruvelo-cli -|--help --version"
        "ruvelo-cli convert --qu|--quantiser --quiet"
        "ruvelo-cli convert |a.png b.JPG c.xqi e.bmp sub"
        "ruvelo-cli convert -q 4 -p |a.png b.JPG c.xqi d.txt e.bmp sub"
        "ruvelo-cli convert -d |sub"
        "ruvelo-cli convert -q |"
        "ruvelo-cli convert --max-bytes |"
        "ruvelo-cli convert --fi|--fit --fit="
        "ruvelo-cli convert --no|--no-fit --no-overwrite"
        "ruvelo-cli convert --st|--stats"
        "ruvelo-cli help |convert decode info"
        "ruvelo-cli help c|convert"
        "ruvelo-cli info |c.xqi sub"
        "ruvelo-cli info --j|--json"
        "ruvelo-cli info -- --j|"
        "ruvelo-cli decode |c.xqi sub"
        "ruvelo-cli decode -o |a.png e.bmp sub"
        "ruvelo-cli decode --format |bmp png"
        "ruvelo-cli decode --fo|--format"
        "ruvelo-cli decode --size |"
    )
    local row line want got
    for row in "${cases[@]}"; do
        IFS='|' read -r line want <<<"$row"
        got=$(PATH=$root/bin:$PATH bash -c '
            source "$1"
            source "$2"
            line=$3
            read -ra COMP_WORDS <<<"$line"
            [[ $line == *" " ]] && COMP_WORDS+=("")
            COMP_LINE=$line COMP_POINT=${#line} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMPREPLY=()
            _ruvelo_cli ruvelo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | xargs' \
            - "$main" "$root/share/bash-completion/completions/ruvelo-cli" "$line")
        [ "$got" = "$want" ] || fail "'$line<Tab>' offers '$got', not '$want'"
    done
}

case_man() {
    need man
    local cli=$root/bin/ruvelo-cli
    local page text command option
    for page in ruvelo-cli ruvelo; do
        text=$scratch/$page.txt
        LC_ALL=C MANWIDTH=200 man --warnings -l "$root/share/man/man1/$page.1.gz" >"$text" 2>"$scratch/warnings"
        [ ! -s "$scratch/warnings" ] || fail "$page(1) renders with warnings: $(cat "$scratch/warnings")"
    done
    # Every command's help reaches ruvelo-cli(1): each of its options, and its exit status.
    local commands=0
    for command in $("$cli" --help | awk '/^Commands:/ { on = 1; next } on && /^$/ { exit } on { print $1 }'); do
        commands=$((commands + 1))
        grep -q "^   $command\$" "$scratch/ruvelo-cli.txt" || fail "ruvelo-cli(1) has no section for $command"
        for option in $("$cli" "$command" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
            grep -qF -- "$option" "$scratch/ruvelo-cli.txt" ||
                fail "ruvelo-cli(1) lacks $option of $command"
        done
    done
    # Justified lines may widen the space between the two words.
    [ "$(grep -cE '^ *Exit +status:' "$scratch/ruvelo-cli.txt")" -ge "$commands" ] ||
        fail "ruvelo-cli(1) lacks the exit status of a command"
    grep -q '^EXIT STATUS$' "$scratch/ruvelo-cli.txt" || fail "ruvelo-cli(1) has no EXIT STATUS section"
    # Each example is a line of its own, not run together with the next into one command line.
    local example
    while IFS= read -r example; do
        grep -qxF -- "$example" <(sed 's/^ *//; s/ *$//' "$scratch/ruvelo-cli.txt") ||
            fail "ruvelo-cli(1) has no line of its own for the example '$example'"
    done < <(for command in "" convert info decode; do
                 "$cli" $command --help | awk '/^Examples:/ { on = 1; next } on && /^$/ { exit } on && /^  [a-z]/' |
                     sed 's/^ *//'
             done)
    # --version's library lines are not the page's text.
    ! grep -q 'libpng' "$scratch/ruvelo-cli.txt" || fail "ruvelo-cli(1) holds the --version output"
    # The dialog answers --help without a display, as help2man needs it to at build time.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/ruvelo" --help >"$scratch/help" ||
        fail "ruvelo --help fails without a display"
    grep -q '^Usage: ruvelo' "$scratch/help" || fail "ruvelo --help prints no usage"
    grep -qF -- '--version' "$scratch/ruvelo.txt" || fail "ruvelo(1) lacks --version"
}

case_package() {
    need cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog lintian
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" ||
        { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
    local deb
    deb=$(compgen -G "$scratch/package/ruvelo_*.deb") || fail "cpack made no ruvelo_*.deb"
    diff -u <(sed 's|^|./usr/|' "$expected" | LC_ALL=C sort) \
        <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort) ||
        fail "the package differs from tests/install/expected-files.txt under /usr (- expected, + packaged)"
    # dpkg-shlibdeps worked the dependencies out from the binaries.
    local depends
    depends=$(dpkg-deb --field "$deb" Depends)
    for library in libc6 libqt6widgets6 libpng16-16 libjpeg62-turbo libgdk-pixbuf-2.0-0; do
        [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
    done
    [ "$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)" = "$(dpkg-deb --field "$deb" Version)" ] ||
        fail "packaging/changelog's latest entry is not the package's version"
    # Errors fail; warnings and the rest are shown in the test's output.
    lintian --no-tag-display-limit "$deb" 2>/dev/null >"$scratch/lintian" || true
    cat "$scratch/lintian"
    if grep -q '^E: ' "$scratch/lintian"; then fail "lintian reports errors"; fi
}

"case_$case_name"
