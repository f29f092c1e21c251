import { Search, Sparkles } from 'lucide-preact';
import { useState } from 'preact/hooks';
import { Button, Card, ListCard, PageHeader } from '../../components';
import { api } from '../../lib/api';
import { formatBytes, formatCount } from '../../lib/format';
import { errorText } from '../../lib/ipc';
import type { CleanupItem, Notify } from '../../lib/types';
import { useAlive } from '../../lib/useAlive';

/** Adds the id at the end, or takes it out: the order of entry is the order sent. */
export function toggleId(sel: string[], id: string): string[] {
  return sel.includes(id) ? sel.filter((x) => x !== id) : [...sel, id];
}

export function selectedBytes(items: CleanupItem[] | null, sel: string[]): number {
  return (items ?? []).reduce((sum, it) => (sel.includes(it.id) ? sum + it.bytes : sum), 0);
}

export function CleanupScreen({ notify }: { notify: Notify }) {
  const [items, setItems] = useState<CleanupItem[] | null>(null);
  const [sel, setSel] = useState<string[]>([]);
  const [scanning, setScanning] = useState(false);
  const [cleaning, setCleaning] = useState(false);
  const alive = useAlive();

  const scan = async () => {
    setScanning(true);
    try {
      const list = await api.scanCleanup();
      setItems(list);
      setSel(list.filter((i) => i.defaultSelected).map((i) => i.id));
    } catch (e) {
      notify('Erro ao analisar: ' + errorText(e), 'warn');
    }
    setScanning(false);
  };

  const clean = async () => {
    setCleaning(true);
    try {
      const r = await api.runCleanup(sel);
      notify(
        `${formatBytes(r.freed)} liberados (${formatCount(r.files)} arquivos). Arquivos em uso foram ignorados.`,
        'ok',
      );
      if (alive.current) await scan();
    } catch (e) {
      notify('Erro na limpeza: ' + errorText(e), 'warn');
    }
    setCleaning(false);
  };

  const action = items && (
    <Button onClick={clean} loading={cleaning} disabled={sel.length === 0 || scanning}>
      <Sparkles size={16} /> Limpar {formatBytes(selectedBytes(items, sel))}
    </Button>
  );

  return (
    <div class="mx-auto max-w-5xl">
      <PageHeader
        title="Limpeza"
        subtitle="Remove arquivos temporários, caches de shader e logs que ocupam espaço e causam stutter."
        action={action}
      />
      {items === null ? (
        <Card class="flex flex-col items-center py-16">
          <Search size={40} class="mb-4 text-accent" />
          <p class="mb-6 text-muted">Analise o PC para ver quanto espaço pode ser liberado.</p>
          <Button wide onClick={scan} loading={scanning}>
            Analisar agora
          </Button>
        </Card>
      ) : (
        <ListCard>
          {items.map((it) => (
            <label key={it.id} class="flex cursor-pointer items-center gap-4 px-5 py-4 hover:bg-panel2/60">
              <input
                type="checkbox"
                class="size-4 shrink-0 accent-accent"
                checked={sel.includes(it.id)}
                onChange={() => setSel((s) => toggleId(s, it.id))}
              />
              <div class="min-w-0 flex-1">
                <div class="font-medium">{it.name}</div>
                <div class="text-xs text-muted">{it.desc}</div>
              </div>
              <div class="text-right">
                <div class={`font-semibold ${it.bytes > 0 ? 'text-accent-soft' : 'text-muted'}`}>
                  {formatBytes(it.bytes)}
                </div>
                <div class="text-[11px] text-muted">{formatCount(it.files)} arquivos</div>
              </div>
            </label>
          ))}
        </ListCard>
      )}
    </div>
  );
}
