import { useEffect, useState } from 'preact/hooks';
import { Card, ListCard, PageHeader, Switch } from '../../components';
import { api } from '../../lib/api';
import { errorText } from '../../lib/ipc';
import type { Notify, StartupItem } from '../../lib/types';
import { useAlive } from '../../lib/useAlive';

export function StartupScreen({ notify }: { notify: Notify }) {
  const [items, setItems] = useState<StartupItem[] | null>(null);
  // Only the switch used last is remembered; any call that ends clears it.
  const [busyId, setBusyId] = useState<string | null>(null);
  const alive = useAlive();

  const load = async () => {
    if (!alive.current) return;
    try {
      setItems(await api.listStartup());
    } catch (e) {
      notify('Erro: ' + errorText(e), 'warn');
    }
  };

  useEffect(() => {
    load();
  }, []);

  const flip = async (it: StartupItem) => {
    setBusyId(it.id);
    try {
      await api.setStartup(it.id, !it.enabled);
    } catch (e) {
      notify(it.name + ': ' + errorText(e), 'warn');
    }
    setBusyId(null);
    load();
  };

  const subtitle =
    items === null
      ? 'Carregando...'
      : `${items.filter((i) => i.enabled).length} de ${items.length} programas abrem junto com o Windows. Menos programas = boot mais rápido e mais RAM livre.`;

  return (
    <div class="mx-auto max-w-5xl">
      <PageHeader title="Inicialização" subtitle={subtitle} />
      {items !== null && items.length === 0 && (
        <Card class="text-muted">Nenhum programa de inicialização encontrado.</Card>
      )}
      {items !== null && items.length > 0 && (
        <ListCard>
          {items.map((it) => (
            <div key={it.id} class="flex items-center gap-4 px-5 py-3.5">
              <div class="flex size-9 shrink-0 items-center justify-center rounded-lg bg-panel2 text-sm font-bold text-accent">
                {(Array.from(it.name)[0] ?? '').toUpperCase()}
              </div>
              <div class="min-w-0 flex-1">
                <div class="font-medium">{it.name}</div>
                <div class="truncate font-mono text-[11px] text-muted" title={it.command}>
                  {it.command}
                </div>
              </div>
              <span class="text-xs text-muted">{it.scope}</span>
              <Switch checked={it.enabled} busy={busyId === it.id} onChange={() => flip(it)} />
            </div>
          ))}
        </ListCard>
      )}
    </div>
  );
}
