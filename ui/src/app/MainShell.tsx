import { Zap } from 'lucide-preact';
import { useCallback, useState } from 'preact/hooks';
import { CleanupScreen } from '../features/cleanup/CleanupScreen';
import { GamesScreen } from '../features/games/GamesScreen';
import { HomeScreen } from '../features/home/HomeScreen';
import { StartupScreen } from '../features/startup/StartupScreen';
import { TweaksScreen } from '../features/tweaks/TweaksScreen';
import type { Notify } from '../lib/types';
import { navItems, type ScreenId } from './nav';
import { Toast, type ToastState } from './Toast';
import { UpdateBanner } from './UpdateBanner';

export const TOAST_MS = 5000;

const screens = {
  home: HomeScreen,
  cleanup: CleanupScreen,
  tweaks: TweaksScreen,
  startup: StartupScreen,
  games: GamesScreen,
};

export function MainShell() {
  const [active, setActive] = useState<ScreenId>('home');
  const [toast, setToast] = useState<ToastState | null>(null);

  // One toast at a time; an older toast's timer must not remove a newer one.
  const notify = useCallback<Notify>((msg, kind = 'ok') => {
    const key = Date.now();
    setToast({ msg, kind, key });
    setTimeout(() => setToast((t) => (t && t.key === key ? null : t)), TOAST_MS);
  }, []);

  const Screen = screens[active];

  return (
    <div class="flex h-full">
      <aside class="flex w-60 shrink-0 flex-col border-r border-line bg-panel px-4 py-6">
        <div class="mb-8 flex items-center gap-2">
          <div class="glow flex size-9 items-center justify-center rounded-xl bg-accent">
            <Zap size={20} class="fill-white text-white" />
          </div>
          <span class="text-xl font-black tracking-tight uppercase">
            Velk<span class="text-accent">ora</span>
          </span>
        </div>
        <nav class="flex flex-col gap-1">
          {navItems.map((n) => {
            const on = n.id === active;
            const Icon = n.icon;
            return (
              <button
                type="button"
                key={n.id}
                onClick={() => setActive(n.id)}
                aria-current={on ? 'page' : undefined}
                class={`flex items-center gap-3 rounded-xl px-3 py-2.5 text-sm font-medium transition duration-150 ${
                  on ? 'bg-accent/15 text-white' : 'text-muted hover:bg-panel2 hover:text-white'
                }`}
              >
                <Icon size={18} class={on ? 'text-accent' : ''} />
                {n.label}
              </button>
            );
          })}
        </nav>
        <div class="mt-auto rounded-xl border border-line bg-panel2 px-3 py-2 font-mono text-[10px] text-muted">
          v0.2.0
        </div>
      </aside>
      <main class="flex-1 overflow-y-auto px-8 py-7">
        <UpdateBanner notify={notify} />
        <Screen key={active} notify={notify} />
      </main>
      {toast && <Toast key={toast.key} toast={toast} />}
    </div>
  );
}
