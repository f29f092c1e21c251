import type { ComponentChildren } from 'preact';
import { levels } from '../lib/levels';
import type { Level } from '../lib/types';

export function Badge({ children, class: cls }: { children?: ComponentChildren; class: string }) {
  return (
    <span class={`inline-flex items-center rounded-md px-2 py-0.5 text-[11px] font-semibold ${cls}`}>
      {children}
    </span>
  );
}

export function LevelBadge({ level }: { level: Level }) {
  const l = levels.find((x) => x.id === level);
  return <Badge class={l?.badge ?? ''}>{l?.label ?? level}</Badge>;
}
