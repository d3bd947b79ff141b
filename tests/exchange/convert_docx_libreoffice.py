"""Converts a package from our Word writer to text with LibreOffice and checks
that every paragraph, its blanks and its tabs included, comes out as written.
Skips (exit 77) where LibreOffice is not installed."""
import os
import shutil
import subprocess
import sys
import tempfile

from read_docx import EXPECTED

soffice = shutil.which("soffice") or shutil.which("libreoffice")
if not soffice:
    print("skipped: LibreOffice (soffice) is not installed; Debian package libreoffice-writer-nogui")
    sys.exit(77)

with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "sample.docx")
    subprocess.run([sys.argv[1], path], check=True)
    # A throw-away profile and home: works as root, and beside other runs.
    profile = "file://" + os.path.join(folder, "profile")
    env = dict(os.environ, HOME=os.path.join(folder, "home"))
    subprocess.run(
        [soffice, "--headless", "--norestore", "-env:UserInstallation=" + profile,
         "--convert-to", "txt:Text (encoded):UTF8", "--outdir", os.path.join(folder, "out"), path],
        check=True, env=env, timeout=150, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, "out", "sample.txt"), encoding="utf-8-sig") as f:
        text = f.read().replace("\r\n", "\n")
    got = (text[:-1] if text.endswith("\n") else text).split("\n")

if got != EXPECTED:
    print("LibreOffice text differs:\n  got      %r\n  expected %r" % (got, EXPECTED))
    sys.exit(1)
print("ok: %d paragraphs through LibreOffice" % len(got))
