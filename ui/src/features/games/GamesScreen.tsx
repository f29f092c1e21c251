import { PageHeader } from '../../components';
import type { Notify } from '../../lib/types';
import { TweakSwitchRow } from '../tweaks/TweakSwitchRow';
import { useTweaks } from '../tweaks/useTweaks';
import { CopyField } from './CopyField';
import { gameGuides } from './gameGuides';

function Caption({ children }: { children: string }) {
  return <h3 class="mb-2 text-xs font-semibold tracking-wide text-muted uppercase">{children}</h3>;
}

export function GamesScreen({ notify }: { notify: Notify }) {
  const { tweaks, pending, toggle } = useTweaks(notify);

  return (
    <div class="mx-auto max-w-5xl">
      <PageHeader title="Jogos" subtitle="Ajustes e configurações recomendadas para cada jogo competitivo." />
      <div class="flex flex-col gap-5">
        {gameGuides.map((g) => {
          const t = tweaks.find((x) => x.id === g.tweakId);
          return (
            <article key={g.tweakId} class="overflow-hidden rounded-2xl border border-line bg-panel">
              <div class={`bg-linear-to-r ${g.color} to-transparent px-5 py-4`}>
                <h2 class="text-lg font-bold">{g.title}</h2>
              </div>
              {t && <TweakSwitchRow t={t} busy={pending.has(t.id)} onToggle={(on) => toggle(t, on)} />}
              <div class="grid grid-cols-1 gap-5 border-t border-line px-5 py-4 md:grid-cols-2">
                {g.launchOptions && (
                  <div>
                    <Caption>Opções de inicialização</Caption>
                    <CopyField text={g.launchOptions} />
                    <p class="mt-2 text-[11px] text-muted">{g.launchHint}</p>
                  </div>
                )}
                <div>
                  <Caption>Dicas no jogo</Caption>
                  <ul class="flex flex-col gap-1.5 text-sm text-muted">
                    {g.tips.map((tip) => (
                      <li key={tip} class="flex gap-2">
                        <span class="text-accent">›</span>
                        <span>{tip}</span>
                      </li>
                    ))}
                  </ul>
                </div>
              </div>
            </article>
          );
        })}
      </div>
    </div>
  );
}
