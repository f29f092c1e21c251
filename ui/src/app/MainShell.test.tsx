import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { clone, replies, settle, standIn } from '../testing/standIn';
import { MainShell } from './MainShell';

afterEach(cleanup);

const noUpdate = () => ({
  list_tweaks: () => clone(replies.list_tweaks),
  get_system_info: () => clone(replies.get_system_info),
  list_startup: () => clone(replies.list_startup),
  'plugin:updater|check': () => {
    throw 'no network';
  },
});

function nav(label: string) {
  fireEvent.click(screen.getByRole('button', { name: label }));
}

describe('navigation', () => {
  it('starts on home, and only choosing another entry rebuilds a screen', async () => {
    const s = standIn(noUpdate());
    render(<MainShell />);
    await settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Olá, DESKTOP-GAMER 👾');
    expect(s.names()).toEqual(['plugin:updater|check', 'list_tweaks', 'get_system_info']);

    nav('Início');
    await settle();
    expect(s.calls).toHaveLength(3);

    nav('Inicialização');
    await settle();
    expect(screen.queryByText(/Olá/)).toBeNull();
    nav('Início');
    await settle();
    expect(s.names().slice(3)).toEqual(['list_startup', 'list_tweaks', 'get_system_info']);
    // a failed update check shows nothing and is not repeated
    expect(s.of('plugin:updater|check')).toHaveLength(1);
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.queryByText(/Nova versão/)).toBeNull();
  });

  it('lists the entries in order and marks the active one', async () => {
    standIn(noUpdate());
    render(<MainShell />);
    await settle();
    const buttons = Array.from(document.querySelectorAll('nav button'));
    expect(buttons.map((b) => b.textContent)).toEqual(['Início', 'Limpeza', 'Desempenho', 'Inicialização', 'Jogos']);
    nav('Jogos');
    await settle();
    expect(buttons.map((b) => b.getAttribute('aria-current'))).toEqual([null, null, null, null, 'page']);
    expect(screen.getByRole('heading', { name: 'Jogos' })).toBeTruthy();
  });

  it('sends every call with an argument object, never undefined', async () => {
    const s = standIn(noUpdate());
    render(<MainShell />);
    await settle();
    for (const c of s.calls) expect(c.args).toEqual({});
  });
});
