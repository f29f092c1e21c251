import type { ComponentType } from 'preact';

export function SystemTile(props: {
  icon: ComponentType<{ size?: number; class?: string }>;
  label: string;
  value: string;
}) {
  const Icon = props.icon;
  const value = props.value || '—';
  return (
    <div class="flex items-center gap-3 rounded-xl bg-panel2 px-4 py-3">
      <Icon size={20} class="shrink-0 text-accent" />
      <div class="min-w-0">
        <div class="text-[11px] tracking-wide text-muted uppercase">{props.label}</div>
        <div class="truncate text-sm font-medium" title={value}>
          {value}
        </div>
      </div>
    </div>
  );
}
