import type { Level } from './types';

export interface LevelInfo {
  id: Level;
  label: string;
  desc: string;
  badge: string;
}

// Ascending order: a level includes every level before it.
export const levels: LevelInfo[] = [
  {
    id: 'leve',
    label: 'Leve',
    desc: 'Ajustes 100% seguros para qualquer PC.',
    badge: 'bg-emerald-500/15 text-emerald-300',
  },
  {
    id: 'medio',
    label: 'Médio',
    desc: 'Mais FPS e menos latência. Recomendado.',
    badge: 'bg-amber-500/15 text-amber-300',
  },
  {
    id: 'extremo',
    label: 'Extremo',
    desc: 'Desliga serviços. Pode afetar busca, impressora e Xbox.',
    badge: 'bg-rose-500/15 text-rose-300',
  },
];

export function levelRank(l: Level): number {
  return levels.findIndex((x) => x.id === l);
}
