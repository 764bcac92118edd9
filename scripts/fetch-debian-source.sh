#!/bin/sh
# Fetches one Debian source package for the build, checks it and
# unpacks it with Debian's patches applied:
#   scripts/fetch-debian-source.sh PACKAGE VERSION DEST SHA256-OF-EACH-FILE...
# The source line (deb-src) is added for this download only: apt-get runs on
# a private list of sources, index and cache under DEST's parent, so the
# machine's own apt configuration is never touched. apt checks the files
# against the signed index; each file's SHA-256 must also be one of those
# given, so a changed upload is refused rather than built. DEST is made only
# once everything checked out (an existing DEST is left as it is).
set -eu
[ $# -ge 4 ] || { echo "usage: $0 PACKAGE VERSION DEST SHA256..." >&2; exit 2; }
package="$1"
version="$2"
dest="$3"
shift 3
[ -d "$dest" ] && exit 0

work="$(dirname "$dest")/.fetch-$package"
rm -rf "$work"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/files"
# The mirror the machine already uses for its packages.
mirror="$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="$(sed -n 's/^deb \(http[^ ]*\/debian\) .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n 1)"
[ -n "$mirror" ] || mirror="http://deb.debian.org/debian"
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
echo "deb-src $mirror $codename main" >"$work/sources.list"
apt_options="-o Dir::Etc::SourceList=$work/sources.list -o Dir::Etc::SourceParts=/dev/null
-o Dir::State::Lists=$work/lists -o Dir::Cache=$work/cache -o APT::Sandbox::User=root"
# shellcheck disable=SC2086
apt-get -qq $apt_options update
# shellcheck disable=SC2086
(cd "$work/files" && apt-get -qq $apt_options source --download-only "$package=$version" >/dev/null)

for file in "$work/files"/*; do
  sum="$(sha256sum "$file" | cut -d' ' -f1)"
  known=""
  for expected in "$@"; do [ "$sum" = "$expected" ] && known=yes; done
  if [ -z "$known" ]; then
    echo "$(basename "$file"): SHA-256 $sum is not the one this build was made for" >&2
    exit 1
  fi
done

upstream="${version%-*}"
unpacked="$work/$package-$upstream"
tar -xf "$work/files/${package}_$upstream.orig.tar."* -C "$work"
tar -xf "$work/files/${package}_$version.debian.tar."* -C "$unpacked"
# Debian's patches, as dpkg-source would apply them. git apply stands in for
# patch(1), which a fresh machine may lack; the ceiling keeps it from taking
# the build's own repository around DEST for the patch's.
if [ -f "$unpacked/debian/patches/series" ]; then
  grep -v '^[[:space:]]*\(#\|$\)' "$unpacked/debian/patches/series" | while read -r patch _; do
    GIT_CEILING_DIRECTORIES="$work" git -C "$unpacked" apply -p1 "debian/patches/$patch"
  done
fi
mv "$unpacked" "$dest"
rm -rf "$work"
