import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TweakOutcome } from '../../lib/types';
import { clone, held, replies, settle, standIn, type Handler } from '../../testing/standIn';
import { HomeScreen } from './HomeScreen';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function outcomes(ok: number, failed: number): TweakOutcome[] {
  return [
    ...Array.from({ length: ok }, (_, i) => ({ id: `ok${i}`, ok: true, error: null })),
    ...Array.from({ length: failed }, (_, i) => ({ id: `bad${i}`, ok: false, error: 'negado' })),
  ];
}

function setup(over: Record<string, Handler> = {}) {
  const notify = vi.fn();
  const s = standIn({
    list_tweaks: () => clone(replies.list_tweaks),
    get_system_info: () => clone(replies.get_system_info),
    create_restore_point: () => null,
    apply_level: () => outcomes(3, 0),
    revert_all: () => outcomes(3, 0),
    ...over,
  });
  render(<HomeScreen notify={notify} />);
  return { s, notify };
}

const btn = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const optimiseButton = () => btn(/Otimizar agora|Criando|Aplicando|Revertendo/);

describe('HomeScreen profile and score', () => {
  it('shows the recorded profile, score and level counts', async () => {
    setup();
    await settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Olá, DESKTOP-GAMER 👾');
    expect(screen.getByTitle('AMD Ryzen 7 5800X3D 8-Core Processor (16 threads)')).toBeTruthy();
    expect(screen.getByTitle('NVIDIA GeForce RTX 4070')).toBeTruthy();
    expect(screen.getByTitle('32 GB')).toBeTruthy();
    expect(screen.getByTitle('Windows 11 Pro')).toBeTruthy();
    // 14 counted (16 general, 2 unavailable), 3 of them applied; cs2_priority never counts
    expect(screen.getByText('21%')).toBeTruthy();
    expect(screen.getByText('3 de 14 ajustes ativos')).toBeTruthy();
    const counts = ['Leve', 'Médio', 'Extremo'].map((l) => btn(new RegExp(`^${l}`)).textContent);
    expect(counts[0]).toContain('4 ajustes');
    expect(counts[1]).toContain('10 ajustes');
    expect(counts[2]).toContain('14 ajustes');
    expect(screen.queryByText(/não está rodando como administrador/)).toBeNull();
  });

  it.each([
    ['an empty host name', { hostname: '' }, 'Olá 👾'],
    ['a named host', { hostname: 'pc' }, 'Olá, pc 👾'],
  ])('greets with %s', async (_, patch, text) => {
    setup({ get_system_info: () => ({ ...replies.get_system_info, ...patch }) });
    await settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(text);
  });

  it.each([
    [16.0, '16 GB'],
    [15.9, '15.9 GB'],
    [0.0, '0 GB'],
  ])('writes ramGb %s as %s', async (ramGb, text) => {
    setup({ get_system_info: () => ({ ...replies.get_system_info, ramGb, gpus: ['A', 'B'] }) });
    await settle();
    expect(screen.getByTitle(text)).toBeTruthy();
    expect(screen.getByTitle('A + B')).toBeTruthy();
  });

  it('warns when not elevated', async () => {
    setup({ get_system_info: () => ({ ...replies.get_system_info, isAdmin: false }) });
    await settle();
    expect(screen.getByText('O Velkora não está rodando como administrador. Vários ajustes vão falhar.')).toBeTruthy();
  });

  it('shows dashes, no name and no warning when the profile fails, and zeros when the list fails', async () => {
    const { notify } = setup({
      get_system_info: () => {
        throw 'x';
      },
      list_tweaks: () => {
        throw 'falha no registro';
      },
    });
    await settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Olá 👾');
    expect(screen.getAllByTitle('—')).toHaveLength(4);
    expect(screen.queryByText(/administrador/)).toBeNull();
    expect(screen.getByText('0%')).toBeTruthy();
    expect(screen.getByText('0 de 0 ajustes ativos')).toBeTruthy();
    expect(screen.getAllByText('0 ajustes')).toHaveLength(3);
    expect(notify.mock.calls).toEqual([['Erro ao carregar ajustes: falha no registro', 'warn']]);
  });

  it('asks for the list first, then the profile', async () => {
    const { s } = setup();
    await settle();
    expect(s.names()).toEqual(['list_tweaks', 'get_system_info']);
  });
});

