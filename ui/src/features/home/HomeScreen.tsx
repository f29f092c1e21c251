import { Cpu, MemoryStick, Monitor, MonitorCog, RotateCcw, ShieldAlert, ShieldCheck, Zap } from 'lucide-preact';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { Button, Card } from '../../components';
import { api } from '../../lib/api';
import { errorText } from '../../lib/ipc';
import { levels } from '../../lib/levels';
import type { Level, Notify, SystemInfo, TweakOutcome } from '../../lib/types';
import { useTweaks } from '../tweaks/useTweaks';
import { countedTweaks, levelCount, restoreFailure, score } from './score';
import { ScoreRing } from './ScoreRing';
import { SystemTile } from './SystemTile';

export const ARM_MS = 4000;

export function HomeScreen({ notify }: { notify: Notify }) {
  const { tweaks, refresh } = useTweaks(notify);
  const [info, setInfo] = useState<SystemInfo | null>(null);
  const [level, setLevel] = useState<Level>('medio');
  const [restorePoint, setRestorePoint] = useState(true);
  const [busy, setBusy] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);

  useEffect(() => {
    // The tweaks hook has already asked for the list; the profile is optional.
    api.systemInfo().then(setInfo, () => {});
  }, []);

  const counted = useMemo(() => countedTweaks(tweaks), [tweaks]);
  const applied = counted.filter((t) => t.applied).length;

  // One toast: the result, and after it the notice of an outcome that carries one, as a warning.
  const notifyWith = (out: TweakOutcome[], msg: string, kind: 'ok' | 'warn') => {
    const notice = out.find((o) => o.notice)?.notice;
    if (notice) notify(`${msg} ${notice}`, 'warn');
    else notify(msg, kind);
  };

  const optimise = async () => {
    const chosen = level;
    if (restorePoint) {
      setBusy('Criando ponto de restauração...');
      try {
        await api.createRestorePoint();
      } catch (e) {
        notify(restoreFailure(errorText(e)), 'warn');
      }
    }
    setBusy('Aplicando otimizações...');
    try {
      const out: TweakOutcome[] = await api.applyLevel(chosen);
      const failed = out.filter((o) => !o.ok).length;
      if (failed > 0) notifyWith(out, `${out.length - failed} ajustes aplicados, ${failed} falharam.`, 'warn');
      else notifyWith(out, `${out.length} ajustes aplicados! Reinicie o PC para o efeito completo.`, 'ok');
    } catch (e) {
      // A batch fails whole for one cause only (the lock, a backup that cannot be read): that is the news.
      notify(errorText(e), 'warn');
    }
    setBusy(null);
    refresh();
  };

  const revert = async () => {
    if (!armed) {
      setArmed(true);
      // Not cancelled by the confirming click, by design.
      setTimeout(() => setArmed(false), ARM_MS);
      return;
    }
    setArmed(false);
    setBusy('Revertendo...');
    try {
      const out = await api.revertAll();
      const failed = out.filter((o) => !o.ok).length;
      const notice = out.find((o) => o.notice)?.notice;
      // A notice here tells of a backup that did not parse: what it held was not reverted, so never "Tudo".
      if (failed > 0) notifyWith(out, `${failed} ajustes não puderam ser revertidos.`, 'warn');
      else if (notice) notify(notice, 'warn');
      else notify('Tudo revertido ao original.', 'ok');
    } catch (e) {
      notify(errorText(e), 'warn');
    }
    setBusy(null);
    refresh();
  };

  const tiles = [
    { label: 'Processador', icon: Cpu, value: info ? `${info.cpu} (${info.cores} threads)` : '' },
    { label: 'Placa de vídeo', icon: Monitor, value: info ? info.gpus.join(' + ') : '' },
    { label: 'Memória RAM', icon: MemoryStick, value: info ? `${info.ramGb} GB` : '' },
    { label: 'Sistema', icon: MonitorCog, value: info ? info.os : '' },
  ];

  return (
    <div class="mx-auto max-w-5xl">
      <div class="mb-6">
        <h1 class="text-2xl font-bold tracking-tight">
          Olá{info && info.hostname ? ', ' + info.hostname : ''} 👾
        </h1>
        <p class="mt-1 text-sm text-muted">Escolha o nível e otimize seu PC para jogos em um clique.</p>
      </div>

      {info && !info.isAdmin && (
        <div class="mb-5 flex items-center gap-3 rounded-xl border border-amber-500/40 bg-amber-500/10 px-4 py-3 text-sm text-amber-100">
          <ShieldAlert size={20} class="shrink-0" />
          <span> O Velkora não está rodando como administrador. Vários ajustes vão falhar.</span>
        </div>
      )}

      <div class="grid grid-cols-[auto_1fr] gap-5">
        <Card class="flex flex-col items-center px-10">
          <ScoreRing value={score(counted)} />
          <p class="mt-3 text-xs text-muted">
            {applied} de {counted.length} ajustes ativos
          </p>
        </Card>
        <Card class="grid grid-cols-2 content-center gap-3">
          {tiles.map((t) => (
            <SystemTile key={t.label} icon={t.icon} label={t.label} value={t.value} />
          ))}
        </Card>
      </div>

      <Card class="mt-5">
        <h2 class="mb-4 font-semibold">Nível de otimização</h2>
        <div class="grid grid-cols-3 gap-3">
          {levels.map((l) => {
            const on = l.id === level;
            return (
              <button
                type="button"
                key={l.id}
                onClick={() => setLevel(l.id)}
                aria-pressed={on}
                class={`flex flex-col rounded-xl border p-4 text-left transition duration-150 ${
                  on ? 'glow border-accent bg-accent/10' : 'border-line bg-panel2 hover:border-accent/50'
                }`}
              >
                <div class="flex items-center justify-between gap-2">
                  <span class="font-semibold">{l.label}</span>
                  <span class="text-xs text-muted">{levelCount(counted, l.id)} ajustes</span>
                </div>
                <p class="mt-1 text-xs text-muted">{l.desc}</p>
              </button>
            );
          })}
        </div>
        <div class="mt-5 flex items-center justify-between gap-4">
          <label class="flex cursor-pointer items-center gap-2 text-sm text-muted">
            <input
              type="checkbox"
              class="size-4 accent-accent"
              checked={restorePoint}
              onChange={(e) => setRestorePoint(e.currentTarget.checked)}
            />
            <ShieldCheck size={16} />
            <span> Criar ponto de restauração antes</span>
          </label>
          <div class="flex items-center gap-3">
            <Button variant="danger" onClick={revert} disabled={busy !== null}>
              <RotateCcw size={16} />
              {armed ? 'Clique de novo para confirmar' : 'Reverter tudo'}
            </Button>
            <Button wide onClick={optimise} loading={busy !== null}>
              {busy ?? (
                <>
                  <Zap size={16} class="fill-white text-white" />
                  Otimizar agora
                </>
              )}
            </Button>
          </div>
        </div>
      </Card>
    </div>
  );
}
