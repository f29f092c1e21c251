import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { clone, held, replies, settle, standIn, type Handler } from '../../testing/standIn';
import { GamesScreen } from '../games/GamesScreen';
import { TweaksScreen } from './TweaksScreen';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setup(Screen: typeof TweaksScreen, over: Record<string, Handler> = {}) {
  const notify = vi.fn();
  const s = standIn({
    list_tweaks: () => clone(replies.list_tweaks),
    apply_tweak: () => null,
    revert_tweak: () => null,
    ...over,
  });
  render(<Screen notify={notify} />);
  return { s, notify };
}

/** The switch in the row that shows this tweak name. */
function switchOf(name: string) {
  let el: HTMLElement | null = screen.getByText(name);
  while (el && !el.querySelector('[role="switch"]')) el = el.parentElement;
  return within(el!).getByRole('switch') as HTMLButtonElement;
}

const sections = () => screen.queryAllByRole('heading', { level: 2 }).map((h) => h.textContent);

describe('TweaksScreen', () => {
  it('shows the loading line until the first answer, then the four general sections', async () => {
    const list = held();
    setup(TweaksScreen, { list_tweaks: () => list.promise });
    await settle();
    expect(screen.getByText('Carregando...')).toBeTruthy();
    list.resolve(clone(replies.list_tweaks));
    await settle();
    expect(screen.queryByText('Carregando...')).toBeNull();
    expect(sections()).toEqual(['FPS', 'Latência', 'Privacidade', 'Serviços']);
    expect(screen.queryByText('CS2: prioridade alta de CPU')).toBeNull();
  });

  it('filters by chip; a category without tweaks leaves the area empty', async () => {
    setup(TweaksScreen, { list_tweaks: () => replies.list_tweaks.filter((t) => t.category !== 'privacidade') });
    await settle();
    const chips = ['Todos', 'FPS', 'Latência', 'Privacidade', 'Serviços'];
    expect(chips.every((c) => screen.getByRole('button', { name: c }))).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Latência' }));
    await settle();
    expect(sections()).toEqual(['Latência']);
    fireEvent.click(screen.getByRole('button', { name: 'Privacidade' }));
    await settle();
    expect(sections()).toEqual([]);
    expect(screen.queryAllByRole('switch')).toHaveLength(0);
  });

  it('draws an unavailable tweak faded with its badge and a disabled switch', async () => {
    setup(TweaksScreen);
    await settle();
    const sw = switchOf('Desativar algoritmo de Nagle');
    expect(sw.disabled).toBe(true);
    expect(sw.className).toContain('opacity-40');
    const row = sw.parentElement!;
    expect(row.className).toContain('opacity-50');
    expect(within(row).getByText('Não se aplica')).toBeTruthy();
    expect(within(row).getByText('Extremo')).toBeTruthy();
    expect(within(row).getByText('Reiniciar')).toBeTruthy();
  });

  it.each([
    // tweak, wanted state, command, toast
    ['Agendamento de GPU acelerado por hardware', 'apply_tweak', [['Agendamento de GPU acelerado por hardware: reinicie o PC para ter efeito.', 'ok']]],
    ['Modo de Jogo do Windows', 'revert_tweak', []],
    ['Plano de energia Desempenho Máximo', 'apply_tweak', []],
    ['Desativar aceleração do mouse', 'revert_tweak', []],
  ])('switching %s calls %s and reloads', async (name, cmd, toasts) => {
    const { s, notify } = setup(TweaksScreen);
    await settle();
    const id = replies.list_tweaks.find((t) => t.name === name)!.id;
    fireEvent.click(switchOf(name));
    await settle();
    expect(s.calls.slice(1)).toEqual([
      { cmd, args: { id } },
      { cmd: 'list_tweaks', args: {} },
    ]);
    expect(notify.mock.calls).toEqual(toasts);
  });

  it('tells the notice an apply answers with, once, in place of the reboot hint', async () => {
    const notice = 'O backup anterior não pôde ser lido e foi guardado em C:\\Users\\u\\AppData\\Roaming\\Velkora\\backup.json.unreadable-20261216T011500Z; os ajustes que ele registrava não podem ser revertidos pelo Velkora.';
    const { notify } = setup(TweaksScreen, { apply_tweak: () => notice });
    await settle();
    fireEvent.click(switchOf('Agendamento de GPU acelerado por hardware'));
    await settle();
    expect(notify.mock.calls).toEqual([[notice, 'warn']]);
  });

  it('keeps a switch busy while its call runs and reports a failure by name', async () => {
    const apply = held();
    const { notify } = setup(TweaksScreen, { apply_tweak: () => apply.promise });
    await settle();
    fireEvent.click(switchOf('Desativar telemetria'));
    await settle();
    const sw = switchOf('Desativar telemetria');
    expect(sw.disabled).toBe(true);
    expect(sw.querySelector('.animate-spin')).not.toBeNull();
    apply.reject('Acesso negado. (os error 5)');
    await settle();
    expect(switchOf('Desativar telemetria').disabled).toBe(false);
    expect(notify.mock.calls).toEqual([['Desativar telemetria: Acesso negado. (os error 5)', 'warn']]);
  });

  it('shows no sections and no loading line when the list fails', async () => {
    const { notify } = setup(TweaksScreen, {
      list_tweaks: () => {
        throw 'x';
      },
    });
    await settle();
    expect(sections()).toEqual([]);
    expect(screen.queryByText('Carregando...')).toBeNull();
    expect(notify).toHaveBeenCalledWith('Erro ao carregar ajustes: x', 'warn');
  });

  it('drops the reload of a switch whose screen has been left', async () => {
    const apply = held();
    const { s, notify } = setup(TweaksScreen, { apply_tweak: () => apply.promise });
    await settle();
    fireEvent.click(switchOf('Agendamento de GPU acelerado por hardware'));
    cleanup();
    apply.resolve(null);
    await settle();
    expect(s.names()).toEqual(['list_tweaks', 'apply_tweak']);
    // its toast is still raised
    expect(notify).toHaveBeenCalledTimes(1);
  });
});

