import { describe, expect, it } from 'vitest';

import { EventBlockTooLargeError, EventStreamParser } from './event-stream-parser.ts';

const encoder = new TextEncoder();

function parse(chunks: readonly (string | Uint8Array)[], limitBytes?: number) {
  const blocks: [string, string][] = [];
  const parser = new EventStreamParser((name, data) => blocks.push([name, data]), limitBytes);
  for (const chunk of chunks)
    parser.push(typeof chunk === 'string' ? encoder.encode(chunk) : chunk);
  return blocks;
}

describe('event block framing', () => {
  it.each([
    { name: 'LF line ends', text: 'event: output\ndata: 1\n\n', blocks: [['output', '1']] },
    {
      name: 'CR LF line ends',
      text: 'event: output\r\ndata: 1\r\n\r\n',
      blocks: [['output', '1']],
    },
    { name: 'no event line is "message"', text: 'data: 1\n\n', blocks: [['message', '1']] },
    {
      name: 'a later event line wins',
      text: 'event: a\nevent: b\ndata: 1\n\n',
      blocks: [['b', '1']],
    },
    {
      name: 'data lines join with LF',
      text: 'data: a\ndata:b\ndata: c\n\n',
      blocks: [['message', 'a\nb\nc']],
    },
    { name: 'only one leading space goes', text: 'data:  two\n\n', blocks: [['message', ' two']] },
    { name: 'no space to remove', text: 'data:x\n\n', blocks: [['message', 'x']] },
    {
      name: 'value keeps later colons',
      text: 'data: {"a":"b:c"}\n\n',
      blocks: [['message', '{"a":"b:c"}']],
    },
    {
      name: 'comments are skipped',
      text: ': keep-alive\ndata: 1\n:x\n\n',
      blocks: [['message', '1']],
    },
    { name: 'a comment alone is nothing', text: ': hello\n\n', blocks: [] },
    {
      name: 'id, retry and others are ignored',
      text: 'id: 7\nretry: 10\nfoo: x\ndata: 1\n\n',
      blocks: [['message', '1']],
    },
    {
      name: 'a field without colon has an empty value',
      text: 'data\ndata\n\n',
      blocks: [['message', '\n']],
    },
    {
      name: 'an event field without colon names the empty event',
      text: 'event\ndata: 1\n\n',
      blocks: [['', '1']],
    },
    { name: 'field names are case-sensitive', text: 'Data: 1\nEVENT: x\n\n', blocks: [] },
    {
      name: 'a single empty data line dispatches nothing',
      text: 'event: output\ndata:\n\n',
      blocks: [],
    },
    { name: 'no data line dispatches nothing', text: 'event: output\n\n', blocks: [] },
    { name: 'unfinished block is dropped', text: 'event: output\ndata: 1\n', blocks: [] },
    { name: 'partial line is dropped', text: 'data: 1\n\ndata: 2', blocks: [['message', '1']] },
    {
      name: 'a lone CR does not end a line',
      text: 'data: a\rdata: b\n\n',
      blocks: [['message', 'a\rdata: b']],
    },
    { name: 'only one CR is removed', text: 'data: a\r\r\n\n', blocks: [['message', 'a\r']] },
    {
      name: 'state resets between blocks',
      text: 'event: x\ndata: 1\n\ndata: 2\n\n',
      blocks: [
        ['x', '1'],
        ['message', '2'],
      ],
    },
    {
      name: 'extra blank lines are harmless',
      text: '\n\n\ndata: 1\n\n\n\n',
      blocks: [['message', '1']],
    },
  ])('$name', ({ text, blocks }) => {
    expect(parse([text])).toEqual(blocks);
  });

  it('waits for the blank line before dispatching', () => {
    const blocks: string[] = [];
    const parser = new EventStreamParser((_, data) => blocks.push(data));
    parser.push(encoder.encode('data: 1\n'));
    expect(blocks).toEqual([]);
    parser.push(encoder.encode('\r'));
    expect(blocks).toEqual([]);
    parser.push(encoder.encode('\n'));
    expect(blocks).toEqual(['1']);
  });

  it('keeps a character split between chunks', () => {
    const bytes = encoder.encode('data: "é漢😀"\n\n');
    // Cut inside the two-byte, the three-byte and the four-byte character.
    const cuts = [8, 9, 11, 13, 15, 17, bytes.length];
    const chunks: Uint8Array[] = [];
    let from = 0;
    for (const to of cuts) {
      chunks.push(bytes.subarray(from, to));
      from = to;
    }
    expect(parse(chunks)).toEqual([['message', '"é漢😀"']]);
  });
});

describe('event block size limit', () => {
  // "data: " + payload + "\n\n" is 8 bytes of framing around the payload.
  const block = (payload: string) => `data: ${payload}\n\n`;

  it.each([
    {
      name: 'a whole block at the limit',
      chunks: [block('x'.repeat(12))],
      limit: 20,
      fails: false,
    },
    {
      name: 'a whole block one byte over',
      chunks: [block('x'.repeat(13))],
      limit: 20,
      fails: true,
    },
    {
      name: 'bytes, not characters, count',
      chunks: [block('é'.repeat(6))],
      limit: 20,
      fails: false,
    },
    {
      name: 'multi-byte text one byte over',
      chunks: [block('é'.repeat(6) + 'x')],
      limit: 20,
      fails: true,
    },
    { name: 'four-byte characters', chunks: [block('😀'.repeat(3))], limit: 20, fails: false },
    {
      name: 'four-byte characters, one byte over',
      chunks: [block('😀'.repeat(3) + 'x')],
      limit: 20,
      fails: true,
    },
    {
      name: 'multi-byte text across chunks',
      chunks: ['data: éé', 'éé\n\n'],
      limit: 16,
      fails: false,
    },
    {
      name: 'multi-byte text across chunks, over',
      chunks: ['data: éé', 'éé\n\n'],
      limit: 15,
      fails: true,
    },
    {
      name: 'many blocks each under the limit',
      chunks: [block('x'.repeat(12)).repeat(50)],
      limit: 20,
      fails: false,
    },
    {
      name: 'an unfinished line past the limit',
      chunks: ['data: ', 'x'.repeat(10), 'x'.repeat(10)],
      limit: 20,
      fails: true,
    },
    {
      name: 'many lines without a blank line',
      chunks: ['data: 1\n'.repeat(3)],
      limit: 20,
      fails: true,
    },
    {
      name: 'the block after one that ended',
      chunks: [block('x') + 'data: ', 'x'.repeat(14)],
      limit: 20,
      fails: false,
    },
    {
      name: 'the block after one that ended, over',
      chunks: [block('x') + 'data: ', 'x'.repeat(15)],
      limit: 20,
      fails: true,
    },
  ])('$name', ({ chunks, limit, fails }) => {
    const run = () => parse(chunks, limit);
    if (fails) expect(run).toThrow(EventBlockTooLargeError);
    else expect(run).not.toThrow();
  });

  it('says what happened in its message', () => {
    expect(() => parse(['data: ' + 'x'.repeat(16 * 1024 * 1024)])).toThrow(
      'The run stream sent an event larger than 16 MiB; reading stopped.',
    );
  });
});
