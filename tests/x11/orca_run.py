"""Runs the installed Orca with its debug file written line by line, so that a test
reads each phrase as Orca says it (Orca's own file buffering would hold the log back
by kilobytes), and with speech on through a silent speech server: Orca logs every
phrase it speaks, and with speech switched off it drops its messages (presentMessage)
before they reach the log. Arguments as Orca's; the debug file must be given as
--debug-file=PATH.
"""
import builtins
import runpy
import sys
import types

debug_file = next(a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--debug-file="))
_open = builtins.open


def _line_buffered_debug_file(file, mode="r", buffering=-1, *args, **kwargs):
    if file == debug_file and "w" in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered_debug_file


def _silent_factory():
    """A speech server factory that speaks nothing, in place of speech-dispatcher's."""
    from orca import speechserver

    class SpeechServer(speechserver.SpeechServer):
        _server = None

        @staticmethod
        def getFactoryName():
            return "Silent"

        @staticmethod
        def getSpeechServers():
            return [SpeechServer.getSpeechServer()]

        @staticmethod
        def getSpeechServer(info=None):
            if SpeechServer._server is None:
                SpeechServer._server = SpeechServer()
            return SpeechServer._server

        @staticmethod
        def shutdownActiveServers():
            SpeechServer._server = None

        def getInfo(self):
            return ["Silent", "silent"]

        def getVoiceFamilies(self):
            return []

        def getOutputModule(self):
            return "silent"

        def sayAll(self, utteranceIterator, progressCallback):
            for _ in utteranceIterator:
                pass

        def __getattr__(self, name):
            # speak, speakCharacter, stop, rate and pitch changes...: nothing to do.
            return lambda *args, **kwargs: None

    module = types.ModuleType("orca.speechdispatcherfactory")
    module.SpeechServer = SpeechServer
    return module


sys.path.insert(0, "/usr/lib/python3/dist-packages")
sys.modules["orca.speechdispatcherfactory"] = _silent_factory()
sys.argv = ["orca"] + sys.argv[1:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
