import { useCallback, useEffect, useState } from 'preact/hooks';
import { api } from '../../lib/api';
import { errorText } from '../../lib/ipc';
import type { Notify, TweakRow } from '../../lib/types';
import { useAlive } from '../../lib/useAlive';

/** One screen's list of tweaks, with single apply and revert. */
export function useTweaks(notify: Notify) {
  const [tweaks, setTweaks] = useState<TweakRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [pending, setPending] = useState<ReadonlySet<string>>(new Set());
  const alive = useAlive();

  const refresh = useCallback(async () => {
    if (!alive.current) return;
    try {
      const list = await api.listTweaks();
      setTweaks(list);
    } catch (e) {
      notify('Erro ao carregar ajustes: ' + errorText(e), 'warn');
    }
    setLoading(false);
  }, [notify]);

  useEffect(() => {
    refresh();
  }, []);

  const toggle = useCallback(
    async (t: TweakRow, on: boolean) => {
      setPending((p) => new Set(p).add(t.id));
      try {
        const notice = await (on ? api.applyTweak(t.id) : api.revertTweak(t.id));
        if (typeof notice === 'string') notify(notice, 'warn');
        else if (on && t.reboot) notify(t.name + ': reinicie o PC para ter efeito.', 'ok');
      } catch (e) {
        notify(t.name + ': ' + errorText(e), 'warn');
      }
      setPending((p) => {
        const n = new Set(p);
        n.delete(t.id);
        return n;
      });
      refresh();
    },
    [notify, refresh],
  );

  return { tweaks, loading, pending, toggle, refresh };
}
