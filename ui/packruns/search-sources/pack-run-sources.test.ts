import { beforeEach, describe, expect, it } from 'vitest';

import { rankResults } from '../../foundation/search/index.ts';
import type { PackRunRecord } from '../../foundation/service/index.ts';
import { fakeService, json, unreachable } from '../../testing/fake-service.ts';
import { useRunDialogOpener } from '../run-dialog/run-dialog-opener.ts';
import { PACK_SEARCH_SOURCE, RUN_SEARCH_SOURCE, SEARCHED_RUNS } from './pack-run-sources.ts';

const RUNS = 'GET /v1/pack-runs';
const LICENCES = 'GET /v1/licenses';

const ALPHA = { id: 'pack-alpha', slug: 'alpha', name: 'Alpha report' };

function run(index: number, fields: Partial<PackRunRecord> = {}): PackRunRecord {
  return {
    id: `${String(index).padStart(4, '0')}abcd-run`,
    pack_id: 'pack-alpha',
    license_id: 'lic-alpha',
    status: 'finished',
    created_at: '2026-03-01T12:00:00Z',
    ...fields,
  };
}

/** Twenty runs a page, as the service pages them, with a cursor to the next page while any are left. */
function pagedRuns(total: number) {
  const routes: Record<string, ReturnType<typeof json>[]> = {};
  for (let first = 0; first < total; first += 20) {
    const items = Array.from({ length: Math.min(20, total - first) }, (_, at) => run(first + at));
    const next = first + 20 < total ? `p${first + 20}` : null;
    routes[first === 0 ? RUNS : `${RUNS}?cursor=p${first}`] = [json({ items, next_cursor: next })];
  }
  return routes;
}

beforeEach(() => {
  useRunDialogOpener.setState({ request: undefined, serial: 0, runActivity: 0 });
});

describe('pack and run search sources', () => {
  it('looks through the newest runs only, asking for no page beyond them', async () => {
    const service = fakeService({ ...pagedRuns(260), [LICENCES]: [json([])] });
    const results = await RUN_SEARCH_SOURCE.load();
    expect(results).toHaveLength(SEARCHED_RUNS);
    expect(results.at(-1)?.id).toBe(run(SEARCHED_RUNS - 1).id);
    expect(
      service.requests.filter((request) => request.path.startsWith('/v1/pack-runs')),
    ).toHaveLength(SEARCHED_RUNS / 20);
  });

  it('finds a run by its pack name, its status or the start of its id, and opens its dialog', async () => {
    fakeService({
      [RUNS]: [
        json({
          items: [run(1), run(2, { status: 'failed' }), run(3, { pack_id: 'pack-gone' })],
          next_cursor: null,
        }),
      ],
      [LICENCES]: [json([{ id: 'lic-alpha', pack: ALPHA }])],
    });
    const results = await RUN_SEARCH_SOURCE.load();
    const found = (query: string) => rankResults(query, results).map((result) => result.id);
    expect(found('alpha rep')).toEqual([run(1).id, run(2).id]);
    expect(found('failed')).toEqual([run(2).id]);
    expect(found('0003ab')).toEqual([run(3).id]);
    expect(found('abcd')).toEqual([]);
    expect(found('pack-gone')).toEqual([run(3).id]);

    results.find((result) => result.id === run(2).id)?.open({ navigate: () => undefined });
    expect(useRunDialogOpener.getState().request).toEqual({
      pack: ALPHA,
      licenseId: 'lic-alpha',
      existingRunId: run(2).id,
    });
  });

  it('still finds runs by their pack id when the packs cannot be read', async () => {
    fakeService({
      [RUNS]: [json({ items: [run(1)], next_cursor: null })],
      [LICENCES]: [unreachable],
    });
    const results = await RUN_SEARCH_SOURCE.load();
    expect(rankResults('pack-alpha', results).map((result) => result.title)).toEqual([
      'pack-alpha · Finished',
    ]);
  });

  it('finds a pack by name or id and opens a new run of it under its licence', async () => {
    fakeService({
      [LICENCES]: [
        json([
          { id: 'lic-alpha', pack: ALPHA },
          // A second licence of the same pack gives no second result.
          { id: 'lic-alpha-2', pack: ALPHA },
          { id: 'lic-slug', pack_slug: 'beta-tools' },
        ]),
      ],
    });
    const results = await PACK_SEARCH_SOURCE.load();
    expect(results.map((result) => result.id)).toEqual(['pack-alpha', 'beta-tools']);
    expect(rankResults('pack-al', results).map((result) => result.id)).toEqual(['pack-alpha']);
    rankResults('report', results)[0]?.open({ navigate: () => undefined });
    expect(useRunDialogOpener.getState().request).toEqual({ pack: ALPHA, licenseId: 'lic-alpha' });
  });
});
