#!/usr/bin/env python3
"""The manual page of pomwix-cli and the program's own --help agree.

Reads `pomwix-cli --help` and, recursively, the --help of every subcommand it lists, and compares
with the manual page: every command has a subsection (.SS "catalog import"), and the options
listed under it as .TP items are exactly the options its --help shows. The top-level options
are the items of the OPTIONS section; -h/--help is listed there once and left out elsewhere.

    man_options_test.py PATH/TO/pomwix-cli PATH/TO/pomwix-cli.1
"""
import re
import subprocess
import sys

HELP_OPTIONS = {"-h", "--help"}


def parse_help(text):
    """Option names and subcommand names of one CLI11 help text."""
    options, subcommands = set(), []
    section = None
    for line in text.splitlines():
        if re.match(r"^\S.*:$", line):
            section = line[:-1]
            continue
        m = re.match(r"^  (\S+)", line)
        if not m:
            continue
        if section == "Options" and m.group(1).startswith("-"):
            options.update(name for name in m.group(1).split(",") if name.startswith("-"))
        elif section == "Subcommands":
            subcommands.append(m.group(1))
    return options, subcommands


def help_tree(cli, path=()):
    """{command path: set of options} for the program and every subcommand, depth first."""
    result = subprocess.run([cli, *path, "--help"], capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join([cli, *path, '--help'])} exited {result.returncode}: {result.stderr}")
    options, subcommands = parse_help(result.stdout)
    tree = {path: options}
    for sub in subcommands:
        tree.update(help_tree(cli, path + (sub,)))
    return tree


def roff_text(line):
    """A roff line without font escapes and with \\- as a plain minus."""
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace('"', "")


def parse_manual(text):
    """{command path: set of options} from the .SS subsections and the OPTIONS section."""
    tree = {}
    current = None
    take_next = False
    for line in text.splitlines():
        if line.startswith(".SH"):
            title = roff_text(line[3:]).strip()
            current = () if title == "OPTIONS" else None
            if current is not None:
                tree.setdefault(current, set())
            continue
        if line.startswith(".SS"):
            current = tuple(roff_text(line[3:]).split())
            tree.setdefault(current, set())
            continue
        if line.startswith(".TP"):
            take_next = True
            continue
        if take_next:
            take_next = False
            if current is not None:
                tree[current].update(re.findall(r"(?<![\w-])(--?[a-z][a-z0-9-]*)", roff_text(line)))
    return tree


def main():
    cli, manual_path = sys.argv[1], sys.argv[2]
    program = help_tree(cli)
    with open(manual_path, encoding="utf-8") as f:
        manual = parse_manual(f.read())

    problems = []
    for path, options in sorted(program.items()):
        name = " ".join(path) or "(top level)"
        if path not in manual:
            problems.append(f"{name}: no subsection in the manual page")
            continue
        wanted = options if path == () else options - HELP_OPTIONS
        documented = manual[path]
        for option in sorted(wanted - documented):
            problems.append(f"{name}: {option} is in --help but not in the manual page")
        for option in sorted(documented - wanted):
            problems.append(f"{name}: {option} is in the manual page but not in --help")
    for path in sorted(set(manual) - set(program)):
        problems.append(f"{' '.join(path)}: the manual page has a subsection for a command the program lacks")

    if problems:
        print("\n".join(problems))
        return 1
    print(f"{len(program)} commands agree with the manual page")
    return 0


if __name__ == "__main__":
    sys.exit(main())
