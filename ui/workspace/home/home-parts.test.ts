import { describe, expect, it } from 'vitest';

import { headline, randomMessageCount, rosterLetter, rowNumber } from './dashboard-text.ts';
import { costValue, formatMoney, packCost, spendBarPercents } from './spend-format.ts';
import { clampPercent, sparkBarGeometry } from './widgets.tsx';

describe('spark bars', () => {
  it('spreads four bars over 80 pixels, one pixel apart, standing on the bottom', () => {
    expect(sparkBarGeometry([0, 1, 2, 4])).toEqual([
      { x: 0, y: 30, width: 19, height: 2 },
      { x: 20, y: 24, width: 19, height: 8 },
      { x: 40, y: 16, width: 19, height: 16 },
      { x: 60, y: 0, width: 19, height: 32 },
    ]);
  });

  it.each([
    { name: 'equal values', values: [5, 5, 5], heights: [2, 2, 2] },
    { name: 'a single value', values: [9], heights: [2] },
    { name: 'negative values', values: [-4, 0, 4], heights: [2, 10, 20] },
  ])('keeps the two-pixel floor for $name', ({ values, heights }) => {
    expect(sparkBarGeometry(values, 20).map((bar) => bar.height)).toEqual(heights);
  });

  it('draws nothing for an empty list', () => {
    expect(sparkBarGeometry([])).toEqual([]);
  });
});

describe('progress bar', () => {
  it.each([
    { value: 48, shown: 48 },
    { value: 0, shown: 0 },
    { value: -5, shown: 0 },
    { value: 140, shown: 100 },
    { value: Number.NaN, shown: 0 },
  ])('shows $value as $shown', ({ value, shown }) => {
    expect(clampPercent(value)).toBe(shown);
  });
});

describe('money and the spend scale', () => {
  it.each([
    { amount: 4.2, text: '$4.20' },
    { amount: 1234.5, text: '$1234.50' },
    { amount: 0, text: '$0.00' },
    { amount: 0.005001, text: '$0.01' },
    { amount: 1234567.891, text: '$1234567.89' },
  ])('writes $amount as $text', ({ amount, text }) => {
    expect(formatMoney(amount)).toBe(text);
  });

  it.each([
    { cost: '0.15', value: 0.15 },
    { cost: 2, value: 2 },
    { cost: 'not a number', value: 0 },
  ])('reads the cost $cost', ({ cost, value }) => {
    expect(packCost({ total_cost_usd: cost })).toBe(value);
  });

  it.each([
    { cost: '4.20', value: 4.2 },
    { cost: 7, value: 7 },
    { cost: undefined, value: 0 },
    { cost: null, value: 0 },
    { cost: { amount: 1 }, value: 0 },
    { cost: Number.POSITIVE_INFINITY, value: 0 },
  ])('reads any reply figure $cost as a cost', ({ cost, value }) => {
    expect(costValue(cost)).toBe(value);
  });

  it.each([
    { name: 'costs under a dollar against one dollar', costs: [0.3, '0.15'], bars: [30, 15] },
    { name: 'costs over a dollar against the top', costs: [8, '2.00'], bars: [100, 25] },
    { name: 'rounding to whole percents', costs: [3, 1], bars: [100, 33] },
    { name: 'no packs', costs: [], bars: [] },
  ])('measures $name', ({ costs, bars }) => {
    expect(spendBarPercents(costs.map((cost) => ({ total_cost_usd: cost })))).toEqual(bars);
  });
});

describe('headline and roster', () => {
  it.each([
    { live: 5, text: '5 deployed. Three waiting.' },
    { live: 7, text: 'Seven deployed. Three waiting.' },
    { live: 12, text: '12 deployed. Three waiting.' },
    { live: 0, text: 'No agents yet.' },
  ])('reads "$text" with $live live agents', ({ live, text }) => {
    expect(headline(live)).toBe(text);
  });

  it.each([
    { index: 0, number: '01', letter: 'A' },
    { index: 6, number: '07', letter: 'G' },
    { index: 9, number: '10', letter: 'J' },
    { index: 10, number: '11', letter: 'A' },
    { index: 99, number: '100', letter: 'J' },
  ])('numbers row $index as $number with letter $letter', ({ index, number, letter }) => {
    expect(rowNumber(index)).toBe(number);
    expect(rosterLetter(index)).toBe(letter);
  });

  it.each([
    { random: 0, count: 50 },
    { random: 0.999999, count: 549 },
  ])('draws a message count from 50 to 549 ($count)', ({ random, count }) => {
    expect(randomMessageCount(() => random)).toBe(count);
  });
});
