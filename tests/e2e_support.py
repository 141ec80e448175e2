"""What the end-to-end tests in tests/ share: a temporary run folder laid out as the harness
expects it (ROOT/work, the folder it runs in, with configure/; ROOT/result beside it), the test
XML written into it, the harness run there, and its result files read back; and a list of checks
that keeps going after a failure, so one run reports every fault it shows.

Each test keeps its own checks; only how it gets to them lives here.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def rerun_with_system_python():
    """Starts this script again under Debian's interpreter, which has numpy and scipy, when the
    one CMake found lacks them; returns (and the caller raises) when it is that one already."""
    if os.path.exists('/usr/bin/python3') and sys.executable != '/usr/bin/python3':
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)


def make_clip(path, source, frames, pixfmt, y4m=False):
    """Writes FRAMES frames of the lavfi source as a raw clip or a Y4M one (any pixfmt)."""
    args = ['ffmpeg', '-v', 'error', '-f', 'lavfi', '-i', source, '-frames:v', str(frames),
            '-pix_fmt', pixfmt]
    args += ['-strict', '-1', '-f', 'yuv4mpegpipe'] if y4m else ['-f', 'rawvideo']
    subprocess.run(args + ['-y', path], check=True, stdin=subprocess.DEVNULL)


def run_harness(work, harness, *options, timeout=600, tails=(3000, 2000), **kwargs):
    """Runs the harness in the folder work and prints the end of what it printed."""
    run = subprocess.run([harness] + list(options), cwd=work, capture_output=True, text=True,
                         timeout=timeout, **kwargs)
    print(run.stdout[-tails[0]:])
    print(run.stderr[-tails[1]:])
    return run


def xml_document(tests):
    """A test XML of the given <test> elements (strings)."""
    return '<?xml version="1.0"?>\n<tests>\n' + ''.join(tests) + '</tests>\n'


def sidecar_rows(path):
    """The row records of a sidecar, one JSON object a line as the harness writes them."""
    with open(path) as f:
        return [json.loads(line.rstrip(',')) for line in f.read().splitlines()
                if line.startswith('{"row"')]


class Checks:
    """Checks that record and print every failure and let the test go on."""

    def __init__(self):
        self.failures = []

    def __call__(self, condition, what):
        if not condition:
            self.fail(what)

    def fail(self, what):
        self.failures.append(what)
        print('FAIL: ' + what)

    def status(self, passed='all checks passed'):
        """Prints the outcome; returns the test's exit status."""
        if self.failures:
            print('%d failures' % len(self.failures))
            return 1
        print(passed)
        return 0


class RunFolder:
    """A temporary folder to run the harness in, removed with everything in it on leaving the
    with block: work/ (the current folder of the run, with configure/ and the given folders) and
    result/ beside it, where the harness writes its tables."""

    def __init__(self, prefix, folders=()):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.work = os.path.join(self.root, 'work')
        self.result = os.path.join(self.root, 'result')
        for folder in ('configure',) + tuple(folders):
            os.makedirs(os.path.join(self.work, folder))
        os.makedirs(self.result)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def path(self, *parts):
        """A path in the work folder."""
        return os.path.join(self.work, *parts)

    def write_xml(self, name, tests):
        """Writes configure/NAME of the given <test> elements."""
        with open(self.path('configure', name), 'w') as f:
            f.write(xml_document(tests))

    def run(self, harness, *options, **kwargs):
        """Runs the harness in the work folder, as run_harness does."""
        return run_harness(self.work, harness, *options, **kwargs)

    def result_file(self, name):
        return os.path.join(self.result, name)

    def table(self, xml):
        """The table of configure/XML: its lines after the header and the blank line below it."""
        with open(self.result_file(xml + '.csv')) as f:
            return f.read().splitlines()[2:]

    def sidecar(self, xml):
        """The row records of configure/XML's sidecar."""
        return sidecar_rows(self.result_file(xml + '.json'))

    def frames(self, xml):
        """The per-frame file of configure/XML: its header's names and its lines, split."""
        with open(self.result_file(xml + '.frames.csv')) as f:
            lines = [line.split(',') for line in f.read().splitlines()]
        return lines[0], lines[1:]
