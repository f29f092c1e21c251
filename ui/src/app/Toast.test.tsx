import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notify } from '../lib/types';
import { settle, standIn } from '../testing/standIn';
import { MainShell } from './MainShell';
import { Toast } from './Toast';

// Every screen is replaced by a probe that hands out the notify it received.
const got: Notify[] = [];
vi.mock('../features/home/HomeScreen', () => ({
  HomeScreen: ({ notify }: { notify: Notify }) => {
    got.push(notify);
    return <p>home</p>;
  },
}));
vi.mock('../features/startup/StartupScreen', () => ({
  StartupScreen: ({ notify }: { notify: Notify }) => {
    got.push(notify);
    return <p>startup</p>;
  },
}));

const last = () => got[got.length - 1];
const toastText = () => screen.queryByRole('status')?.textContent ?? null;

beforeEach(() => {
  got.length = 0;
  vi.useFakeTimers();
  standIn({});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('toast', () => {
  it('stays 5,000 ms from its own raising', async () => {
    render(<MainShell />);
    last()('feito');
    await settle();
    expect(toastText()).toBe('feito');
    await vi.advanceTimersByTimeAsync(4999);
    expect(toastText()).toBe('feito');
    await vi.advanceTimersByTimeAsync(1);
    expect(toastText()).toBeNull();
  });

  it('is replaced at once by a newer one, whose 5 s the older timer does not cut short', async () => {
    render(<MainShell />);
    last()('primeiro');
    await settle();
    await vi.advanceTimersByTimeAsync(2000);
    last()('segundo', 'warn');
    await settle();
    expect(screen.getAllByRole('status')).toHaveLength(1);
    expect(toastText()).toBe('segundo');

    await vi.advanceTimersByTimeAsync(3000); // the first toast's timer ends here
    expect(toastText()).toBe('segundo');
    await vi.advanceTimersByTimeAsync(1999);
    expect(toastText()).toBe('segundo');
    await vi.advanceTimersByTimeAsync(1);
    expect(toastText()).toBeNull();
  });

  it('survives navigation, and every screen gets the same notify', async () => {
    render(<MainShell />);
    last()('limpo');
    fireEvent.click(screen.getByRole('button', { name: 'Inicialização' }));
    await settle();
    expect(screen.getByText('startup')).toBeTruthy();
    expect(toastText()).toBe('limpo');
    expect(new Set(got).size).toBe(1);
  });

  it.each([
    ['ok', 'border-emerald-500/40', 'lucide-circle-check'],
    ['warn', 'border-amber-500/40', 'lucide-triangle-alert'],
    ['anything else', 'border-amber-500/40', 'lucide-triangle-alert'],
  ])('of kind %s is drawn with %s', (kind, border, icon) => {
    render(<Toast toast={{ msg: 'm', kind, key: 1 }} />);
    const el = screen.getByRole('status');
    expect(el.className).toContain(border);
    expect(el.querySelector('svg')!.getAttribute('class')).toContain(icon);
  });

  it('defaults to kind ok', async () => {
    render(<MainShell />);
    last()('sem tipo');
    await settle();
    expect(screen.getByRole('status').className).toContain('border-emerald-500/40');
  });
});
