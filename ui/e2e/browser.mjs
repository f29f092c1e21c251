// Chromium keeps more than its profile: NSS's database under HOME, crash reports and settings under
// the XDG folders. The browser of a test gets all of those in a temporary folder of its own, removed
// when the browser has closed, so that a test run leaves the home of whoever runs it alone. Chromium
// also puts a socket in its temporary folder, whose path must stay short (108 bytes): when the
// temporary folder's own path is long (a test's folder deep in the build tree), /tmp holds it.
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** The environment for a browser of its own: { env, remove }. */
export function privateBrowserHome() {
  const base = tmpdir().length <= 40 ? tmpdir() : '/tmp';
  const root = mkdtempSync(join(base, 'velkora-browser-'));
  const folder = (name) => {
    const path = join(root, name);
    mkdirSync(path, { recursive: true });
    return path;
  };
  const env = {
    ...process.env,
    HOME: folder('home'),
    XDG_CONFIG_HOME: folder('config'),
    XDG_CACHE_HOME: folder('cache'),
    XDG_DATA_HOME: folder('data'),
    XDG_STATE_HOME: folder('state'),
    XDG_RUNTIME_DIR: folder('runtime'),
    TMPDIR: folder('tmp'),
  };
  chmodSync(env.XDG_RUNTIME_DIR, 0o700); // GLib wants it private
  return { env, remove: () => rmSync(root, { recursive: true, force: true }) };
}
