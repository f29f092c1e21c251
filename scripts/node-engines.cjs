// Which Node the project's npm packages need, as their engines fields in the lock files say.
//   node node-engines.cjs check <version> <lock file>...   exit 0 when that Node meets them all; else
//                                                          print the ranges it misses and exit 1
//   node node-engines.cjs pick <lock file>... <versions   the newest version of a long-term line (an
//                                                          even major) from the JSON list on standard
//                                                          input that meets them all
//   node node-engines.cjs meets <version> <range>         exit 0 when the version lies in the range
// Packages made only for another system or processor are never installed and do not count. Runs on
// any Node from 14 on, with the semver package of the npm that runs beside it.
'use strict';
const { readFileSync, realpathSync } = require('node:fs');
const { dirname, join } = require('node:path');
const { execFileSync } = require('node:child_process');

function loadSemver() {
  try {
    return require('semver');
  } catch {
    const npm = realpathSync(execFileSync('sh', ['-c', 'command -v npm'], { encoding: 'utf8' }).trim());
    return require(join(dirname(dirname(npm)), 'node_modules', 'semver'));
  }
}
const semver = loadSemver();

// An os or cpu list as npm reads it: names allowed, or "!name" refused.
function allows(list, value) {
  if (!Array.isArray(list) || list.length === 0) return true;
  if (list.includes(`!${value}`)) return false;
  return list.some((entry) => !entry.startsWith('!')) ? list.includes(value) : true;
}

function requiredRanges(lockFiles) {
  const ranges = new Set();
  for (const file of lockFiles) {
    const packages = JSON.parse(readFileSync(file, 'utf8')).packages ?? {};
    for (const entry of Object.values(packages)) {
      const range = entry.engines?.node;
      if (typeof range !== 'string') continue;
      if (!allows(entry.os, 'linux') || !allows(entry.cpu, 'x64')) continue;
      ranges.add(range);
    }
  }
  return [...ranges];
}

const meets = (version, range) => semver.satisfies(version, range, { includePrerelease: false });

const [mode, ...args] = process.argv.slice(2);
if (mode === 'check') {
  const [version, ...locks] = args;
  const missed = requiredRanges(locks).filter((range) => !meets(version, range));
  if (missed.length > 0) {
    console.log(missed.join('\n'));
    process.exit(1);
  }
} else if (mode === 'pick') {
  const ranges = requiredRanges(args);
  const versions = JSON.parse(readFileSync(0, 'utf8'));
  const fitting = versions
    .filter((v) => semver.valid(v) && semver.major(v) % 2 === 0 && ranges.every((range) => meets(v, range)))
    .sort(semver.rcompare);
  if (fitting.length === 0) process.exit(1);
  console.log(fitting[0]);
} else if (mode === 'meets') {
  process.exit(meets(args[0], args[1]) ? 0 : 1);
} else {
  console.error('usage: node-engines.cjs check <version> <lock>... | pick <lock>... | meets <version> <range>');
  process.exit(2);
}