describe('HomeScreen optimising', () => {
  it('creates a restore point, applies the chosen level and reloads, with the busy steps on the button', async () => {
    const rp = held();
    const apply = held<TweakOutcome[]>();
    const { s, notify } = setup({ create_restore_point: () => rp.promise, apply_level: () => apply.promise });
    await settle();
    fireEvent.click(btn('Otimizar agora'));
    await settle();
    expect(optimiseButton().textContent).toBe('Criando ponto de restauração...');
    expect(optimiseButton().disabled).toBe(true);
    expect(btn('Reverter tudo').disabled).toBe(true);

    rp.resolve(null);
    await settle();
    expect(optimiseButton().textContent).toBe('Aplicando otimizações...');
    // changing the level now does not change the level being applied
    fireEvent.click(btn(/^Extremo/));
    apply.resolve(outcomes(10, 0));
    await settle();

    expect(s.of('apply_level').map((c) => c.args)).toEqual([{ level: 'medio' }]);
    expect(notify.mock.calls).toEqual([['10 ajustes aplicados! Reinicie o PC para o efeito completo.', 'ok']]);
    expect(optimiseButton().textContent).toBe('Otimizar agora');
    expect(s.names()).toEqual(['list_tweaks', 'get_system_info', 'create_restore_point', 'apply_level', 'list_tweaks']);
  });

  it('goes on without a restore point, cutting its error to 120 characters', async () => {
    const err = 'E'.repeat(300);
    const { s, notify } = setup({
      create_restore_point: () => {
        throw err;
      },
      apply_level: () => outcomes(8, 2),
    });
    await settle();
    fireEvent.click(btn('Otimizar agora'));
    await settle();
    expect(notify.mock.calls).toEqual([
      [`Ponto de restauração não foi criado (${'E'.repeat(120)}). Continuando assim mesmo.`, 'warn'],
      ['8 ajustes aplicados, 2 falharam.', 'warn'],
    ]);
    expect(s.of('apply_level')).toHaveLength(1);
  });

  it('skips the restore point when unticked and shows the one cause when the level fails as a whole', async () => {
    const { s, notify } = setup({
      apply_level: () => {
        throw 'Outra cópia do Velkora está alterando ajustes; tente de novo.';
      },
    });
    await settle();
    fireEvent.click(screen.getByRole('checkbox'));
    fireEvent.click(btn(/^Leve/));
    fireEvent.click(btn('Otimizar agora'));
    await settle();
    expect(s.names().slice(2)).toEqual(['apply_level', 'list_tweaks']);
    expect(s.of('apply_level')[0].args).toEqual({ level: 'leve' });
    expect(notify.mock.calls).toEqual([['Outra cópia do Velkora está alterando ajustes; tente de novo.', 'warn']]);
    expect(optimiseButton().textContent).toBe('Otimizar agora');
  });
});

