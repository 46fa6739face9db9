# Shared set-up of run.sh and test.sh: install what is missing, then configure and build.
# Sourced, not run.

XELPOR_PACKAGES="qt6-base-dev qt6-base-dev-tools qt6-svg-dev zlib1g-dev libbz2-dev \
libgtest-dev libbenchmark-dev xvfb xauth cmake g++ make clang libclang-rt-14-dev locales \
python3-fabio python3-numpy librsvg2-bin fonts-dejavu-core"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing_packages() {
  local missing=""
  for p in $XELPOR_PACKAGES "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
  fi
}

# A comma-decimal locale, so that the tests can show numbers stay point-decimal under it.
ensure_test_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    as_root sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
}

jobs() { nproc 2>/dev/null || echo 2; }

# build_tree DIR [cmake options...]: configure (options apply to an existing tree too), then build.
build_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null || return 1
  if ! cmake --build "$dir" -j "$(jobs)" >"$dir/build.log" 2>&1; then
    grep -E -A5 'error|Error' "$dir/build.log" | head -n 60
    return 1
  fi
}

# ensure_demo DIR: writes the demo series into DIR unless it is complete there (its SPOT.XDS,
# written last, exists). Needs the generator built in build/.
ensure_demo() {
  [ -f "$1/SPOT.XDS" ] || build/xelpor_make_demo "$1" >/dev/null
}
