#!/usr/bin/env python3
"""The README's two commands mean what they say: run-tests.sh, run on the folder run-sample.sh
configured (tests off), turns the tests on, and its ctest fails when it finds no test.

The configuring is CMake's own; only the build is left out (a `cmake` on PATH that forwards all
but `--build` to the real one) and run-tests.sh's ctest is recorded rather than run, so the test
takes seconds, not a whole build. The real ctest then shows both halves: the folder lists the
suite, and the flag run-tests.sh gives makes a folder without tests fail."""
import os
import shutil
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
real_cmake = shutil.which("cmake")
real_ctest = shutil.which("ctest")


def main():
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        stubs = os.path.join(temp, "stubs")
        os.mkdir(stubs)
        log = os.path.join(temp, "ctest-args")
        with open(os.path.join(stubs, "cmake"), "w") as f:
            f.write('#!/bin/sh\n[ "$1" = "--build" ] && exit 0\nexec "%s" "$@"\n' % real_cmake)
        with open(os.path.join(stubs, "ctest"), "w") as f:
            f.write('#!/bin/sh\necho "$@" >> "%s"\n' % log)
        for name in ("cmake", "ctest"):
            os.chmod(os.path.join(stubs, name), 0o755)
        env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
        build = os.path.join(temp, "build")

        # What run-sample.sh leaves: a folder configured without the tests.
        subprocess.run(["bash", os.path.join(here, "scripts/setup.sh"), "--sample", build],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        listed = subprocess.run([real_ctest, "--test-dir", build, "--no-tests=error"],
                                capture_output=True, text=True)
        if listed.returncode == 0:
            failures.append("ctest --no-tests=error passed on a folder without tests")

        subprocess.run(["bash", os.path.join(here, "scripts/run-tests.sh"), build], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read()
        if "ZR_BUILD_TESTS:BOOL=ON" not in cache:
            failures.append("run-tests.sh left the sample's folder without tests")
        counted = subprocess.run([real_ctest, "--test-dir", build, "-N"], capture_output=True,
                                 text=True)
        if "Total Tests: 0" in counted.stdout or "Total Tests:" not in counted.stdout:
            failures.append("ctest lists no test after run-tests.sh:\n" + counted.stdout[-500:])
        with open(log) as f:
            args = f.read()
        if "--no-tests=error" not in args:
            failures.append("run-tests.sh's ctest passes when it finds no test: " + args)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
