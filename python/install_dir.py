# SPDX-License-Identifier: MIT
"""Where the package zep goes under an install prefix, asked of the
interpreter it is built for at install time (python/CMakeLists.txt):

    python3 install_dir.py <prefix>

prints that directory on one line, then "searched" or "not searched":
whether the interpreter looks there by itself (or, for a prefix the
interpreter has no rule of its own for, the directory its installers would
use, which only PYTHONPATH leads it to).

The directory is the interpreter's own sysconfig scheme for installing
under a prefix, with the prefix put in. Debian's python3 needs a reading of
its own: its default scheme, posix_local, gives /usr/local's directory
(lib/python3.X/dist-packages) for the base /usr, and would give
/usr/local/local/... for the base /usr/local. As Debian's own installers
do, the prefix /usr/local gets that directory, the prefix /usr gets the one
the distribution's packages use (deb_system: lib/python3/dist-packages),
and any other prefix the plain posix_prefix layout under it.

Where DEB_PYTHON_INSTALL_LAYOUT is deb, as Debian's packaging tools (and
cpack, cmake/CPackRun.cmake) set it, the package is being packaged for
Debian's python3: it goes to lib/python3/dist-packages under the prefix
whichever interpreter it was built with.
"""

import os
import site
import sys
import sysconfig


def install_dir(prefix: str) -> str:
    prefix = os.path.normpath(prefix)
    if os.environ.get("DEB_PYTHON_INSTALL_LAYOUT") in ("deb", "deb_system"):
        return os.path.join(prefix, "lib", "python3", "dist-packages")
    scheme = sysconfig.get_preferred_scheme("prefix")
    base = prefix
    if scheme == "posix_local":
        if prefix == os.path.normpath(sys.prefix):
            scheme = "deb_system"
        elif prefix == os.path.join(os.path.normpath(sys.prefix), "local"):
            base = sys.prefix
        else:
            scheme = "posix_prefix"
    return sysconfig.get_path("platlib", scheme, vars={"base": base, "platbase": base})


def searched(directory: str) -> bool:
    candidates = [*site.getsitepackages(), *sys.path]
    return any(os.path.normpath(c) == os.path.normpath(directory) for c in candidates if c)


def main() -> int:
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} <prefix>", file=sys.stderr)
        return 2
    directory = install_dir(sys.argv[1])
    print(directory)
    print("searched" if searched(directory) else "not searched")
    return 0


if __name__ == "__main__":
    sys.exit(main())
