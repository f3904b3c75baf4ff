#!/usr/bin/env bash
# Builds the Debian packages, split as Debian splits a program with a library:
#   quorvan         the window program, its shipped language files, desktop entry and icon
#   quorvan-cli     the command-line program
#   libkestavi0     the link library (libkestavi.so.0), with shlibs and the ldconfig trigger
#   libkestavi-dev  its header and the libkestavi.so link
# and for each of the first three a -dbgsym package with the debug symbols stripped from it.
#
#   scripts/package.sh [--build-dir DIR] [--out DIR] [--lintian]
#
# Without --build-dir it configures build-package/ for /usr with Debian's hardening flags and
# builds the three installed targets there. With --build-dir it packages an existing build folder
# as it is, compiling nothing (the test suite does this with its own build). The packages go to
# DIR/packages/ unless --out says otherwise; --lintian checks them afterwards and fails on an
# error or a warning that packaging/lintian-overrides does not explain.
#
# The files come from `cmake --install`; the package descriptions, changelog and copyright from
# packaging/. Only dpkg's own tools assemble them (dpkg-shlibdeps, dpkg-gencontrol, dpkg-deb), so
# no debian/ source folder or dpkg-buildpackage is needed.
set -euo pipefail
caller=$PWD
cd "$(dirname "$0")/.."
source_dir=$PWD

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }

build=""
out=""
check=0
while [ $# -gt 0 ]; do
    case $1 in
        --build-dir) build=$(cd "$caller" && realpath -m "${2:?--build-dir needs a folder}"); shift 2 ;;
        --out) out=$(cd "$caller" && realpath -m "${2:?--out needs a folder}"); shift 2 ;;
        --lintian) check=1; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "package.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
    esac
done

fail() { echo "package.sh: $*" >&2; exit 1; }

if [ -z "$build" ]; then
    . scripts/deps.sh
    quorvan_ensure_packages
    build=build-package
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Debian's hardening flags; debug information is kept for the -dbgsym packages.
    cppflags=$(dpkg-buildflags --get CPPFLAGS)
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DQUORVAN_BENCH=OFF \
        -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
        -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
        -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
        "${launcher[@]}" >/dev/null
    cmake --build "$build" -j "$(nproc)" --target quorvan quorvan-cli kestavi
fi
for tool in dpkg-shlibdeps dpkg-gencontrol dpkg-deb objcopy strip readelf; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done
[ -f "$build/CMakeCache.txt" ] || fail "$build is no build folder"
build=$(cd "$build" && pwd)
out=$(mkdir -p "${out:-$build/packages}" && cd "${out:-$build/packages}" && pwd)

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
changelog_version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
[ "$version" = "$changelog_version" ] ||
    fail "the project is version $version, packaging/changelog's latest entry $changelog_version: add an entry"
[ "$(cache QUORVAN_GUI)" != OFF ] || fail "$build is configured without the window program (QUORVAN_GUI=OFF)"
# The package is reproducible: every file carries the date of the latest changelog entry.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)
export SOURCE_DATE_EPOCH
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

for package in libkestavi0 libkestavi-dev quorvan quorvan-cli; do
    rm -f "$out/${package}_"*.deb "$out/${package}-dbgsym_"*.deb
