// The shell injects `window.velkora` before this module runs. Everything the page
// sends to the native side goes through `invoke` and `createChannel` here, so tests
// can put a stand-in bridge in place with `setBridge`.

export type Args = Record<string, unknown>;

export interface Bridge {
  invoke(cmd: string, args?: Args): Promise<unknown>;
  Channel: new (onmessage: (msg: unknown) => void) => object;
}

declare global {
  interface Window {
    velkora?: Bridge;
  }
}

let standIn: Bridge | null = null;

function bridge(): Bridge {
  const b = standIn ?? window.velkora;
  if (!b) throw new Error('velkora bridge missing');
  return b;
}

/** Replaces the shell's bridge; `null` goes back to `window.velkora`. */
export function setBridge(b: Bridge | null): void {
  standIn = b;
}

export function invoke(cmd: string, args: Args = {}): Promise<unknown> {
  try {
    return bridge().invoke(cmd, args);
  } catch (e) {
    return Promise.reject(e);
  }
}

export function createChannel(onmessage: (msg: unknown) => void): object {
  const C = bridge().Channel;
  return new C(onmessage);
}

/** The text of a rejected call: command errors arrive as strings. */
export function errorText(e: unknown): string {
  return typeof e === 'string' ? e : String(e);
}
