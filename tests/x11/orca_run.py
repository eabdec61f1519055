"""Runs the installed Orca with its debug file written line by line, so that a test
reads each phrase as Orca says it (Orca's own file buffering would hold the log back
by kilobytes). Arguments as Orca's; the debug file must be given as --debug-file=PATH.
"""
import builtins
import runpy
import sys

debug_file = next(a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--debug-file="))
_open = builtins.open


def _line_buffered_debug_file(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered_debug_file
sys.argv = ["orca"] + sys.argv[1:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
