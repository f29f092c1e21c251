import { invoke } from './ipc';
import type {
  CleanupItem,
  CleanupReport,
  Level,
  StartupItem,
  SystemInfo,
  TweakOutcome,
  TweakRow,
} from './types';

// One method per native command; each returns the call's promise as it is
// (no retry, no time-out, no conversion).
export const api = {
  systemInfo: () => invoke('get_system_info', {}) as Promise<SystemInfo>,
  createRestorePoint: () => invoke('create_restore_point', {}),
  listTweaks: () => invoke('list_tweaks', {}) as Promise<TweakRow[]>,
  // null, or once the text that says where an unreadable earlier backup was kept.
  applyTweak: (id: string) => invoke('apply_tweak', { id }) as Promise<string | null>,
  revertTweak: (id: string) => invoke('revert_tweak', { id }) as Promise<string | null>,
  applyLevel: (level: Level) => invoke('apply_level', { level }) as Promise<TweakOutcome[]>,
  revertAll: () => invoke('revert_all', {}) as Promise<TweakOutcome[]>,
  scanCleanup: () => invoke('scan_cleanup', {}) as Promise<CleanupItem[]>,
  runCleanup: (ids: string[]) => invoke('run_cleanup', { ids }) as Promise<CleanupReport>,
  listStartup: () => invoke('list_startup', {}) as Promise<StartupItem[]>,
  setStartup: (id: string, enabled: boolean) => invoke('set_startup', { id, enabled }),
};
