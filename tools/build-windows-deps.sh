#!/usr/bin/env bash
# Cross-builds the Windows dependencies (static libraries, mingw-w64 posix threads) from Debian's
# own source packages of the versions installed for the Linux build, into a cache outside the
# repo keyed by those versions. A warm cache costs one dpkg query. Prints the prefix.
#   usage: build-windows-deps.sh            (cache: $BRELK_WINDOWS_DEPS_CACHE or ~/.cache/brelk-windows-deps)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache_root=${BRELK_WINDOWS_DEPS_CACHE:-$HOME/.cache/brelk-windows-deps}
jobs=${JOBS:-3}
triplet=x86_64-w64-mingw32
cc=$triplet-gcc-posix
cxx=$triplet-g++-posix

# Binary package of the Linux build -> its source package and version.
built_from=(libsdl2-dev zlib1g-dev libzstd-dev libzip-dev libfmt-dev libasmjit-dev googletest libimgui-dev)
# Header-only packages, used as they are.
headers_from=(nlohmann-json3-dev libstb-dev libxxhash-dev libconcurrentqueue-dev libvulkan-dev directx-headers-dev)

declare -A src_version
sources=()
while read -r pkg src ver; do
  [ -n "$ver" ] || { echo "windows-deps: $pkg is not installed (run tools/setup.sh)" >&2; exit 1; }
  src_version[$src]=$ver
  sources+=("$src")
done < <(dpkg-query -W -f='${Package} ${source:Package} ${source:Version}\n' "${built_from[@]}")
header_versions=$(dpkg-query -W -f='${Package}=${Version}\n' "${headers_from[@]}")

key=$( { for s in "${sources[@]}"; do echo "$s=${src_version[$s]}"; done; echo "$header_versions";
         $cxx --version | head -n 1; sha256sum "$0" | cut -d' ' -f1; } | sha256sum | cut -c1-16)
prefix=$cache_root/$key
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

start=$(date +%s)
log() { echo "windows-deps: [$(( $(date +%s) - start ))s] $*" >&2; }
mkdir -p "$cache_root"
work=$(mktemp -d "$cache_root/.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$stage"

# A private apt state whose deb-src entries mirror the machine's own deb entries: the system's
# apt configuration is left as it is, and no archive address is written anywhere but here.
apt_dir=$cache_root/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
# Only the entries of the machine's own Debian release: other repositories may have no sources.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
derive_deb_src() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" 'BEGIN{RS=""; ORS="\n\n"}
         $0 ~ ("(^|\n)Suites:[^\n]*" c) && $0 ~ /(^|\n)Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done > "$apt_dir/sources.list.d/brelk.sources"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '$1=="deb" { for (i=2; i<=NF; i++) if ($i ~ /:\/\//) { if ($(i+1) ~ ("^" c)) { $1="deb-src"; print } break } }' "$f"
  done > "$apt_dir/brelk.list"
}
derive_deb_src
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/brelk.list"
          -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists"
          -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root" -q=2)
have_all=1
for s in "${sources[@]}"; do
  apt-cache "${apt_opts[@]}" showsrc "$s" 2>/dev/null | grep -x "Version: ${src_version[$s]}" >/dev/null || have_all=0
done
if [ $have_all -eq 0 ]; then
  log "updating the source package lists"
  apt-get "${apt_opts[@]}" update >&2 || log "some source lists could not be updated"
fi

