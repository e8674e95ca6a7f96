import { describe, expect, it } from 'vitest';

import { formatElapsed, outcomeError, outcomeLine, paramsError } from './run-text.ts';

describe('paramsError', () => {
  it.each([
    ['', undefined],
    ['   \n\t', undefined],
    ['{}', undefined],
    ['{"a":1}', undefined],
    ['{', 'invalid JSON'],
    ['{a:1}', 'invalid JSON'],
    ['[]', 'params must be a JSON object'],
    ['null', 'params must be a JSON object'],
    ['42', 'params must be a JSON object'],
    ['"text"', 'params must be a JSON object'],
    ['true', 'params must be a JSON object'],
  ])('%j gives %s', (text, error) => {
    expect(paramsError(text)).toBe(error);
  });
});

describe('formatElapsed', () => {
  it.each([
    [0, '0:00'],
    [999, '0:00'],
    [65_432, '1:05'],
    [3_600_000, '60:00'],
    [4_500_000, '75:00'],
    [-5_000, '0:00'],
  ])('%d ms shows %s', (milliseconds, text) => {
    expect(formatElapsed(milliseconds)).toBe(text);
  });
});

describe('the outcome box', () => {
  it.each([
    [{ status: 'finished', exit_code: 0 }, '✓ Finished · exit 0'],
    [{ status: 'finished', exit_code: 2 }, '✕ Failed · exit 2'],
    [{ status: 'finished' }, '✕ Failed'],
    [{ status: 'finished', exit_code: null }, '✕ Failed'],
    [{ status: 'cancelled', exit_code: 130 }, '✕ Cancelled · exit 130'],
    [{ status: 'cancelled', exit_code: null }, '✕ Cancelled'],
    [{ status: 'failed', error: 'pack crashed' }, '✕ Failed'],
    [{ status: 'error', exit_code: 0 }, '✕ Failed · exit 0'],
  ])('%j reads %s', (summary, line) => {
    expect(outcomeLine(summary)).toBe(line);
  });

  it.each([
    [{ status: 'failed', error: 'pack crashed' }, 'pack crashed'],
    [{ status: 'failed', error: '' }, undefined],
    [{ status: 'failed', error: null }, undefined],
    [{ status: 'failed' }, undefined],
  ])('%j has the red line %s', (summary, error) => {
    expect(outcomeError(summary)).toBe(error);
  });
});