describe('GamesScreen', () => {
  it('shows each game card with its own tweak, and no switch for a missing tweak', async () => {
    setup(GamesScreen, { list_tweaks: () => replies.list_tweaks.filter((t) => t.id !== 'fortnite_priority') });
    await settle();
    expect(sections()).toEqual(['Counter-Strike 2', 'Valorant', 'Fortnite']);
    const cards = screen.getAllByRole('article');
    expect(within(cards[0]).getByRole('switch').getAttribute('aria-checked')).toBe('true');
    expect(within(cards[1]).getByRole('switch').getAttribute('aria-checked')).toBe('false');
    expect(within(cards[2]).queryByRole('switch')).toBeNull();
    expect(within(cards[2]).getByText('Desative Lumen / Ray Tracing se usar DirectX 12.')).toBeTruthy();
    // only the CS2 card has launch options
    expect(screen.getAllByText('Opções de inicialização')).toHaveLength(1);
    expect(screen.getAllByText('Dicas no jogo')).toHaveLength(3);
    expect(screen.queryByText('Desempenho')).toBeNull();
  });

  it('switches a game tweak through the hook', async () => {
    const { s } = setup(GamesScreen);
    await settle();
    fireEvent.click(within(screen.getAllByRole('article')[2]).getByRole('switch'));
    await settle();
    expect(s.calls[1]).toEqual({ cmd: 'apply_tweak', args: { id: 'fortnite_priority' } });
  });

  it('copies the launch options; two quick clicks end the mark 1,500 ms after the first', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.reject(new Error('denied')));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    setup(GamesScreen);
    await settle();
    const field = screen.getByRole('button', { name: '-novid -fullscreen -nojoy +fps_max 0' });
    const mark = () => field.querySelector('svg')!.getAttribute('class');
    expect(mark()).toContain('lucide-copy');
    fireEvent.click(field);
    await vi.advanceTimersByTimeAsync(1000);
    fireEvent.click(field);
    await settle();
    expect(mark()).toContain('lucide-check');
    await vi.advanceTimersByTimeAsync(500);
    expect(mark()).toContain('lucide-copy');
    expect(writeText).toHaveBeenCalledWith('-novid -fullscreen -nojoy +fps_max 0');
  });
});
