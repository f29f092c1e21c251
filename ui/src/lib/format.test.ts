import { describe, expect, it } from 'vitest';
import { formatBytes, formatCount } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10240, '10.0 KB'],
    // about 99.95: below 100, so it keeps one decimal and rounds up to 100.0
    [102349, '100.0 KB'],
    [102400, '100 KB'],
    // the unit is chosen before rounding
    [1048575, '1024 KB'],
    [1048576, '1.0 MB'],
    [1024 ** 3 * 1.5, '1.5 GB'],
    // no unit above TB
    [1024 ** 5, '1024 TB'],
    // an exact tie takes the larger value: 1.25 KB and 100.5 KB
    [1280, '1.3 KB'],
    [102912, '101 KB'],
  ])('%d bytes read %s', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.000'],
    [12345, '12.345'],
    [1234567, '1.234.567'],
  ])('%d reads %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});
