import { cleanup, fireEvent, render, screen, within } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StartupItem } from '../../lib/types';
import { clone, held, replies, settle, standIn, type Handler } from '../../testing/standIn';
import { StartupScreen } from './StartupScreen';

afterEach(cleanup);

function setup(over: Record<string, Handler> = {}) {
  const notify = vi.fn();
  const s = standIn({
    list_startup: () => clone(replies.list_startup),
    set_startup: () => null,
    ...over,
  });
  render(<StartupScreen notify={notify} />);
  return { s, notify };
}

const subtitle = () => screen.getByRole('heading', { name: 'Inicialização' }).nextElementSibling!.textContent;

function switchOf(name: string) {
  let el: HTMLElement | null = screen.getByText(name, { selector: '.font-medium' });
  while (el && !el.querySelector('[role="switch"]')) el = el.parentElement;
  return within(el!).getByRole('switch') as HTMLButtonElement;
}

describe('StartupScreen', () => {
  it('reads Carregando... until the list arrives, and stays so when it fails', async () => {
    const { notify } = setup({
      list_startup: () => {
        throw 'negado';
      },
    });
    expect(subtitle()).toBe('Carregando...');
    await settle();
    expect(subtitle()).toBe('Carregando...');
    expect(notify.mock.calls).toEqual([['Erro: negado', 'warn']]);
  });

  it('counts the enabled programs and draws one row per item', async () => {
    setup();
    await settle();
    expect(subtitle()).toBe(
      '3 de 4 programas abrem junto com o Windows. Menos programas = boot mais rápido e mais RAM livre.',
    );
    expect(switchOf('spotify').getAttribute('aria-checked')).toBe('false');
    expect(Array.from(document.querySelectorAll('.size-9')).map((e) => e.textContent)).toEqual(['D', 'S', 'S', 'S']);
    expect(screen.getAllByText('Todos os usuários')).toHaveLength(2);
  });

  it('shows the empty card for an empty list', async () => {
    setup({ list_startup: () => [] });
    await settle();
    expect(subtitle()).toBe(
      '0 de 0 programas abrem junto com o Windows. Menos programas = boot mais rápido e mais RAM livre.',
    );
    expect(screen.getByText('Nenhum programa de inicialização encontrado.')).toBeTruthy();
  });

  it.each([
    ['discord', 'D'],
    ['ágil', 'Á'],
    ['', ''],
  ])('puts the first letter of %j in capitals in the square', async (name, letter) => {
    const it: StartupItem = { id: 'hkcu|Run|' + name, name, command: 'x.exe', scope: 'Usuário atual', enabled: true };
    setup({ list_startup: () => [it] });
    await settle();
    const square = document.querySelector('.size-9')!;
    expect(square.textContent).toBe(letter);
  });

  it('switches with the opposite state and reloads; a failure names the program', async () => {
    const { s, notify } = setup({
      set_startup: (a) => {
        if (a.id === 'hklm|Run32|spotify') throw 'Acesso negado. (os error 5)';
        return null;
      },
    });
    await settle();
    fireEvent.click(switchOf('Discord'));
    await settle();
    fireEvent.click(switchOf('spotify'));
    await settle();
    expect(s.calls.slice(1)).toEqual([
      { cmd: 'set_startup', args: { id: 'hkcu|Run|Discord', enabled: false } },
      { cmd: 'list_startup', args: {} },
      { cmd: 'set_startup', args: { id: 'hklm|Run32|spotify', enabled: true } },
      { cmd: 'list_startup', args: {} },
    ]);
    expect(notify.mock.calls).toEqual([['spotify: Acesso negado. (os error 5)', 'warn']]);
  });

  it('remembers one busy id: a second switch takes it over, and the first call to end clears it', async () => {
    const calls: Record<string, ReturnType<typeof held>> = {};
    setup({
      set_startup: (a) => {
        calls[a.id as string] = held();
        return calls[a.id as string].promise;
      },
    });
    await settle();
    const busy = () => ['Discord', 'Steam'].map((n) => switchOf(n).disabled);

    fireEvent.click(switchOf('Discord'));
    await settle();
    expect(busy()).toEqual([true, false]);
    fireEvent.click(switchOf('Steam'));
    await settle();
    expect(busy()).toEqual([false, true]);
    calls['hkcu|Run|Discord'].resolve(null);
    await settle();
    expect(busy()).toEqual([false, false]);
  });
});