describe('HomeScreen revert all', () => {
  it('arms on the first click for 4,000 ms and does nothing else', async () => {
    vi.useFakeTimers();
    const { s } = setup();
    await settle();
    fireEvent.click(btn('Reverter tudo'));
    await settle();
    expect(btn('Clique de novo para confirmar')).toBeTruthy();
    await vi.advanceTimersByTimeAsync(3999);
    expect(btn('Clique de novo para confirmar')).toBeTruthy();
    await vi.advanceTimersByTimeAsync(1);
    expect(btn('Reverter tudo')).toBeTruthy();
    expect(s.of('revert_all')).toHaveLength(0);
  });

  it.each([
    [outcomes(5, 0), 'Tudo revertido ao original.', 'ok'],
    [outcomes(3, 2), '2 ajustes não puderam ser revertidos.', 'warn'],
  ])('reverts on the confirming click', async (reply, msg, kind) => {
    vi.useFakeTimers();
    const { s, notify } = setup({ revert_all: () => reply });
    await settle();
    fireEvent.click(btn('Reverter tudo'));
    await settle();
    fireEvent.click(btn('Clique de novo para confirmar'));
    await settle();
    expect(notify.mock.calls).toEqual([[msg, kind]]);
    expect(s.names().slice(2)).toEqual(['revert_all', 'list_tweaks']);
    expect(btn('Reverter tudo').disabled).toBe(false);
  });

  it.each([
    ['apply_level', /Otimizar agora/, '3 ajustes aplicados! Reinicie o PC para o efeito completo. '],
    ['revert_all', 'Reverter tudo', ''],
  ])('%s shows the notice an outcome carries, as a warning, and revert all never says all is back', async (cmd, name, msg) => {
    vi.useFakeTimers();
    const notice = 'O backup anterior não pôde ser lido e foi guardado em C:\\Users\\u\\AppData\\Roaming\\Velkora\\backup.json.unreadable-20261216T011500Z; os ajustes que ele registrava não podem ser revertidos pelo Velkora.';
    const reply = [...outcomes(1, 0), { id: 'game_mode', ok: true, error: null, notice }, ...outcomes(1, 0)];
    const { notify } = setup({ [cmd]: () => reply, create_restore_point: () => null });
    await settle();
    fireEvent.click(btn(name));
    await settle();
    if (cmd === 'revert_all') fireEvent.click(btn('Clique de novo para confirmar'));
    await settle();
    expect(notify.mock.calls).toEqual([[`${msg}${notice}`, 'warn']]);
  });

  it('lets an earlier arming timer end a later arming early', async () => {
    vi.useFakeTimers();
    const { s } = setup({ revert_all: () => outcomes(1, 0) });
    await settle();
    fireEvent.click(btn('Reverter tudo')); // arms, timer ends at 4000
    await vi.advanceTimersByTimeAsync(1000);
    fireEvent.click(btn('Clique de novo para confirmar')); // reverts
    await settle();
    fireEvent.click(btn('Reverter tudo')); // arms again at 1000
    await vi.advanceTimersByTimeAsync(3000); // the first timer disarms it
    expect(btn('Reverter tudo')).toBeTruthy();
    expect(s.of('revert_all')).toHaveLength(1);
  });

  it('shows the one cause when revert all fails as a whole and still reloads', async () => {
    const cause = 'Não foi possível ler o backup (C:\\Users\\u\\AppData\\Roaming\\Velkora\\backup.json): Acesso negado. (os error 5)';
    const { s, notify } = setup({
      revert_all: () => {
        throw cause;
      },
    });
    await settle();
    fireEvent.click(btn('Reverter tudo'));
    await settle();
    fireEvent.click(btn('Clique de novo para confirmar'));
    await settle();
    expect(notify.mock.calls).toEqual([[cause, 'warn']]);
    expect(s.names().slice(2)).toEqual(['revert_all', 'list_tweaks']);
  });

  it('adds the notice of a backup that did not parse to the count of the failed reverts', async () => {
    vi.useFakeTimers();
    const notice = 'O backup C:\\Velkora\\backup.json não pôde ser lido; os ajustes que ele registrava não podem ser revertidos pelo Velkora.';
    const reply = [
      { id: 'power_plan', ok: true, error: null, notice },
      { id: 'game_mode', ok: false, error: 'Não há backup para reverter Modo de Jogo' },
    ];
    const { notify } = setup({ revert_all: () => reply });
    await settle();
    fireEvent.click(btn('Reverter tudo'));
    await settle();
    fireEvent.click(btn('Clique de novo para confirmar'));
    await settle();
    expect(notify.mock.calls).toEqual([[`1 ajustes não puderam ser revertidos. ${notice}`, 'warn']]);
  });
});
