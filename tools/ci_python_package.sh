#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python package as a user installs it, offline, in fresh virtual
# environments (with the system's site packages, for Debian's pip,
# setuptools and wheel): once with "pip install ./python", which compiles
# the library and the default data with CMake, once from the wheel the
# CMake build makes (target python_wheel). Each time, from a directory
# outside the source tree and with no TAVU_ variable set, the package must
# load its own libtavu.so and data, cut text and run "python -m tavu".
#   tools/ci_python_package.sh     uses build/ (made by tools/run_tests.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVU_BUILD_DIR:-$top/build}
py=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset TAVU_LIBRARY TAVU_DATA TAVU_NATIVE_BUILD
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1

check() {
  local venv=$1
  mkdir -p "$work/elsewhere"
  (
    cd "$work/elsewhere"
    "$venv/bin/python" - "$venv" <<'PY'
import os, subprocess, sys
import tavu, tavu.analyse
venv = os.path.realpath(sys.argv[1])
for path in (tavu.__file__, tavu.library_path(), tavu.default_data("utf8")[0]):
    assert os.path.realpath(path).startswith(venv + os.sep), path
from tavu import _fast
fast = _fast.speedups()
assert fast is not None and os.path.realpath(fast.__file__).startswith(
    venv + os.sep), "no C extension in the package"
words = tavu.lcut("我们在北京学习自然语言处理。")
assert words == ["我们", "在", "北京", "学习", "自然", "语言", "处理", "。"], words
assert tavu.Segmenter(charset="gbk").cut("中文".encode("gbk")) == [
    "中文".encode("gbk")]
assert tavu.analyse.extract_tags("自然语言处理是搜索引擎的基础", topK=2)
out = subprocess.run([sys.executable, "-m", "tavu"], input="研究生命的起源\n".encode(),
                     capture_output=True, check=True).stdout.decode()
assert out == "研究 生命 的 起源\n", out
print("ok:", venv, tavu.library_path())
PY
  )
}

"$py" -m venv --system-site-packages "$work/from-source"
(cd "$top" && "$work/from-source/bin/python" -m pip install -q \
  --no-build-isolation --no-index ./python)
check "$work/from-source"

# The wheel is built by the Python that makes the environments, whatever
# Python the build tree found first on PATH.
cmake -S "$top" -B "$build" -DPython3_EXECUTABLE="$py" >/dev/null
cmake --build "$build" --target python_wheel
"$py" -m venv --system-site-packages "$work/from-wheel"
"$work/from-wheel/bin/python" -m pip install -q --no-index \
  "$build"/python-dist/tavu-*.whl
check "$work/from-wheel"
