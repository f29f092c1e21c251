import { useState } from 'preact/hooks';
import { ListCard, PageHeader } from '../../components';
import type { Category, Notify } from '../../lib/types';
import { categoryLabels, categoryOrder } from './categories';
import { TweakSwitchRow } from './TweakSwitchRow';
import { useTweaks } from './useTweaks';

type Filter = 'all' | Category;

export function TweaksScreen({ notify }: { notify: Notify }) {
  const { tweaks, loading, pending, toggle } = useTweaks(notify);
  const [filter, setFilter] = useState<Filter>('all');

  const chips: { id: Filter; label: string }[] = [
    { id: 'all', label: 'Todos' },
    ...categoryOrder.map((c) => ({ id: c, label: categoryLabels[c] })),
  ];
  const shown = categoryOrder.filter((c) => filter === 'all' || filter === c);

  return (
    <div class="mx-auto max-w-5xl">
      <PageHeader
        title="Desempenho"
        subtitle="Ative ou desative cada ajuste individualmente. Tudo pode ser revertido."
      />
      <div class="mb-5 flex flex-wrap gap-2">
        {chips.map((c) => (
          <button
            type="button"
            key={c.id}
            onClick={() => setFilter(c.id)}
            aria-pressed={filter === c.id}
            class={`rounded-lg px-3 py-1.5 text-sm transition duration-150 ${
              filter === c.id ? 'bg-accent text-white' : 'bg-panel2 text-muted hover:text-white'
            }`}
          >
            {c.label}
          </button>
        ))}
      </div>
      {loading && <p class="text-muted">Carregando...</p>}
      <div class="flex flex-col gap-5">
        {shown.map((c) => {
          const rows = tweaks.filter((t) => t.category === c);
          if (rows.length === 0) return null;
          return (
            <section key={c}>
              <h2 class="mb-2 text-xs font-semibold tracking-wide text-muted uppercase">{categoryLabels[c]}</h2>
              <ListCard>
                {rows.map((t) => (
                  <TweakSwitchRow
                    key={t.id}
                    t={t}
                    busy={pending.has(t.id)}
                    onToggle={(on) => toggle(t, on)}
                  />
                ))}
              </ListCard>
            </section>
          );
        })}
      </div>
    </div>
  );
}
