import { describe, expect, it } from 'vitest';

import type { BridgeRecord } from '../../foundation/service/index.ts';
import { bridgeStatusLook, matchBridge, relativeAge } from './bridge-status.ts';

const NOW = Date.parse('2026-03-01T12:00:00Z');
const ago = (milliseconds: number) => new Date(NOW - milliseconds).toISOString();
const SECOND = 1000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;

describe('relative age of the last contact', () => {
  it.each([
    { seen: null, age: 'never' },
    { seen: undefined, age: 'never' },
    { seen: '', age: 'never' },
    { seen: 'yesterday-ish', age: 'unknown' },
    { seen: ago(-5 * MINUTE), age: 'just now' },
    { seen: ago(0), age: 'just now' },
    { seen: ago(59 * SECOND + 999), age: 'just now' },
    { seen: ago(MINUTE), age: '1m ago' },
    { seen: ago(90 * SECOND), age: '1m ago' },
    { seen: ago(59 * MINUTE + 59 * SECOND), age: '59m ago' },
    { seen: ago(HOUR), age: '1h ago' },
    { seen: ago(23 * HOUR + 59 * MINUTE), age: '23h ago' },
    { seen: ago(24 * HOUR), age: '1d ago' },
    { seen: ago(25 * HOUR), age: '1d ago' },
    { seen: ago(49 * HOUR), age: '2d ago' },
  ])('$seen reads "$age"', ({ seen, age }) => {
    expect(relativeAge(seen, NOW)).toBe(age);
  });
});

describe('status look', () => {
  it.each([
    { status: 'not-installed', colour: 'var(--ink-3)', label: 'Not installed' },
    { status: 'connecting', colour: '#f59e0b', label: 'Connecting' },
    { status: 'online', colour: '#3d9a6f', label: 'Online' },
    { status: 'offline', colour: '#e05252', label: 'Offline' },
    { status: 'revoked', colour: 'var(--ink-3)', label: 'Revoked' },
    // A status a newer service adds shows as itself, muted.
    { status: 'draining', colour: 'var(--ink-3)', label: 'draining' },
    { status: 'toString', colour: 'var(--ink-3)', label: 'toString' },
  ])('$status', ({ status, colour, label }) => {
    expect(bridgeStatusLook(status)).toEqual({ colour, label });
  });
});

describe("matching this machine's bridge", () => {
  const bridge = (id: string, hostname: string): BridgeRecord => ({
    id,
    hostname,
    status: 'online',
    last_seen_at: null,
  });
  const list = [bridge('b1', 'other'), bridge('b2', 'DevBox'), bridge('b3', 'devbox')];

  it.each([
    { hostname: 'devbox', match: 'b2', why: 'the first of two that differ only in case' },
    { hostname: 'DEVBOX', match: 'b2', why: 'case is ignored on both sides' },
    { hostname: 'devbox2', match: undefined, why: 'no prefix matching' },
    { hostname: '', match: undefined, why: 'no match while the host name is unknown' },
  ])('$hostname → $match ($why)', ({ hostname, match }) => {
    expect(matchBridge(list, hostname)?.id).toBe(match);
  });

  it('finds nothing in an empty list', () => {
    expect(matchBridge([], 'devbox')).toBeUndefined();
  });

  it('passes over a record without a host name', () => {
    const nameless = { id: 'b0', status: 'online' } as unknown as BridgeRecord;
    expect(matchBridge([nameless, bridge('b1', 'devbox')], 'devbox')?.id).toBe('b1');
  });
});
