import { RefreshCw } from 'lucide-preact';
import { Badge, LevelBadge, Switch } from '../../components';
import type { TweakRow } from '../../lib/types';

export function TweakSwitchRow(props: { t: TweakRow; busy: boolean; onToggle: (on: boolean) => void }) {
  const { t } = props;
  return (
    <div class={`flex items-center gap-4 px-5 py-4 ${t.available ? '' : 'opacity-50'}`}>
      <div class="min-w-0 flex-1">
        <div class="flex flex-wrap items-center gap-2">
          <span class="font-medium">{t.name}</span>
          <LevelBadge level={t.level} />
          {t.reboot && (
            <Badge class="gap-1 bg-sky-500/15 text-sky-300">
              <RefreshCw size={12} />
              Reiniciar
            </Badge>
          )}
          {!t.available && <Badge class="bg-line text-muted">Não se aplica</Badge>}
        </div>
        <p class="mt-1 text-xs text-muted">{t.desc}</p>
      </div>
      <Switch checked={t.applied} disabled={!t.available} busy={props.busy} onChange={props.onToggle} />
    </div>
  );
}
