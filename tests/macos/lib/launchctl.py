"""launchctl of the simulated Mac: bootstrap, bootout, kickstart and print in the gui/<uid> domain.

Loaded agents are copies of their plists in DIR/state/launchd; see the README beside lib/.
"""
import os
import plistlib
import re
import shutil
import subprocess
import sys

BIN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bin")
KEYS = {"Label": str, "ProgramArguments": list, "RunAtLoad": bool, "WatchPaths": list}


def fail(message):
    sys.stderr.write("stand-in: " + message + "\n")
    sys.exit(64)


def state_dir():
    dir_ = os.path.dirname(os.environ.get("HOME", ""))
    if not os.path.exists(os.path.join(dir_, ".macos-sandbox")):
        fail("HOME is not the home of a sandbox")
    return dir_, os.path.join(dir_, "state", "launchd")


def domain_uid(target):
    m = re.fullmatch(r"gui/(\d+)(?:/(.+))?", target)
    if not m:
        fail("launchctl target " + target + " not emulated (only gui/<uid>)")
    if int(m.group(1)) != os.getuid():
        fail("launchctl domain gui/" + m.group(1) + " is not this user's (gui/%d)" % os.getuid())
    return m.group(2)


def check_plist(path):
    """The agent's properties, or the reason the file is refused."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        return None, "cannot read %s: %s" % (path, e.strerror)
    text = raw.decode("utf-8", "replace")
    if not text.startswith('<?xml version="1.0" encoding="UTF-8"?>'):
        return None, "no XML declaration (version 1.0, UTF-8) at the start"
    if '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN"' not in text:
        return None, "no Apple plist DOCTYPE"
    if '<plist version="1.0">' not in text:
        return None, 'no <plist version="1.0">'
    try:
        props = plistlib.loads(raw, fmt=plistlib.FMT_XML)
    except Exception as e:  # plistlib raises several kinds
        return None, "not a property list: %s" % e
    if not isinstance(props, dict):
        return None, "the plist holds no dictionary"
    for key, value in props.items():
        if key not in KEYS:
            fail("launchd key %s not emulated" % key)
        if not isinstance(value, KEYS[key]):
            return None, "%s is not a %s" % (key, KEYS[key].__name__)
    if not props.get("Label"):
        return None, "no Label"
    args = props.get("ProgramArguments")
    if not args or not all(isinstance(a, str) for a in args) or not args[0].startswith("/"):
        return None, "ProgramArguments must be strings, the first an absolute path"
    watch = props.get("WatchPaths", [])
    if not all(isinstance(w, str) and w.startswith("/") for w in watch):
        return None, "WatchPaths must be absolute paths"
    return props, None


def run_agent(dir_, state, label):
    with open(os.path.join(state, label + ".plist"), "rb") as f:
        props = plistlib.load(f)
    args = list(props["ProgramArguments"])
    if re.match(r"^/(usr/)?s?bin/", args[0]):
        standin = os.path.join(BIN, os.path.basename(args[0]))
        if os.path.exists(standin):
            args[0] = standin
    home = os.environ["HOME"]
    user = os.environ.get("USER", "user")
    env = {
        "HOME": home,
        "USER": user,
        "LOGNAME": user,
        "SHELL": "/bin/zsh",
        "TMPDIR": os.path.join(dir_, "tmp"),
        "PATH": BIN + ":/usr/bin:/bin:/usr/sbin:/sbin",
    }
    with open(os.path.join(state, label + ".log"), "ab") as log:
        subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log, cwd="/", check=False)


def bootstrap(args):
    if len(args) != 2:
        fail("launchctl bootstrap " + " ".join(args) + " not emulated")
    if domain_uid(args[0]) is not None:
        fail("launchctl bootstrap takes a domain, not a service")
    dir_, state = state_dir()
    props, reason = check_plist(args[1])
    if props is not None and os.path.exists(os.path.join(state, props["Label"] + ".plist")):
        reason = "service already loaded"
    message = "Bootstrap failed: 5: Input/output error"
    refused = os.path.join(dir_, "state", "switches", "launchctl-bootstrap-fails")
    if os.path.exists(refused):
        # launchd's refusal of the whole domain (no GUI session over SSH, for example).
        with open(refused) as f:
            message = f.read().strip() or message
        reason = "refused by the switch launchctl-bootstrap-fails"
    if reason:
        with open(os.path.join(state, "errors"), "a") as f:
            f.write("%s: %s\n" % (args[1], reason))
        sys.stderr.write(message + "\n")
        code = re.match(r"Bootstrap failed: (\d+):", message)
        sys.exit(int(code.group(1)) if code else 5)
    label = props["Label"]
    shutil.copyfile(args[1], os.path.join(state, label + ".plist"))
    with open(os.path.join(state, label + ".source"), "w") as f:
        f.write(os.path.abspath(args[1]) + "\n")
    if props.get("RunAtLoad"):
        run_agent(dir_, state, label)


def bootout(args):
    if len(args) != 1:
        fail("launchctl bootout " + " ".join(args) + " not emulated (only gui/<uid>/<label>)")
    label = domain_uid(args[0])
    if label is None:
        fail("launchctl bootout of a whole domain not emulated")
    _, state = state_dir()
    plist = os.path.join(state, label + ".plist")
    if not os.path.exists(plist):
        sys.stderr.write("Boot-out failed: 3: No such process\n")
        sys.exit(3)
    os.remove(plist)
    for extra in (".source",):
        if os.path.exists(os.path.join(state, label + extra)):
            os.remove(os.path.join(state, label + extra))


def loaded_service(verb, args):
    """The label and the state folder of the one loaded agent that args name; an agent that is
    not loaded ends the run as launchctl does ("Could not find service", status 113)."""
    if len(args) != 1:
        fail("launchctl %s %s not emulated (only gui/<uid>/<label>)" % (verb, " ".join(args)))
    label = domain_uid(args[0])
    if label is None:
        fail("launchctl %s of a whole domain not emulated" % verb)
    dir_, state = state_dir()
    if not os.path.exists(os.path.join(state, label + ".plist")):
        sys.stderr.write('Could not find service "%s" in domain for user gui: %d\n' % (label, os.getuid()))
        sys.exit(113)
    return label, dir_, state


def kickstart(args):
    label, dir_, state = loaded_service("kickstart", args)
    run_agent(dir_, state, label)


def print_service(args):
    """A loaded agent's description in the layout of the real command (a short subset of its
    fields)."""
    label, _, state = loaded_service("print", args)
    with open(os.path.join(state, label + ".plist"), "rb") as f:
        props = plistlib.load(f)
    path = os.path.join(state, label + ".plist")
    source = os.path.join(state, label + ".source")
    if os.path.exists(source):
        with open(source, encoding="utf-8") as f:
            path = f.read().strip()
    program_args = props["ProgramArguments"]
    lines = ["%s = {" % args[0], "\tactive count = 0", "\tpath = %s" % path,
             "\ttype = LaunchAgent", "\tstate = not running", "",
             "\tprogram = %s" % program_args[0], "\targuments = {"]
    lines += ["\t\t%s" % a for a in program_args]
    lines += ["\t}", "}"]
    sys.stdout.write("\n".join(lines) + "\n")


def main(argv):
    commands = {"bootstrap": bootstrap, "bootout": bootout, "kickstart": kickstart,
                "print": print_service}
    if not argv or argv[0] not in commands:
        fail("launchctl " + " ".join(argv) + " not emulated")
    commands[argv[0]](argv[1:])


if __name__ == "__main__":
    main(sys.argv[1:])