log "fetching ${sources[*]}"
mkdir -p "$work/src"
# The installed version first; if the archive serves no source for it (security updates may
# be listed without their sources), the newest other Debian revision of the same upstream release.
fetch_source() {
  local s=$1 want=$2 upstream v
  upstream=${want%-*}
  for v in "$want" $(apt-cache "${apt_opts[@]}" showsrc "$s" | awk '/^Version:/ {print $2}' | sort -u \
                     | grep -F "$upstream-" | grep -vxF "$want" | sort -r -V); do
    if (cd "$work/src" && apt-get "${apt_opts[@]}" source --only-source "$s=$v" >"$work/src/$s.log" 2>&1); then
      [ "$v" = "$want" ] || log "$s: no source served for $want, built from $v"
      echo "$s $v" >> "$stage/VERSIONS"
      return 0
    fi
  done
  cat "$work/src/$s.log" >&2
  log "could not fetch $s $want"
  exit 1
}
for s in "${sources[@]}"; do fetch_source "$s" "${src_version[$s]}"; done
srcdir() {  # the unpacked folder of a source package
  local upstream=${src_version[$1]#*:}
  upstream=${upstream%-*}
  echo "$work/src/$1-$upstream"
}

cmake_cross() {  # cmake_cross <name> <source folder> [cmake options...]
  local name=$1 dir=$2; shift 2
  log "building $name"
  cmake -S "$dir" -B "$work/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$here/../cmake/mingw-w64-x86_64.cmake" -DBRELK_WINDOWS_DEPS="$stage" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >"$work/$name.log" 2>&1 \
    && cmake --build "$work/build/$name" -j "$jobs" >>"$work/$name.log" 2>&1 \
    && cmake --install "$work/build/$name" >>"$work/$name.log" 2>&1 \
    || { tail -n 40 "$work/$name.log" >&2; log "$name failed"; exit 1; }
}

# zlib: Debian's source drops the Windows resource files its CMake build wants, and only the
# static library is needed, so its C files are compiled directly.
log "building zlib"
z=$(srcdir zlib)
mkdir -p "$work/build/zlib" "$stage/lib/pkgconfig" "$stage/include"
for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
  echo "$f"
done | xargs -P "$jobs" -I{} $cc -O2 -DHAVE_UNISTD_H -I"$z" -c "$z/{}.c" -o "$work/build/zlib/{}.o"
$triplet-ar rcs "$stage/lib/libz.a" "$work/build/zlib/"*.o
cp "$z/zlib.h" "$z/zconf.h" "$stage/include/"
zver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$z/zlib.h")
printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: zlib\nDescription: zlib compression library\nVersion: %s\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' \
  "$stage" "$zver" > "$stage/lib/pkgconfig/zlib.pc"

cmake_cross zstd "$(srcdir libzstd)/build/cmake" \
  -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=ON -DZSTD_LEGACY_SUPPORT=OFF

cmake_cross libzip "$(srcdir libzip)" \
  -DZLIB_LIBRARY="$stage/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage/include" \
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
# A static libzip is declared without dllimport only when ZIP_STATIC is defined.
sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DZIP_STATIC/' "$stage/lib/pkgconfig/libzip.pc"

cmake_cross fmt "$(srcdir fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON

cmake_cross asmjit "$(srcdir asmjit)" -DASMJIT_STATIC=ON -DASMJIT_TEST=OFF

cmake_cross googletest "$(srcdir googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF

cmake_cross sdl2 "$(srcdir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=OFF \
  -DSDL_STATIC_PIC=OFF

# Dear ImGui: the library from the sources of the Debian package, with the SDL2, Win32,
# Direct3D 12 and Vulkan backends. The Vulkan backend is built without prototypes: the program
# opens the Vulkan loader itself and hands the backend its entry points.
imgui=$(srcdir imgui)
mkdir -p "$work/imgui" "$work/imgui-vulkan/include"
cp -a /usr/include/vulkan "$work/imgui-vulkan/include/"
[ -e /usr/include/vk_video ] && cp -a /usr/include/vk_video "$work/imgui-vulkan/include/"
printf '#include <windows.h>\n#include <d3d12.h>\n#include <dxgi1_4.h>\n#include <dxguids.h>\n#include "%s"\n' \
  "$imgui/backends/imgui_impl_dx12.cpp" > "$work/imgui/imgui_impl_dx12_platform.cpp"
cat > "$work/imgui/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.16)
project(imgui CXX)
find_package(SDL2 REQUIRED CONFIG)
add_library(imgui STATIC $imgui/imgui.cpp $imgui/imgui_draw.cpp $imgui/imgui_tables.cpp
            $imgui/imgui_widgets.cpp $imgui/imgui_demo.cpp $imgui/backends/imgui_impl_sdl.cpp
            $imgui/backends/imgui_impl_win32.cpp $work/imgui/imgui_impl_dx12_platform.cpp
            $imgui/backends/imgui_impl_vulkan.cpp)
set_source_files_properties($imgui/backends/imgui_impl_vulkan.cpp PROPERTIES COMPILE_DEFINITIONS VK_NO_PROTOTYPES)
# Direct3D 12 from the platform's headers, as the GPU interface takes it (mingw-w64's own lack
# parts the backend uses), compiled through a wrapper that puts windows.h first (for the RPC
# headers) and the interface ids of dxguids.h after the interfaces.
set_source_files_properties($work/imgui/imgui_impl_dx12_platform.cpp PROPERTIES
  INCLUDE_DIRECTORIES "/usr/include/directx;/usr/include/dxguids")
target_include_directories(imgui PUBLIC $imgui PRIVATE $work/imgui-vulkan/include)
target_link_libraries(imgui PRIVATE SDL2::SDL2-static)
install(TARGETS imgui ARCHIVE DESTINATION lib)
install(FILES $imgui/imgui.h $imgui/imconfig.h $imgui/imgui_internal.h $imgui/imstb_rectpack.h
        $imgui/imstb_textedit.h $imgui/imstb_truetype.h $imgui/backends/imgui_impl_sdl.h DESTINATION include/imgui)
install(FILES $imgui/backends/imgui_impl_sdl.h $imgui/backends/imgui_impl_win32.h $imgui/backends/imgui_impl_dx12.h
        $imgui/backends/imgui_impl_vulkan.h DESTINATION include/imgui/backends)
install(DIRECTORY $imgui/backends/ DESTINATION share/imgui/backends)
EOF
cmake_cross imgui "$work/imgui"

# Header-only packages: their headers as installed, plus the CMake package of nlohmann-json.
log "copying the header-only packages"
for d in nlohmann stb concurrentqueue vulkan vk_video directx dxguids wsl; do
  [ -e "/usr/include/$d" ] && cp -a "/usr/include/$d" "$stage/include/"
done
cp -a /usr/include/xxhash.h /usr/include/xxh3.h "$stage/include/" 2>/dev/null || cp -a /usr/include/xxhash.h "$stage/include/"
mkdir -p "$stage/share/cmake"
cp -a /usr/share/cmake/nlohmann_json "$stage/share/cmake/"
# xxHash: its single header compiled once as the library (the Linux build links libxxhash).
printf '#define XXH_IMPLEMENTATION\n#define XXH_STATIC_LINKING_ONLY\n#include "xxhash.h"\n' > "$work/xxhash.c"
$cc -O2 -c -I"$stage/include" "$work/xxhash.c" -o "$work/xxhash.o"
$triplet-ar rcs "$stage/lib/libxxhash.a" "$work/xxhash.o"
xxver=$(dpkg-query -W -f='${source:Upstream-Version}' libxxhash-dev)
printf 'prefix=%s\nincludedir=${prefix}/include\nlibdir=${prefix}/lib\n\nName: libxxhash\nDescription: extremely fast hash algorithm\nVersion: %s\nCflags: -I${includedir}\nLibs: -L${libdir} -lxxhash\n' \
  "$prefix" "$xxver" > "$stage/lib/pkgconfig/libxxhash.pc"

# The staged prefix moves to its final place: pkg-config files and CMake packages that name the
# staging folder are pointed at it.
grep -rlF "$stage" "$stage" 2>/dev/null | while read -r f; do sed -i "s#$stage#$prefix#g" "$f"; done
rm -rf "$stage/share/doc" "$stage/share/man" "$stage/bin"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
log "ready in $(( $(date +%s) - start ))s: $prefix"
echo "$prefix"
