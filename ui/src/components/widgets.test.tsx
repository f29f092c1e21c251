import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { LevelBadge } from './Badge';
import { Switch } from './Switch';

afterEach(cleanup);

describe('Switch', () => {
  it.each([
    // checked, disabled, busy, clickable
    [false, false, false, true],
    [true, false, false, true],
    [false, true, false, false],
    [false, false, true, false],
    [true, false, true, false],
  ])('checked %s, disabled %s, busy %s: clickable %s', (checked, disabled, busy, clickable) => {
    const onChange = vi.fn();
    render(<Switch checked={checked} disabled={disabled} busy={busy} onChange={onChange} />);
    const sw = screen.getByRole('switch');
    expect(sw.getAttribute('aria-checked')).toBe(String(checked));
    fireEvent.click(sw);
    expect(onChange.mock.calls).toEqual(clickable ? [[!checked]] : []);
    expect(sw.className.includes('opacity-40')).toBe(!clickable);
    expect(sw.querySelector('.animate-spin') !== null).toBe(busy);
  });
});

describe('Button', () => {
  it.each([
    // disabled, loading, clickable
    [false, false, true],
    [true, false, false],
    [false, true, false],
  ])('disabled %s, loading %s: clickable %s', (disabled, loading, clickable) => {
    const onClick = vi.fn();
    render(
      <Button disabled={disabled} loading={loading} onClick={onClick}>
        Ir
      </Button>,
    );
    const b = screen.getByRole('button', { name: 'Ir' }) as HTMLButtonElement;
    fireEvent.click(b);
    expect(onClick).toHaveBeenCalledTimes(clickable ? 1 : 0);
    expect(b.disabled).toBe(!clickable);
    expect(b.querySelector('.animate-spin') !== null).toBe(loading);
  });
});

describe('LevelBadge', () => {
  it.each([
    ['leve', 'Leve', 'text-emerald-300'],
    ['medio', 'Médio', 'text-amber-300'],
    ['extremo', 'Extremo', 'text-rose-300'],
  ] as const)('%s reads %s', (level, label, cls) => {
    render(<LevelBadge level={level} />);
    expect(screen.getByText(label).className).toContain(cls);
  });
});
