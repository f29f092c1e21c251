// The built program started as a user starts it, in a private world of its own: every folder it
// reads or changes (simulated registry, backup file, temporary folders, Trash) lies under `root`.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The folders of the private world, created under `root`. */
export function privateWorld(root) {
  const folders = {
    home: join(root, 'home'),
    state: join(root, 'state'),
    data: join(root, 'data'),
    config: join(root, 'config'),
    cache: join(root, 'cache'),
    appData: join(root, 'appdata'),
    localAppData: join(root, 'localappdata'),
    programData: join(root, 'programdata'),
    windows: join(root, 'windows'),
    temp: join(root, 'temp'),
  };
  Object.values(folders).forEach((folder) => mkdirSync(folder, { recursive: true }));
  return folders;
}

export function worldEnvironment(world, extra = {}) {
  return {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    XAUTHORITY: process.env.XAUTHORITY,
    LANG: 'C.UTF-8',
    HOME: world.home,
    XDG_STATE_HOME: world.state,
    XDG_DATA_HOME: world.data,
    XDG_CONFIG_HOME: world.config,
    XDG_CACHE_HOME: world.cache,
    XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR,
    APPDATA: world.appData,
    LOCALAPPDATA: world.localAppData,
    PROGRAMDATA: world.programData,
    SystemRoot: world.windows,
    TEMP: world.temp,
    TMP: world.temp,
    // Xvfb has no GL for WebKit's compositor.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    ...extra,
  };
}

/**
 * Starts `program` in its own process group (so that its WebKit helpers end with it), with the
 * inspector's HTTP server on a free loopback port. Resolves with { child, port, stop }.
 */
export async function startProgram(program, env, args = []) {
  const port = await freePort();
  const child = spawn(program, args, {
    env: { ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    cwd: env.HOME,
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      try {
        process.kill(-child.pid, 'SIGTERM');
      } catch {
        /* already gone */
      }
    }
    return exited;
  };
  return { child, port, stop, exited, stderr: () => stderr };
}
