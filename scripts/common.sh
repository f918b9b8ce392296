# Shared by the scripts: the Debian packages the project needs and how they
# are installed. Sourced, not run.

# Needed to build and run the program.
HG_RUN_PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev libqt6opengl6-dev
  libgl-dev libpulse-dev libfftw3-dev libinih-dev libgl1-mesa-dri fonts-dejavu-core"
# Needed on top of that to build and pass the tests.
HG_TEST_PACKAGES="libgtest-dev libbenchmark-dev xvfb xauth pulseaudio pulseaudio-utils
  glslang-tools python3-numpy python3-scipy openbox weston xwayland qt6-wayland pipewire
  pipewire-pulse wireplumber dbus clang-format"

hg_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# hg_sanitizer_env: exports the sanitizers' run-time settings, for every
# script that runs a sanitizer build (a program built without that
# sanitizer ignores them): AddressSanitizer with LeakSanitizer and
# UndefinedBehaviorSanitizer, and ThreadSanitizer, each with the
# suppressions of tests/sanitizers/.
hg_sanitizer_env() {
  local supp
  supp="$(hg_root)/tests/sanitizers"
  export ASAN_OPTIONS="suppressions=$supp/asan.supp:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # ignore_noninstrumented_modules: accesses made inside libraries that were
  # not built with ThreadSanitizer (Qt, Mesa, libpulse, libdbus) synchronise
  # through their own uninstrumented atomics, which TSan cannot see; our own
  # code is all instrumented, so every race between our threads is still
  # reported.
  export TSAN_OPTIONS="suppressions=$supp/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=0:exitcode=66:second_deadlock_stack=1"
}

# hg_config_args CONFIG: sets the array HG_CONFIG_ARGS to the CMake
# arguments of a build configuration: normal (RelWithDebInfo, no
# sanitizer), address (Debug, AddressSanitizer + UndefinedBehaviorSanitizer)
# or thread (RelWithDebInfo, ThreadSanitizer); the sanitizer builds leave
# out the benchmarks. Returns 1 for any other name.
hg_config_args() {
  case $1 in
    normal) HG_CONFIG_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=) ;;
    address) HG_CONFIG_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DHG_SANITIZE=address -DHG_BUILD_BENCH=OFF) ;;
    thread) HG_CONFIG_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=thread -DHG_BUILD_BENCH=OFF) ;;
    *) HG_CONFIG_ARGS=(); return 1 ;;
  esac
}

# hg_install PACKAGE... : installs what is missing, through sudo when not root.
hg_install() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# hg_build DIR [CMAKE ARGS...] : configures (once) and builds into DIR, with
# Ninja, or with CMake's default generator (Unix Makefiles, as a packager or
# a user types it) when HG_GENERATOR=default. A folder made earlier with the
# other generator is made anew.
hg_build() {
  local dir=$1; shift
  local gen=(-G Ninja) want=Ninja
  if [ "${HG_GENERATOR:-}" = default ]; then
    gen=() want="Unix Makefiles"
  fi
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=$want" "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  cmake -S "$(hg_root)" -B "$dir" "${gen[@]}" "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# hg_cpp_files: every C++ source and header of the project, one per line
# (those git tracks, or every one below the root outside build folders when
# the tree is not a git checkout).
hg_cpp_files() {
  local root
  root=$(hg_root)
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -- '*.cpp' '*.h' | sed "s|^|$root/|"
  else
    find "$root" \( -path "$root/build*" -prune \) -o \( -name '*.cpp' -o -name '*.h' \) -print
  fi
}

# hg_check_format: whether every C++ file is laid out as .clang-format says;
# names the files that are not.
hg_check_format() {
  hg_cpp_files | xargs -d '\n' clang-format --dry-run --Werror
}
