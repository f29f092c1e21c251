export type Level = 'leve' | 'medio' | 'extremo';
export type Category = 'fps' | 'latencia' | 'privacidade' | 'servicos' | 'jogos';

export interface SystemInfo {
  cpu: string;
  cores: number;
  ramGb: number;
  os: string;
  gpus: string[];
  hostname: string;
  isAdmin: boolean;
}

export interface TweakRow {
  id: string;
  name: string;
  desc: string;
  category: Category;
  level: Level;
  reboot: boolean;
  applied: boolean;
  available: boolean;
}

export interface TweakOutcome {
  id: string;
  ok: boolean;
  error: string | null;
  /** Set on one outcome at most: where an unreadable backup file was or will be kept aside. */
  notice?: string;
}

export interface CleanupItem {
  id: string;
  name: string;
  desc: string;
  defaultSelected: boolean;
  bytes: number;
  files: number;
}

export interface CleanupReport {
  freed: number;
  files: number;
}

export interface StartupItem {
  id: string;
  name: string;
  command: string;
  scope: string;
  enabled: boolean;
}

export interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export type Notify = (msg: string, kind?: 'ok' | 'warn' | string) => void;
