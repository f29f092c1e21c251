import type { ComponentChildren } from 'preact';

export function PageHeader(props: { title: string; subtitle: string; action?: ComponentChildren }) {
  return (
    <div class="mb-6 flex items-end justify-between gap-4">
      <div>
        <h1 class="text-2xl font-bold tracking-tight">{props.title}</h1>
        <p class="mt-1 text-sm text-muted">{props.subtitle}</p>
      </div>
      {props.action}
    </div>
  );
}
