import type { ComponentChildren } from 'preact';

export function Card({ children, class: cls = '' }: { children?: ComponentChildren; class?: string }) {
  return <div class={`rounded-2xl border border-line bg-panel p-5 ${cls}`}>{children}</div>;
}

/** A card whose rows carry their own spacing, divided by lines. */
export function ListCard({ children, class: cls = '' }: { children?: ComponentChildren; class?: string }) {
  return (
    <div class={`divide-y divide-line overflow-hidden rounded-2xl border border-line bg-panel ${cls}`}>
      {children}
    </div>
  );
}
