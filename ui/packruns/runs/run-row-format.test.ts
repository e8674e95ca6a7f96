import { describe, expect, it } from 'vitest';

import {
  runDurationText,
  runPackName,
  runStatusColour,
  runStatusText,
  runTimeText,
} from './run-row-format.ts';

describe('status text and colour', () => {
  it.each([
    { status: 'queued', exit: undefined, text: 'Queued', colour: 'var(--ink-3)' },
    { status: 'dispatching', exit: null, text: 'Dispatching', colour: 'var(--ink-3)' },
    { status: 'running', exit: undefined, text: 'Running', colour: 'var(--cobalt)' },
    { status: 'finished', exit: 0, text: 'Finished · 0', colour: 'var(--moss)' },
    { status: 'failed', exit: 2, text: 'Failed · 2', colour: '#e05252' },
    { status: 'cancelled', exit: 130, text: 'Cancelled · 130', colour: 'var(--ink-3)' },
    { status: 'error', exit: null, text: 'Error', colour: '#e05252' },
    { status: 'paused', exit: undefined, text: 'paused', colour: 'var(--ink-3)' },
    // An inherited member of a plain object is not a status.
    { status: 'constructor', exit: undefined, text: 'constructor', colour: 'var(--ink-3)' },
  ])('$status with exit code $exit', ({ status, exit, text, colour }) => {
    expect(runStatusText({ status, exit_code: exit })).toBe(text);
    expect(runStatusColour(status)).toBe(colour);
  });
});

describe('run time', () => {
  const started = '2026-03-01T12:34:56Z';
  const created = '2026-02-28T08:00:00Z';
  const local = (text: string) => new Date(text).toLocaleString();

  it.each([
    { name: 'started', run: { started_at: started, created_at: created }, text: local(started) },
    { name: 'only created', run: { started_at: null, created_at: created }, text: local(created) },
    { name: 'neither', run: { started_at: null, created_at: undefined }, text: '—' },
    { name: 'empty start', run: { started_at: '', created_at: created }, text: local(created) },
    { name: 'not a date', run: { started_at: 'soon', created_at: created }, text: '—' },
  ])('$name', ({ run, text }) => {
    expect(runTimeText(run)).toBe(text);
  });
});

describe('duration', () => {
  const start = '2026-03-01T12:00:00Z';
  const now = Date.parse('2026-03-01T13:15:30Z');

  it.each([
    {
      name: 'finished',
      status: 'finished',
      started: start,
      ended: '2026-03-01T12:01:05Z',
      text: '1:05',
    },
    { name: 'failed at once', status: 'failed', started: start, ended: start, text: '0:00' },
    { name: 'running so far', status: 'running', started: start, ended: null, text: '75:30' },
    // A status a newer service adds counts as going on, like the dialog's clock.
    { name: 'unknown status', status: 'paused', started: start, ended: undefined, text: '75:30' },
    { name: 'queued, not started', status: 'queued', started: null, ended: null, text: undefined },
    {
      name: 'ended without an end',
      status: 'cancelled',
      started: start,
      ended: null,
      text: undefined,
    },
    { name: 'start not a date', status: 'running', started: 'soon', ended: null, text: undefined },
    // Clocks of two machines may disagree; a run never lasts less than nothing.
    {
      name: 'end before start',
      status: 'finished',
      started: start,
      ended: '2026-03-01T11:59:00Z',
      text: '0:00',
    },
  ])('$name', ({ status, started, ended, text }) => {
    expect(runDurationText({ status, started_at: started, finished_at: ended }, now)).toBe(text);
  });
});

describe('pack name', () => {
  it.each([
    { pack_name: 'Demo: Echo', shown: 'Demo: Echo' },
    { pack_name: null, shown: 'demo-echo' },
    { pack_name: undefined, shown: 'demo-echo' },
    { pack_name: '', shown: 'demo-echo' },
  ])('$pack_name shows as $shown', ({ pack_name, shown }) => {
    expect(runPackName({ pack_id: 'demo-echo', pack_name })).toBe(shown);
  });
});
