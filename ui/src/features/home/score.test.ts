import { describe, expect, it } from 'vitest';
import type { Level, TweakRow } from '../../lib/types';
import { countedTweaks, levelCount, restoreFailure, score } from './score';

function row(p: Partial<TweakRow>): TweakRow {
  return {
    id: 'x',
    name: 'x',
    desc: '',
    category: 'fps',
    level: 'leve',
    reboot: false,
    applied: false,
    available: true,
    ...p,
  };
}

function applied(n: number, of: number): TweakRow[] {
  return Array.from({ length: of }, (_, i) => row({ id: `t${i}`, applied: i < n }));
}

describe('score', () => {
  it.each([
    [0, 0, 0],
    [1, 16, 6],
    [15, 16, 94],
    [16, 16, 100],
    [1, 8, 13], // 12.5 rounds upward
  ])('%d of %d applied gives %d %%', (n, of, pct) => {
    expect(score(countedTweaks(applied(n, of)))).toBe(pct);
  });

  it('never counts per-game or unavailable tweaks, applied or not', () => {
    const list = [
      row({ id: 'a', applied: true }),
      row({ id: 'b' }),
      row({ id: 'game', category: 'jogos', applied: true }),
      row({ id: 'na', available: false, applied: true }),
    ];
    expect(countedTweaks(list).map((t) => t.id)).toEqual(['a', 'b']);
    expect(score(countedTweaks(list))).toBe(50);
  });
});

describe('levelCount', () => {
  const list = countedTweaks([
    row({ level: 'leve' }),
    row({ level: 'medio' }),
    row({ level: 'medio' }),
    row({ level: 'extremo' }),
    row({ level: 'leve', category: 'jogos' }),
    row({ level: 'leve', available: false }),
  ]);

  it.each<[Level, number]>([
    ['leve', 1],
    ['medio', 3],
    ['extremo', 4],
  ])('%s counts %d, every lower level included', (level, n) => {
    expect(levelCount(list, level)).toBe(n);
  });

  it('is 0 on every level without counted tweaks', () => {
    for (const l of ['leve', 'medio', 'extremo'] as Level[]) expect(levelCount([], l)).toBe(0);
  });
});

describe('restoreFailure', () => {
  it('keeps only the first 120 UTF-16 units of the error', () => {
    const err = 'é'.repeat(100) + 'x'.repeat(200);
    expect(restoreFailure(err)).toBe(
      `Ponto de restauração não foi criado (${'é'.repeat(100)}${'x'.repeat(20)}). Continuando assim mesmo.`,
    );
    expect(restoreFailure('falhou')).toBe('Ponto de restauração não foi criado (falhou). Continuando assim mesmo.');
  });
});
