#!/usr/bin/env bash
# Unpacks Debian 12's own source package of a library into a folder, for the
# cross builds (Windows, WebAssembly), which have no packaged libraries.
#
#   scripts/fetch-debian-source.sh PACKAGE DEST
#
# PACKAGE is an installed binary package (libjpeg62-turbo-dev, say): its
# source package is fetched at exactly the installed version, so a cross
# build uses the same library as the Linux build. PACKAGE=VERSION names a
# source package and version instead. DEST is the folder made for the
# unpacked tree (with Debian's patches applied); it must not exist.
#
# apt reads a private source list, made from the machine's own Debian
# mirrors, and keeps its lists and the downloads in $RUVELO_APT_DIR (default:
# apt/ beside DEST); it checks the signatures and checksums. The machine's
# apt set-up is left alone and no root is needed.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: ${0##*/} PACKAGE[=VERSION] DEST" >&2
  exit 2
fi
package=$1
dest=$(realpath -m "$2")
if [ -e "$dest" ]; then
  echo "${0##*/}: $dest already exists" >&2
  exit 1
fi

if [[ $package == *=* ]]; then
  source_package=${package%%=*}
  version=${package#*=}
else
  if ! installed=$(dpkg-query -W -f='${Status}|${source:Package}|${source:Version}' "$package" 2>/dev/null) ||
     [[ $installed != "install ok installed|"* ]]; then
    echo "${0##*/}: $package is not installed; run scripts/install-deps.sh" >&2
    exit 1
  fi
  IFS='|' read -r _ source_package version <<<"$installed"
fi

apt_dir=${RUVELO_APT_DIR:-$(dirname "$dest")/apt}
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives"
apt_dir=$(realpath "$apt_dir")
options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
         -o Debug::NoLocking=true -q)

# One fetch at a time per apt folder: the lists are shared.
exec 9>"$apt_dir/lock"
flock 9

# The deb-src twins of the machine's deb entries, in either of apt's formats.
sources_list() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    awk '
      function flush(   n, s, i) {
        if (types ~ /(^| )deb( |$)/ && uris != "") {
          n = split(suites, s, /[ \t]+/)
          for (i = 1; i <= n; i++)
            printf "deb-src [signed-by=%s] %s %s %s\n", (signed ? signed : "/usr/share/keyrings/debian-archive-keyring.gpg"), uris, s[i], components
        }
        types = uris = suites = components = signed = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); components = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
      END { flush() }' "$file"
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$file" ] || continue
    sed -n 's/^[ \t]*deb\([ \t]\)/deb-src\1/p' "$file"
  done
}
sources_list | sort -u >"$apt_dir/sources.list.new"
if [ ! -s "$apt_dir/sources.list.new" ]; then
  echo "${0##*/}: no Debian mirror found in /etc/apt" >&2
  exit 1
fi

# The lists are read once per apt folder (and again when the mirrors change).
if ! cmp -s "$apt_dir/sources.list.new" "$apt_dir/sources.list" || [ ! -e "$apt_dir/lists/.updated" ]; then
  mv "$apt_dir/sources.list.new" "$apt_dir/sources.list"
  rm -f "$apt_dir/lists/.updated"
  apt-get "${options[@]}" update >&2
  touch "$apt_dir/lists/.updated"
else
  rm "$apt_dir/sources.list.new"
fi

# The mirrors keep only the newest revisions of each release: when the
# installed one is not there any more, take the newest revision of the same
# upstream version that is (a later fix of the same release), and say so.
downloads=$apt_dir/archives/$source_package
mkdir -p "$downloads"
upstream=${version%-*}
candidates=$( (echo "$version"
  apt-cache "${options[@]}" showsrc "$source_package" 2>/dev/null | sed -n 's/^Version: //p' |
    while read -r candidate; do [ "${candidate%-*}" = "$upstream" ] && echo "$candidate"; done |
    sort -u | sort -r -V) | awk '!seen[$0]++')
fetched=
for candidate in $candidates; do
  if (cd "$downloads" && apt-get "${options[@]}" source --download-only "$source_package=$candidate" >"$downloads/apt.log" 2>&1); then
    fetched=$candidate
    break
  fi
done
if [ -z "$fetched" ]; then
  cat "$downloads/apt.log" >&2
  echo "${0##*/}: Debian's mirrors do not offer $source_package $upstream (the version installed here is $version)" >&2
  exit 1
fi
if [ "$fetched" != "$version" ]; then
  echo "${0##*/}: warning: $source_package $version is not offered any more: took $fetched, the same release with later fixes" >&2
  version=$fetched
fi

dsc=$(ls "$downloads"/"${source_package}"_"${version#*:}".dsc)
# Unpacked beside the downloads (dpkg-source puts a copy of the tarballs
# beside the tree it makes), then moved into place whole.
unpacking=$downloads/unpacking
rm -rf "$unpacking"
dpkg-source -x "$dsc" "$unpacking" >&2
mkdir -p "$(dirname "$dest")"
mv "$unpacking" "$dest"
