# SPDX-License-Identifier: MIT
"""The README's Python snippet runs as shown: it prints what its last
comment says, and the archive it writes is one the program zep restores."""

import os
import re
import subprocess


def readme_block(language):
    with open(os.path.join(os.environ["ZEP_SOURCE_DIR"], "README.md"), encoding="utf-8") as f:
        blocks = re.findall(rf"^```{language}\n(.*?)^```$", f.read(), re.S | re.M)
    assert len(blocks) == 1, f"the README has {len(blocks)} {language} blocks"
    return blocks[0]


def test_the_readmes_python_snippet_runs_as_shown(tmp_path, monkeypatch, capsys, zep_program):
    snippet = readme_block("python")
    monkeypatch.chdir(tmp_path)
    namespace = {}
    exec(compile(snippet, "README.md", "exec"), namespace)
    printed = capsys.readouterr().out
    promised = re.search(r"# (\S.*?)(\.\.\.)?$", snippet.rstrip().splitlines()[-1]).group(1)
    assert printed.startswith(promised), printed
    restored = subprocess.run([zep_program, "-dc", "notes.zep"], capture_output=True, timeout=60)
    assert restored.returncode == 0, restored.stderr
    assert restored.stdout == namespace["data"]
