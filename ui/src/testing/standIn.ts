import { act } from '@testing-library/preact';
import { setBridge, type Args } from '../lib/ipc';
import recorded from './recorded.json';
import type { CleanupItem, StartupItem, SystemInfo, TweakRow } from '../lib/types';

export const replies = recorded as unknown as {
  get_system_info: SystemInfo;
  list_tweaks: TweakRow[];
  scan_cleanup: CleanupItem[];
  run_cleanup: { freed: number; files: number };
  list_startup: StartupItem[];
  update: { rid: number; version: string };
};

export type Handler = (args: Args) => unknown;

export interface Call {
  cmd: string;
  args: Args;
}

/** A call that the test answers by hand, in whatever order it likes. */
export interface Held<T = unknown> {
  promise: Promise<T>;
  resolve(v: T): void;
  reject(e: unknown): void;
}

export function held<T = unknown>(): Held<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class StandInChannel {
  constructor(readonly onmessage: (msg: unknown) => void) {
    channels.push(this);
  }
}

let channels: StandInChannel[] = [];

/**
 * Installs a bridge that records every call and answers from `handlers`;
 * a handler that throws rejects the call with what it threw, and a name
 * without a handler is refused the way the shell refuses it.
 */
export function standIn(handlers: Record<string, Handler>) {
  const calls: Call[] = [];
  channels = [];
  setBridge({
    invoke(cmd, args = {}) {
      calls.push({ cmd, args });
      const h = handlers[cmd];
      if (!h) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(h(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    Channel: StandInChannel,
  });
  return {
    calls,
    names: () => calls.map((c) => c.cmd),
    of: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    channels: () => channels,
  };
}

/** Lets pending replies and the renders they cause run to their end. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

export function clone<T>(v: T): T {
  return JSON.parse(JSON.stringify(v));
}
