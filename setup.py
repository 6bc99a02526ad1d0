# SPDX-License-Identifier: MIT
"""The extension module zep._zep for pip (pyproject.toml): python/zep_module.cpp
with the core library's sources compiled in, as CMake compiles them
(libzep/CMakeLists.txt takes every .cpp of libzep's stage folders), so that
the package needs no installed libzep. The version is the project's, read
from CMakeLists.txt."""

import os
import re
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version() -> str:
    found = re.search(r"project\(zep VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class BuildOnEveryCore(build_ext):
    """Compiles the sources side by side unless -j says otherwise: the core's
    sources take long one at a time."""

    def finalize_options(self) -> None:
        super().finalize_options()
        if self.parallel is None:
            self.parallel = os.cpu_count() or 1


# The core's sources, with the POSIX side of each platform layer (a file
# ending _windows.cpp is the other side, as CMake chooses them).
core_sources = sorted(
    str(p.relative_to(ROOT)) for p in (ROOT / "libzep").glob("*/*.cpp") if not p.name.endswith("_windows.cpp")
)
module = Extension(
    "zep._zep",
    sources=["python/zep_module.cpp", *core_sources],
    include_dirs=["include", "libzep"],
    language="c++",
    extra_compile_args=["-std=c++20", "-fvisibility=hidden", "-pthread"],
    extra_link_args=["-pthread"],
)

setup(version=project_version(), ext_modules=[module], cmdclass={"build_ext": BuildOnEveryCore})
