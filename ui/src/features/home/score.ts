import { levelRank } from '../../lib/levels';
import type { Level, TweakRow } from '../../lib/types';

/** The general tweaks that this PC can use; the per-game ones never count. */
export function countedTweaks(tweaks: TweakRow[]): TweakRow[] {
  return tweaks.filter((t) => t.category !== 'jogos' && t.available);
}

export function score(counted: TweakRow[]): number {
  if (counted.length === 0) return 0;
  const applied = counted.filter((t) => t.applied).length;
  return Math.round((applied * 100) / counted.length);
}

/** Counted tweaks at this level or below it. */
export function levelCount(counted: TweakRow[], level: Level): number {
  const r = levelRank(level);
  return counted.filter((t) => levelRank(t.level) <= r).length;
}

/** The restore-point failure keeps the toast short. */
export function restoreFailure(err: string): string {
  return `Ponto de restauração não foi criado (${err.slice(0, 120)}). Continuando assim mesmo.`;
}
