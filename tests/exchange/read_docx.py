"""Opens a package from our Word writer with python-docx and checks its paragraphs."""
import os
import subprocess
import sys
import tempfile

EXPECTED = [
    "[工作] 2024-03-05 14:07 置顶 [锁定]",
    "第一行",
    "",
    "第三行 😀",
    "[a<b>] 2023-12-31 23:59",
    "a<b & \"c\" 'd' &lt;\tend",
    "",
    "[代码] 2024-01-02 03:04",
    "    缩进四格",
    "\t制表\t符",
    "末尾空格  ",
]


def main():
    import docx

    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sample.docx")
        subprocess.run([sys.argv[1], path], check=True)
        got = [p.text for p in docx.Document(path).paragraphs]

    if got != EXPECTED:
        print("paragraphs differ:\n  got      %r\n  expected %r" % (got, EXPECTED))
        sys.exit(1)
    print("ok: %d paragraphs" % len(got))


if __name__ == "__main__":
    main()
