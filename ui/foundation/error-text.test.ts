import { describe, expect, it } from 'vitest';

import { HostError } from './host/host-error.ts';
import { errorText } from './error-text.ts';

describe('errorText', () => {
  it.each([
    { name: 'an error shows its message', failure: new TypeError('bad id'), shown: 'bad id' },
    {
      name: 'a host error shows the host text, never its kind',
      failure: new HostError('not-found', 'Command pty_spawn not found'),
      shown: 'Command pty_spawn not found',
    },
    { name: 'an error with an empty message shows nothing', failure: new Error(''), shown: '' },
    { name: 'a rejected text shows as it is', failure: 'offline', shown: 'offline' },
    { name: 'a plain object shows its text form', failure: { code: 7 }, shown: '[object Object]' },
    { name: 'undefined shows as its name', failure: undefined, shown: 'undefined' },
  ])('$name', ({ failure, shown }) => {
    expect(errorText(failure)).toBe(shown);
  });

  it.each([
    { name: 'a value that is no error', failure: 'offline', shown: 'Failed to load spend' },
    { name: 'undefined', failure: undefined, shown: 'Failed to load spend' },
    // The fixed text stands in for a missing message only, never for an error's own.
    { name: 'an error', failure: new Error('Disk full'), shown: 'Disk full' },
    { name: 'an error with an empty message', failure: new Error(''), shown: '' },
  ])('with a fixed text for other values: $name', ({ failure, shown }) => {
    expect(errorText(failure, 'Failed to load spend')).toBe(shown);
  });
});
