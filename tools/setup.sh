#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the Windows cross build need.
# Idempotent: a machine that already has everything only pays for one dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3 python3-numpy python3-scipy
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsdl2-dev libimgui-dev nlohmann-json3-dev libfmt-dev libstb-dev
  libxxhash-dev xxhash libzstd-dev zstd zlib1g-dev libzip-dev zip unzip libarchive-tools jq
  libconcurrentqueue-dev libasmjit-dev
  vulkan-tools glslang-tools glslang-dev libshaderc-dev spirv-tools spirv-cross libvulkan-dev vulkan-validationlayers
  xvfb xauth x11-utils sox
  # Screenshots of a window partly off the screen come from the picture the X server's
  # Composite extension keeps of it.
  libxcomposite-dev
  # With X core fonts SDL draws its message boxes on Xvfb, as on a desktop: the tests then show
  # that no box waits for a click, and one finds, photographs and dismisses a box on purpose.
  xfonts-base xdotool imagemagick
  # The texture tests make DDS and PNG fixtures with nvcompress, ImageMagick and PIL, and check
  # the PNG files with pngcheck.
  libnvtt-bin pngcheck python3-pil
  # The audio tests make MIDI files with csvmidi and read them back with mido.
  midicsv python3-mido
  mingw-w64-x86-64-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
  gcc-mips-linux-gnu binutils-mips-linux-gnu
  clang libclang-rt-14-dev
)
backports=(mesa-vulkan-drivers directx-headers-dev)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing() {
  local want=("$@") have
  have=$(dpkg-query -W -f='${Package} ${Status}\n' "${want[@]}" 2>/dev/null | awk '$4=="installed"{print $1}' || true)
  for p in "${want[@]}"; do grep -qx "$p" <<<"$have" || echo "$p"; done
}

# bookworm-backports from the same mirror the machine already uses for bookworm.
add_backports() {
  local codename mirror list=/etc/apt/sources.list.d/project-backports.sources
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  grep -rqs "${codename}-backports" /etc/apt/sources.list /etc/apt/sources.list.d/ && return 0
  mirror=$(
    { cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v c="$codename" '
        /^URIs:/ {u=$2} /^Suites:/ {for (i=2;i<=NF;i++) if ($i==c) print u}';
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk -v c="$codename" '
        $1=="deb" {for (i=2;i<=NF;i++) if ($i !~ /^\[/ && $i ~ /:\/\//) {u=$i; if ($(i+1)==c) print u; break}}';
    } | head -n 1 || true)
  [ -n "$mirror" ] || { echo "setup: no apt source for ${codename} to derive backports from" >&2; exit 1; }
  printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" "$codename" | $sudo tee "$list" >/dev/null
  echo "setup: added ${codename}-backports from ${mirror}"
}

need=($(missing "${packages[@]}"))
need_bp=($(missing "${backports[@]}"))
# lavapipe must come from backports (Vulkan 1.4, ray tracing); an old stable copy does not count.
if [ ${#need_bp[@]} -eq 0 ]; then
  ver=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
  case "$ver" in 22.*|23.*|24.*) need_bp=(mesa-vulkan-drivers) ;; esac
fi
if [ ${#need[@]} -eq 0 ] && [ ${#need_bp[@]} -eq 0 ]; then
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
add_backports
$sudo apt-get update -q
if [ ${#need[@]} -gt 0 ]; then
  $sudo apt-get install -y -q --no-install-recommends "${need[@]}"
fi
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
$sudo apt-get install -y -q --no-install-recommends -t "${codename}-backports" "${backports[@]}"
echo "setup: packages ready"
