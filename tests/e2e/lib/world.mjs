// The native side's own records, read from the private world's files.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const hiveKeys = { hkcu: 'HKEY_CURRENT_USER', hklm: 'HKEY_LOCAL_MACHINE' };
const same = (a, b) => a.toLowerCase() === b.toLowerCase();

/** A value of the simulated registry as persisted: { type, hex } or null when absent. */
export function registryValue(world, hive, path, name) {
  const file = join(world.state, 'velkora', 'registry.json');
  if (!existsSync(file)) return null;
  let key = JSON.parse(readFileSync(file, 'utf8'))[hiveKeys[hive]];
  for (const part of path.split('\\')) {
    key = key?.subkeys.find((sub) => same(sub.name ?? '', part));
  }
  const value = key?.values.find((v) => same(v.name ?? '', name));
  return value ? { type: value.type, hex: value.data.toLowerCase() } : null;
}

export const dwordHex = (n) => Buffer.from(new Uint32Array([n]).buffer).toString('hex');

/** The backup file's map from tweak id to saved state, {} when there is none. */
export function backupFile(world) {
  const file = join(world.appData, 'Velkora', 'backup.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
}

/** Every file below a folder, relative paths, sorted. */
export function filesBelow(folder) {
  if (!existsSync(folder)) return [];
  const found = [];
  const walk = (dir, prefix) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path, `${prefix}${name}/`);
      else found.push(`${prefix}${name}`);
    }
  };
  walk(folder, '');
  return found.sort();
}
