#!/usr/bin/env python3
"""Checks every #include "..." of the product code against the dependency rule: a folder includes
only itself and folders on lower steps of
  app -> compare, probe, convert, stress, report -> check -> results -> quality -> encode
      -> config, libs -> encoder, metric, platform, common
(results/ holds the records of a row's result and every file that carries them, shared by the
harness and zrreport.)
Folders on the same step may not include each other. Test code (tests/, bench/, any testing/
folder, *_test.cpp, *_fuzz.cpp, testlibs/) is not checked.

Usage: include_rule_test.py SOURCE_ROOT
"""
import os
import re
import sys

STEPS = [
    ['app'],
    ['compare', 'probe', 'convert', 'stress', 'report'],
    ['check'],
    ['results'],
    ['quality'],
    ['encode'],
    ['config', 'libs'],
    ['encoder', 'metric', 'platform', 'common'],
]
STEP = {folder: level for level, folders in enumerate(STEPS) for folder in folders}
TEST_FOLDERS = {'tests', 'bench', 'testing', 'testlibs', 'build', 'scripts', 'docs', 'cmake'}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def is_test_file(relative):
    parts = relative.split('/')
    if any(part in TEST_FOLDERS or part.startswith('build') for part in parts[:-1]):
        return True
    name = parts[-1]
    return re.search(r'_(test|fuzz)\.(cpp|cc|h)$', name) is not None


def owner(path):
    """Returns the folder of the rule that path (relative, / separated) belongs to."""
    return path.split('/')[0]


def allowed(source, target):
    if source == target:
        return True
    if source not in STEP or target not in STEP:
        return False
    return STEP[target] > STEP[source]


def main():
    root = os.path.abspath(sys.argv[1])
    faults = []
    checked = 0
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
        for name in files:
            if not name.endswith(('.cpp', '.cc', '.c', '.h')):
                continue
            relative = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')
            if '/' not in relative or is_test_file(relative):
                continue
            source = owner(relative)
            if source not in STEP:
                faults.append('%s: folder %s has no step in the dependency rule' %
                              (relative, source))
                continue
            with open(os.path.join(root, relative), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    checked += 1
                    target = match.group(1)
                    if '/' not in target:
                        # A bare name is a file of the same folder.
                        continue
                    if not allowed(source, owner(target)):
                        faults.append('%s:%d: %s/ may not include "%s"' %
                                      (relative, number, source, target))
    for fault in faults:
        print(fault)
    print('%d includes checked, %d against the rule' % (checked, len(faults)))
    return 1 if faults or checked == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
