#!/usr/bin/env python3
"""Writes a wide static site for the crawl benchmark.

index.html links to SECTIONS section pages; each section page links to LEAVES leaf pages; each
leaf page links back to its section, the home page and a few sibling leaves (already-known pages,
so a crawler must still read and de-duplicate them). Every page is within link distance 2 of the
start page; a crawl to distance 3 finds them all.

usage: make_site.py OUTDIR [SECTIONS [LEAVES]]
"""
import os
import sys


def page(title, links):
    items = "\n".join(f'<li><a href="{href}">{text}</a></li>' for href, text in links)
    return (f"<!DOCTYPE html>\n<html><head><title>{title}</title>\n"
            f'<meta name="description" content="{title} of the benchmark site">\n</head>\n'
            f"<body><h1>{title}</h1>\n<p>Some text so the page is not empty, with a "
            f'<img src="/logo.gif" alt="logo"> picture.</p>\n<ul>\n{items}\n</ul></body></html>\n')


def main():
    out = sys.argv[1]
    sections = int(sys.argv[2]) if len(sys.argv) > 2 else 150
    leaves = int(sys.argv[3]) if len(sys.argv) > 3 else 150
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "logo.gif"), "wb") as f:
        f.write(b"GIF89a\x01\x00\x01\x00\x00\x00\x00;")
    with open(os.path.join(out, "index.html"), "w") as f:
        f.write(page("Home", [(f"/s{s}/index.html", f"Section {s}") for s in range(sections)]))
    for s in range(sections):
        d = os.path.join(out, f"s{s}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "index.html"), "w") as f:
            f.write(page(f"Section {s}", [("/index.html", "Home")] +
                         [(f"p{p}.html", f"Page {s}-{p}") for p in range(leaves)]))
        for p in range(leaves):
            sib = [(f"p{(p + k) % leaves}.html", f"Page {s}-{(p + k) % leaves}") for k in (1, 2, 3)]
            with open(os.path.join(d, f"p{p}.html"), "w") as f:
                f.write(page(f"Page {s}-{p}", [("/index.html", "Home"), ("index.html", f"Section {s}")] + sib))
    print(f"{1 + sections + sections * leaves} pages in {out}")


if __name__ == "__main__":
    main()
