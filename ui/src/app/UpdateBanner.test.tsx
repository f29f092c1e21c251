import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { held, replies, settle, standIn, type StandInChannel } from '../testing/standIn';
import { UpdateBanner } from './UpdateBanner';

afterEach(cleanup);

async function offered() {
  const download = held();
  const notes: [string, string | undefined][] = [];
  const s = standIn({
    'plugin:updater|check': () => replies.update,
    'plugin:updater|download_and_install': () => download.promise,
    'plugin:process|restart': () => null,
  });
  render(<UpdateBanner notify={(msg, kind) => notes.push([msg, kind])} />);
  await settle();
  return { s, download, notes };
}

const button = () => screen.getByRole('button');

async function send(ch: StandInChannel, ...msgs: unknown[]) {
  for (const m of msgs) ch.onmessage(m);
  await settle();
}

describe('UpdateBanner', () => {
  it.each([
    ['a null reply', () => null],
    [
      'a failed check',
      () => {
        throw 'sem rede';
      },
    ],
  ])('shows nothing after %s', async (_, check) => {
    const s = standIn({ 'plugin:updater|check': check });
    const { container } = render(<UpdateBanner notify={() => {}} />);
    await settle();
    expect(container.innerHTML).toBe('');
    expect(s.calls).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
  });

  it('offers the version and downloads with a progress channel, then restarts', async () => {
    const { s, download } = await offered();
    expect(screen.getByText(/Nova versão/).textContent).toBe('Nova versão 0.3.0 disponível.');
    expect(button().textContent).toBe(' Atualizar agora');

    fireEvent.click(button());
    await settle();
    expect(button().textContent).toBe('Baixando 0%');
    expect((button() as HTMLButtonElement).disabled).toBe(true);
    const [dl] = s.of('plugin:updater|download_and_install');
    const [ch] = s.channels();
    expect(dl.args).toEqual({ onEvent: ch, rid: 7 });

    await send(ch, { event: 'Started', data: { contentLength: 200 } }, { event: 'Progress', data: { chunkLength: 100 } });
    expect(button().textContent).toBe('Baixando 50%');
    await send(ch, { event: 'Progress', data: { chunkLength: 99 } });
    expect(button().textContent).toBe('Baixando 100%'); // 99.5 rounds upward
    await send(ch, { event: 'Finished' });
    expect(s.of('plugin:process|restart')).toHaveLength(0);

    download.resolve(null);
    await settle();
    expect(s.of('plugin:process|restart')).toEqual([{ cmd: 'plugin:process|restart', args: {} }]);
  });

  it.each([
    ['1 of 300', [{ event: 'Started', data: { contentLength: 300 } }, { event: 'Progress', data: { chunkLength: 1 } }], 'Baixando 0%'],
    ['2 of 300', [{ event: 'Started', data: { contentLength: 300 } }, { event: 'Progress', data: { chunkLength: 2 } }], 'Baixando 1%'],
    ['no contentLength', [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 5000 } }], 'Baixando 0%'],
    ['an unknown event', [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Other', data: { chunkLength: 5 } }], 'Baixando 0%'],
  ])('reads %s as %s', async (_, msgs, label) => {
    const { s } = await offered();
    fireEvent.click(button());
    await settle();
    await send(s.channels()[0], ...msgs);
    expect(button().textContent).toBe(label);
  });

  it('says why the update failed and offers the button again, with no restart', async () => {
    const { s, download, notes } = await offered();
    fireEvent.click(button());
    await settle();
    await send(s.channels()[0], { event: 'Started', data: { contentLength: 4 } }, { event: 'Progress', data: { chunkLength: 1 } });
    download.reject('O instalador da atualização não foi iniciado: a permissão de administrador foi recusada.');
    await settle();
    expect(notes).toEqual([
      ['Erro na atualização: O instalador da atualização não foi iniciado: a permissão de administrador foi recusada.', 'warn'],
    ]);
    expect(button().textContent).toBe(' Atualizar agora');
    expect((button() as HTMLButtonElement).disabled).toBe(false);
    expect(s.of('plugin:process|restart')).toHaveLength(0);
  });
});
