"""launchctl print gui/<uid>/<label> of the simulated Mac: a loaded agent's description, in the
layout of the real command (a short subset of its fields), status 0; an agent that is not loaded:
"Could not find service ..." on standard error, status 113. A whole domain: exit 64."""
import os
import plistlib
import sys


def print_service(args, fail, domain_uid, state_dir):
    if len(args) != 1:
        fail("launchctl print " + " ".join(args) + " not emulated (only gui/<uid>/<label>)")
    label = domain_uid(args[0])
    if label is None:
        fail("launchctl print of a whole domain not emulated")
    _, state = state_dir()
    plist = os.path.join(state, label + ".plist")
    if not os.path.exists(plist):
        sys.stderr.write('Could not find service "%s" in domain for user gui: %d\n' % (label, os.getuid()))
        sys.exit(113)
    with open(plist, "rb") as f:
        props = plistlib.load(f)
    source = os.path.join(state, label + ".source")
    path = plist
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
