#!/usr/bin/env python3
"""Runs a setup program under Wine on a virtual display (Xvfb) until its
error box shows, takes a screenshot, closes the box as a user would (the
Return key on the box) and checks how the program ended.

    error_box_under_wine.py --wine-run cmake/wine-run.sh --program SETUP.exe
        --screenshot OUT.png [--expect-message TEXT] [--reject-message TEXT]
        --page-file present|absent

Checks: a top-level window captioned exactly "Εγκατάσταση Tirvalen Lab" (the
error box) appears; once closed with Return the program ends with exit code
1; Wine's record of the window texts (its "win" debug channel) holds the
--expect-message text and not the --reject-message text; the wizard's page
file "tirvalen-lab-setup.html" in the Wine user's temporary folder was
(present) or was not (absent) written by this run. Wine grants the privilege
test, so the program runs as an administrator and shows no elevation prompt.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

BOX_CAPTION = "Εγκατάσταση Tirvalen Lab"
PAGE_FILE = "tirvalen-lab-setup.html"
RUN_LOG = "TirvalenLab-Setup.log"
WINDOW_TIMEOUT = 120  # seconds; the first run of a fresh Wine prefix is slow
EXIT_TIMEOUT = 30


def start_display():
    """Xvfb on the first free display number; returns (process, ':N')."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def wine_prefix():
    """The prefix that the Wine runner uses: the one set in the environment,
    else the build folder's (the folder above holding CMakeCache.txt)."""
    for variable in ("TIRVALEN_WINEPREFIX", "WINEPREFIX"):
        if os.environ.get(variable):
            return os.environ[variable]
    folder = os.getcwd()
    while folder != os.path.dirname(folder):
        if os.path.isfile(os.path.join(folder, "CMakeCache.txt")):
            return os.path.join(folder, "wineprefix")
        folder = os.path.dirname(folder)
    return os.path.join(os.getcwd(), "wineprefix")


def wine_output(wine_run, *command):
    return subprocess.run([wine_run, *command], capture_output=True, text=True, check=True).stdout.strip()


def page_file_path(wine_run):
    """The page file's place on the Unix side, from the Wine user's TEMP."""
    temp = wine_output(wine_run, "cmd", "/c", "echo %TEMP%")
    return os.path.join(wine_output(wine_run, "winepath", "-u", temp), PAGE_FILE)


def run_log_path(wine_run):
    """The setup program's run log on the Unix side, beside the page file in
    the Wine user's TEMP."""
    temp = wine_output(wine_run, "cmd", "/c", "echo %TEMP%")
    return os.path.join(wine_output(wine_run, "winepath", "-u", temp), RUN_LOG)


def find_box(env, program):
    """The X window id of the error box, once it is shown; None when the
    program ends or the time runs out first."""
    deadline = time.monotonic() + WINDOW_TIMEOUT
    pattern = "^" + re.escape(BOX_CAPTION) + "$"
    while time.monotonic() < deadline and program.poll() is None:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern],
                               env=env, capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.5)
    return None


def shown_texts(log_path):
    """Every window text that Wine's "win" debug channel recorded, as
    (text, cut) pairs; Wine cuts long texts short and marks them with "...".
    The error box's message is one of them."""
    with open(log_path, encoding="utf-8", errors="replace") as log:
        text = log.read()
    found = re.findall(r'set_window_text L"((?:[^"\\]|\\.)*)"(\.\.\.)?', text)
    return [(decode_wine_string(body), bool(cut)) for body, cut in found]


def decode_wine_string(text):
    """Undoes the escapes of Wine's debugstr_w: \\n, \\r, \\t, \\\\, \\" and
    \\XXXX (four hex digits) for every other character."""
    return re.sub(r"\\([0-9a-fA-F]{4}|.)",
                  lambda m: chr(int(m.group(1), 16)) if len(m.group(1)) == 4
                  else {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)), text)


def was_shown(texts, message):
    """True when `message` is among the recorded texts; a text that Wine cut
    short counts when it is the start of the message and long enough (40
    characters) to tell the messages of the setup program apart."""
    for text, cut in texts:
        if text == message or (cut and len(text) >= 40 and message.startswith(text)):
            return True
    return False


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--expect-message", help="the box must show this text")
    parser.add_argument("--reject-message", help="no window may show this text")
    parser.add_argument("--page-file", choices=("present", "absent"), required=True)
    args = parser.parse_args(argv)

    failures = []
    page_file = page_file_path(args.wine_run)
    if os.path.exists(page_file):
        os.remove(page_file)

    server, display = start_display()
    env = dict(os.environ, DISPLAY=display, WINEDEBUG="trace+win")
    with tempfile.NamedTemporaryFile(prefix="wine-", suffix=".log", delete=False) as log:
        log_path = log.name
    try:
        with open(log_path, "w") as log:
            program = subprocess.Popen([args.wine_run, args.program], env=env, stdout=subprocess.DEVNULL, stderr=log)
        box = find_box(env, program)
        if box is None:
            failures.append(f"no window captioned {BOX_CAPTION!r} appeared "
                            f"(program ended with {program.poll()})")
            program.kill()
        else:
            time.sleep(1.0)  # let Wine paint the box before the picture
            subprocess.run(["import", "-window", "root", args.screenshot], env=env, check=True)
            print(f"screenshot: {args.screenshot}")
            subprocess.run(["xdotool", "windowfocus", "--sync", box], env=env, check=False)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], env=env, check=True)
            try:
                code = program.wait(EXIT_TIMEOUT)
                if code != 1:
                    failures.append(f"exit code {code}, expected 1")
                print(f"exit code: {code}")
            except subprocess.TimeoutExpired:
                failures.append(f"the program did not end within {EXIT_TIMEOUT} s of closing the box")
                program.kill()
        # Wine's own processes keep the display until the last one has ended.
        subprocess.run(["wineserver", "-w"], env=dict(env, WINEPREFIX=wine_prefix()), check=False)
    finally:
        server.kill()
        server.wait()

    texts = shown_texts(log_path)
    os.remove(log_path)
    print("window texts: " + " | ".join(text + ("..." if cut else "") for text, cut in texts if text))
    if args.expect_message is not None and not was_shown(texts, args.expect_message):
        failures.append(f"no window showed {args.expect_message!r}")
    if args.reject_message is not None and was_shown(texts, args.reject_message):
        failures.append(f"a window showed {args.reject_message!r}")
    written = os.path.exists(page_file)
    if written != (args.page_file == "present"):
        failures.append(f"page file {page_file} {'written' if written else 'not written'}, "
                        f"expected {args.page_file}")

    for failure in failures:
        print("FAIL " + failure)
    if failures:
        # What the program itself says it did: the first thing to read when
        # the box did not come.
        log = run_log_path(args.wine_run)
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as text:
                print("run log " + log + ":\n" + text.read())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