done
work=$(mktemp -d "$build/package-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir debian
cp "$source_dir/packaging/control" "$source_dir/packaging/changelog" debian/

# Everything installed, under /usr, with the library in Debian's multiarch folder whatever
# libdir the build folder was configured with.
stage=$work/stage
cmake --install "$build" --prefix "$stage/usr" >/dev/null
libdir=$(cache CMAKE_INSTALL_LIBDIR)
if [ "$libdir" != "lib/$multiarch" ]; then
    mkdir -p "$stage/usr/lib/$multiarch"
    mv "$stage/usr/$libdir"/libkestavi.so* "$stage/usr/lib/$multiarch/"
fi

declare -A contents=(
    [quorvan]="usr/bin/quorvan usr/share/quorvan usr/share/applications usr/share/icons
               usr/share/man/man1/quorvan.1"
    [quorvan-cli]="usr/bin/quorvan-cli usr/share/man/man1/quorvan-cli.1"
    [libkestavi0]="usr/lib/$multiarch/libkestavi.so.*"
    [libkestavi-dev]="usr/lib/$multiarch/libkestavi.so usr/include/kestavi"
)
packages=(libkestavi0 libkestavi-dev quorvan quorvan-cli)
for package in "${packages[@]}"; do
    for pattern in ${contents[$package]}; do
        matched=0
        for path in "$stage"/$pattern; do
            [ -e "$path" ] || [ -L "$path" ] || continue
            relative=${path#"$stage"/}
            mkdir -p "debian/$package/$(dirname "$relative")"
            mv "$path" "debian/$package/$relative"
            matched=1
        done
        [ $matched = 1 ] || fail "$build installs no $pattern (is it built?)"
    done
done
left=$(find "$stage" -type f -o -type l)
[ -z "$left" ] || fail "installed but in no package: ${left//$stage\//}"

is_elf() { [ "$(od -An -tx1 -N4 "$1" | tr -d ' \n')" = 7f454c46 ]; }

for package in "${packages[@]}"; do
    root=debian/$package
    mkdir -p "$root/DEBIAN" "$root/usr/share/doc/$package"
    cp "$source_dir/packaging/copyright" "$root/usr/share/doc/$package/"
    # A native package: its Debian changelog is the changelog.
    gzip -9n <"$source_dir/packaging/changelog" >"$root/usr/share/doc/$package/changelog.gz"
    find "$root/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} + 2>/dev/null || true
    if [ -f "$source_dir/packaging/lintian-overrides/$package" ]; then
        mkdir -p "$root/usr/share/lintian/overrides"
        cp "$source_dir/packaging/lintian-overrides/$package" "$root/usr/share/lintian/overrides/"
    fi
    find "$root" -type d -exec chmod 0755 {} +
    find "$root" -type f -exec chmod 0644 {} +
    [ ! -d "$root/usr/bin" ] || chmod 0755 "$root"/usr/bin/*

    # The installed RPATH lets a program under any prefix find the library; in /usr the
    # system's library path does, and Debian forbids a custom one.
    elves=()
    while IFS= read -r -d '' file; do
        is_elf "$file" && elves+=("$file")
    done < <(find "$root/usr" -type f -print0)
    build_ids=()
    for file in "${elves[@]}"; do
        cmake -DFILE="$file" -P "$source_dir/packaging/remove_rpath.cmake"
        id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
        [ -n "$id" ] || fail "$file has no build ID, so its debug symbols cannot be found"
        debug=debian/$package-dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
        mkdir -p "$(dirname "$debug")"
        objcopy --only-keep-debug --compress-debug-sections "$file" "$debug"
        chmod 0644 "$debug"
        strip_options=(--remove-section=.comment --remove-section=.note)
        case $file in *.so*) strip_options+=(--strip-unneeded) ;; esac
        strip "${strip_options[@]}" "$file"
        objcopy --add-gnu-debuglink "$debug" "$file"
        build_ids+=("$id")
    done

    if [ "$package" = libkestavi0 ]; then
        soname=$(readelf -d "$root/usr/lib/$multiarch"/libkestavi.so.0 | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
        [ "$soname" = libkestavi.so.0 ] || fail "the library's SONAME is '$soname', not libkestavi.so.0"
        echo "libkestavi 0 libkestavi0 (>= $version)" >"$root/DEBIAN/shlibs"
        echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
        chmod 0644 "$root/DEBIAN/shlibs" "$root/DEBIAN/triggers"
    fi
    if [ ${#elves[@]} -gt 0 ]; then
        # The library's shlibs above make the programs depend on libkestavi0.
        dpkg-shlibdeps -T"debian/$package.substvars" -l"debian/libkestavi0/usr/lib/$multiarch" \
            "${elves[@]}"
    else
        : >"debian/$package.substvars"
    fi
    dpkg-gencontrol -p"$package" -T"debian/$package.substvars" -P"$root"
    (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
    chmod 0644 "$root/DEBIAN/md5sums"
    dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null

    if [ ${#build_ids[@]} -gt 0 ]; then
        debug_root=debian/$package-dbgsym
        mkdir -p "$debug_root/DEBIAN" "$debug_root/usr/share/doc"
        ln -s "$package" "$debug_root/usr/share/doc/$package-dbgsym"
        find "$debug_root" -type d -exec chmod 0755 {} +
        # As Debian's own: installable beside other architectures' when the package is.
        multi_arch=(-UMulti-Arch)
        grep -q '^Multi-Arch: same' "$root/DEBIAN/control" && multi_arch=(-DMulti-Arch=same)
        dpkg-gencontrol -p"$package" -P"$debug_root" -T"debian/$package.substvars" \
            -DPackage="$package-dbgsym" -DDepends="$package (= \${binary:Version})" \
            -DSection=debug -DPriority=optional -DAuto-Built-Package=debug-symbols \
            -DPackage-Type=ddeb -DBuild-Ids="${build_ids[*]}" \
            -DDescription="debug symbols for $package" "${multi_arch[@]}"
        (cd "$debug_root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
        chmod 0644 "$debug_root/DEBIAN/md5sums"
        # The debug sections are compressed already: a stronger xz only costs time.
        dpkg-deb --root-owner-group -Zxz -z1 --build "$debug_root" \
            "$out/${package}-dbgsym_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb" >/dev/null
    fi
done

cd "$out"
debs=()
for package in "${packages[@]}"; do
    for deb in "${package}"_"$version"_*.deb "${package}-dbgsym_${version}"_*.deb; do
        [ -f "$deb" ] && debs+=("$out/$deb")
    done
done
printf '%s\n' "${debs[@]}"
if [ $check = 1 ]; then
    command -v lintian >/dev/null || fail "lintian is missing (scripts/deps.sh installs it)"
    lintian --fail-on error,warning --show-overrides --tag-display-limit 0 "${debs[@]}"
    echo "lintian: no errors or warnings"
fi
