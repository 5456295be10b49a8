#!/usr/bin/python3
"""tev-shot --events: standard output is JSON lines and nothing else (the
library's own line about its shared memory goes to standard error), and the
picture is written.

Arguments: the tev-shot program."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

SHOT = sys.argv[1]
PAGE = """<html><head><title>shot page</title></head>
<body style="margin:0;background:#f08000"><script>console.log("hello from the page")</script></body></html>"""


def main():
    work = tempfile.mkdtemp(prefix="tev_shot_test_")
    try:
        with open(os.path.join(work, "page.html"), "w") as f:
            f.write(PAGE)
        picture = os.path.join(work, "out.png")
        run = subprocess.run([SHOT, "file://" + os.path.join(work, "page.html"), picture, "--size", "64x48",
                              "--events"], capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        assert run.returncode == 0, "tev-shot exited with %d: %s" % (run.returncode, run.stderr)
        lines = run.stdout.splitlines()
        records = []
        for line in lines:
            try:
                records.append(json.loads(line))
            except ValueError:
                raise AssertionError("not a JSON line on standard output: %r" % line)
        assert any(r.get("kind") == "console" and r.get("message") == "hello from the page" for r in records), lines
        assert "HOST: Creating shared memory: " in run.stderr, run.stderr
        with Image.open(picture) as image:
            assert image.size == (64, 48), image.size
            assert image.convert("RGB").getpixel((32, 24)) == (0xF0, 0x80, 0x00), image.convert("RGB").getpixel((32, 24))
        print("tev-shot test passed:", len(records), "JSON lines")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
