import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CleanupItem } from '../../lib/types';
import { clone, held, replies, settle, standIn, type Handler } from '../../testing/standIn';
import { CleanupScreen, selectedBytes, toggleId } from './CleanupScreen';

afterEach(cleanup);

function item(id: string, bytes: number, defaultSelected = true, files = 1): CleanupItem {
  return { id, name: `Alvo ${id}`, desc: `Descrição ${id}`, defaultSelected, bytes, files };
}

function setup(over: Record<string, Handler> = {}) {
  const notify = vi.fn();
  const s = standIn({
    scan_cleanup: () => clone(replies.scan_cleanup),
    run_cleanup: () => clone(replies.run_cleanup),
    ...over,
  });
  render(<CleanupScreen notify={notify} />);
  return { s, notify };
}

const cleanButton = () => screen.getByRole('button', { name: /Limpar/ }) as HTMLButtonElement;
const row = (name: string) => screen.getByRole('checkbox', { name: new RegExp(name) }) as HTMLInputElement;

async function scanned(over: Record<string, Handler> = {}) {
  const r = setup(over);
  fireEvent.click(screen.getByRole('button', { name: 'Analisar agora' }));
  await settle();
  return r;
}

describe('selection helpers', () => {
  it('adds at the end and takes out in place', () => {
    expect(toggleId(['a', 'b', 'c'], 'a')).toEqual(['b', 'c']);
    expect(toggleId(['b', 'c'], 'a')).toEqual(['b', 'c', 'a']);
  });

  it('sums the selected items only, 0 before a scan', () => {
    const items = [item('a', 1024), item('b', 512), item('c', 1 << 30)];
    expect(selectedBytes(items, ['c', 'a'])).toBe((1 << 30) + 1024);
    expect(selectedBytes(items, [])).toBe(0);
    expect(selectedBytes(null, ['a'])).toBe(0);
  });
});

describe('CleanupScreen', () => {
  it('waits at the prompt with no header button and no scan of its own', async () => {
    const { s } = setup();
    await settle();
    expect(s.calls).toHaveLength(0);
    expect(screen.getByText('Analise o PC para ver quanto espaço pode ser liberado.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Limpar/ })).toBeNull();
  });

  it('lists the scan with sizes, counts and the default selection', async () => {
    await scanned();
    expect(row('Arquivos temporários do usuário').checked).toBe(true);
    expect(row('Prefetch').checked).toBe(false);
    // the seven defaults add up to 2232210124 bytes
    expect(cleanButton().textContent).toBe(' Limpar 2.1 GB');
    expect(screen.getByText('12.345 arquivos')).toBeTruthy();
    expect(screen.getByText('1.234.567 arquivos')).toBeTruthy();
    expect(screen.getByText('1.5 KB').className).toContain('text-accent-soft');
    expect(screen.getAllByText('0 B')[0].className).toContain('text-muted');
  });

  it('reads Limpar 0 B and is disabled with nothing selected', async () => {
    await scanned({ scan_cleanup: () => [item('a', 4096, false)] });
    expect(cleanButton().textContent).toBe(' Limpar 0 B');
    expect(cleanButton().disabled).toBe(true);
    fireEvent.click(row('Alvo a'));
    await settle();
    expect(cleanButton().textContent).toBe(' Limpar 4.0 KB');
    expect(cleanButton().disabled).toBe(false);
  });

  it('sends the ids in selection order, a reselected default last, then measures again', async () => {
    const { s, notify } = await scanned({
      scan_cleanup: () => [item('a', 1), item('b', 2), item('c', 3, false)],
    });
    fireEvent.click(row('Alvo a'));
    fireEvent.click(row('Alvo c'));
    fireEvent.click(row('Alvo a'));
    await settle();
    fireEvent.click(cleanButton());
    await settle();
    expect(s.of('run_cleanup')[0].args).toEqual({ ids: ['b', 'c', 'a'] });
    expect(notify.mock.calls).toEqual([
      ['1.9 GB liberados (14.145 arquivos). Arquivos em uso foram ignorados.', 'ok'],
    ]);
    expect(s.names()).toEqual(['scan_cleanup', 'run_cleanup', 'scan_cleanup']);
    // the selection is back to the defaults
    expect(row('Alvo c').checked).toBe(false);
  });

  it('keeps the list and selection when the cleaning fails', async () => {
    const { s, notify } = await scanned({
      scan_cleanup: () => [item('a', 1), item('b', 2, false)],
      run_cleanup: () => {
        throw 'disco ocupado';
      },
    });
    fireEvent.click(row('Alvo b'));
    await settle();
    fireEvent.click(cleanButton());
    await settle();
    expect(notify.mock.calls).toEqual([['Erro na limpeza: disco ocupado', 'warn']]);
    expect(s.names()).toEqual(['scan_cleanup', 'run_cleanup']);
    expect(row('Alvo b').checked).toBe(true);
  });

  it('returns to a working prompt after a failed first scan', async () => {
    let n = 0;
    const { notify } = await scanned({
      scan_cleanup: () => {
        if (n++ === 0) throw 'sem acesso';
        return [item('a', 1)];
      },
    });
    expect(notify.mock.calls).toEqual([['Erro ao analisar: sem acesso', 'warn']]);
    fireEvent.click(screen.getByRole('button', { name: 'Analisar agora' }));
    await settle();
    expect(row('Alvo a')).toBeTruthy();
  });

  it('keeps the old list when the scan after a cleaning fails, the warning replacing the success', async () => {
    let n = 0;
    const { notify } = await scanned({
      scan_cleanup: () => {
        if (n++ > 0) throw 'falhou';
        return [item('a', 10)];
      },
    });
    fireEvent.click(cleanButton());
    await settle();
    expect(notify.mock.calls.map((c) => c[1])).toEqual(['ok', 'warn']);
    expect(notify.mock.calls[1][0]).toBe('Erro ao analisar: falhou');
    expect(row('Alvo a').checked).toBe(true);
  });

  it('cannot start a second cleaning while one runs, but the selection still changes', async () => {
    const run = held();
    const { s } = await scanned({ scan_cleanup: () => [item('a', 1), item('b', 1)], run_cleanup: () => run.promise });
    fireEvent.click(cleanButton());
    await settle();
    expect(cleanButton().disabled).toBe(true);
    fireEvent.click(row('Alvo b'));
    await settle();
    expect(row('Alvo b').checked).toBe(false);
    fireEvent.click(cleanButton());
    expect(s.of('run_cleanup')).toHaveLength(1);
    expect(s.of('run_cleanup')[0].args).toEqual({ ids: ['a', 'b'] });
    run.resolve({ freed: 0, files: 0 });
    await settle();
  });
});
