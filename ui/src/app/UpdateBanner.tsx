import { Download } from 'lucide-preact';
import { useEffect, useState } from 'preact/hooks';
import { Button } from '../components';
import { createChannel, errorText, invoke } from '../lib/ipc';
import type { Notify, UpdateInfo } from '../lib/types';

interface UpdaterEvent {
  event?: string;
  data?: { contentLength?: number; chunkLength?: number };
}

/** Whole percentage, halves upward; 0 while the total is unknown. */
export function percent(received: number, total: number): number {
  return Math.round((received * 100) / total);
}

export function UpdateBanner({ notify }: { notify: Notify }) {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [progress, setProgress] = useState<number | null>(null);

  useEffect(() => {
    // No network or no updater: the page simply shows no banner.
    invoke('plugin:updater|check', {}).then(
      (u) => {
        if (u) setUpdate(u as UpdateInfo);
      },
      () => {},
    );
  }, []);

  if (!update) return null;

  const install = () => {
    let received = 0;
    let total = 0;
    setProgress(0);
    const onEvent = createChannel((raw) => {
      const m = raw as UpdaterEvent;
      if (m.event === 'Started') {
        total = m.data?.contentLength ?? 0;
      } else if (m.event === 'Progress') {
        received += m.data?.chunkLength ?? 0;
        if (total !== 0) setProgress(percent(received, total));
      }
    });
    // A failed download, installer start (a declined elevation request) or restart says why and
    // offers the button again.
    invoke('plugin:updater|download_and_install', { onEvent, rid: update.rid })
      .then(() => invoke('plugin:process|restart', {}))
      .catch((e) => {
        setProgress(null);
        notify('Erro na atualização: ' + errorText(e), 'warn');
      });
  };

  return (
    <div class="mb-5 flex items-center justify-between gap-4 rounded-xl border border-accent/50 bg-accent/10 px-4 py-3 text-sm">
      <span>
        Nova versão <b>{update.version}</b> disponível.
      </span>
      <Button onClick={install} loading={progress !== null}>
        {progress === null ? (
          <>
            <Download size={16} /> Atualizar agora
          </>
        ) : (
          `Baixando ${progress}%`
        )}
      </Button>
    </div>
  );
}
