import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { API_BASE_URL, HUB_BASE_URL } from '../../foundation/config.ts';
import { openExternal } from '../../foundation/host/host-bridge.ts';
import { fakeService, heldReply, json } from '../../testing/fake-service.ts';
import type * as RunPackDialogExports from '../run-dialog/RunPackDialog.tsx';
import { RunDialogHost } from '../run-dialog/RunDialogHost.tsx';
import { closeRunDialog } from '../run-dialog/run-dialog-opener.ts';
import { PacksView } from './PacksView.tsx';

vi.mock('../../foundation/host/host-bridge.ts', () => ({
  openExternal: vi.fn(async () => undefined),
}));

type RunPackDialogModule = typeof RunPackDialogExports;

// The run dialog as it is, unless a test makes it fail to draw.
const dialogFault = vi.hoisted(() => ({ now: false }));
vi.mock('../run-dialog/RunPackDialog.tsx', async (importOriginal) => {
  const real = await importOriginal<RunPackDialogModule>();
  return {
    RunPackDialog(props: Parameters<typeof real.RunPackDialog>[0]) {
      if (dialogFault.now) throw new Error('the dialog could not draw');
      return <real.RunPackDialog {...props} />;
    },
  };
});

const LICENSES = 'GET /v1/licenses';

const hello = {
  id: 'pack-hello',
  slug: 'demo-hello',
  name: 'Demo Hello',
  version: '1.2.0',
  description: 'Says hello.',
  screenshots: ['https://example.org/hello.png'],
};

afterEach(() => {
  closeRunDialog();
  vi.unstubAllGlobals();
  vi.mocked(openExternal).mockReset();
  vi.restoreAllMocks();
  dialogFault.now = false;
});

describe('PacksView cards', () => {
  it('builds one card per entry by its pack, its slug, or not at all', async () => {
    fakeService({
      [LICENSES]: [
        json({
          items: [
            { id: 'L1', pack: hello, tier: 'pro' },
            { id: 'L2', pack_slug: 'demo', tier: 'free' },
            { id: 'L3', pack: null, tier: 'free' },
            {
              id: 'L4',
              pack: { ...hello, id: 'bare', version: '', screenshots: [] },
              tier: 'team',
            },
          ],
        }),
      ],
    });
    render(
      <>
        <PacksView />
        <RunDialogHost />
      </>,
    );
    const cards = await screen.findAllByRole('article');
    expect(cards.map((card) => card.dataset.testid)).toEqual([
      'pack-card-pack-hello',
      'pack-card-demo',
      'pack-card-bare',
    ]);
    const [full, slugOnly, bare] = cards.map((card) => within(card));
    expect(full?.getByRole('heading')).toHaveTextContent('Demo Hello');
    expect(full?.getByText('v1.2.0 · pro')).toBeVisible();
    expect(full?.getByText('Says hello.')).toBeVisible();
    expect(cards[0]?.querySelector('img')).toHaveAttribute('src', 'https://example.org/hello.png');
    expect(slugOnly?.getByRole('heading')).toHaveTextContent('demo');
    expect(slugOnly?.getByText('latest · free')).toBeVisible();
    expect(cards[1]?.querySelector('p')).toBeNull();
    expect(cards[1]?.querySelector('.pack-card-placeholder')).not.toBeNull();
    expect(bare?.getByText('latest · team')).toBeVisible();
    expect(cards[2]?.querySelector('img')).toBeNull();
  });

  it('runs a pack with the first entry that carries it', async () => {
    const service = fakeService({
      [LICENSES]: [
        json([
          { id: 'first', pack: hello, tier: 'pro' },
          { id: 'second', pack: hello, tier: 'team' },
        ]),
      ],
      'GET /v1/bridges': [json([{ id: 'b1', hostname: 'here', status: 'online' }])],
      'POST /v1/packs/pack-hello/run': [json({ run_id: 'r1' }, 201)],
    });
    render(
      <>
        <PacksView />
        <RunDialogHost />
      </>,
    );
    const runButtons = await screen.findAllByTestId('pack-run-pack-hello');
    fireEvent.click(runButtons[1] as HTMLElement);
    expect(screen.getByRole('dialog', { name: 'Run Demo Hello' })).toBeVisible();
    await screen.findByTestId('run-pack-bridge-info');
    fireEvent.click(screen.getByTestId('run-pack-submit'));
    await waitFor(() => expect(service.count('POST /v1/packs/pack-hello/run')).toBe(1));
    expect(service.requests.find((request) => request.method === 'POST')?.body).toBe(
      '{"license_id":"first","bridge_instance_id":"b1"}',
    );
  });
});

describe('PacksView states', () => {
  it('shows only the loading line while the list loads, then the empty box', async () => {
    const reply = heldReply();
    fakeService({ [LICENSES]: [reply.answer] });
    render(
      <>
        <PacksView />
        <RunDialogHost />
      </>,
    );
    expect(screen.getByText('Loading…')).toBeVisible();
    expect(screen.queryByTestId('packs-error')).toBeNull();
    expect(screen.queryByTestId('packs-empty')).toBeNull();
    reply.release(new Response(JSON.stringify([{ id: 'L1', tier: 'free' }])));
    const empty = await screen.findByTestId('packs-empty');
    expect(empty).toHaveTextContent('No packs installed on this device');
    expect(screen.queryByText('Loading…')).toBeNull();
    fireEvent.click(within(empty).getByRole('button', { name: 'Browse marketplace' }));
    expect(openExternal).toHaveBeenCalledWith(`${HUB_BASE_URL}/packs`);
  });

  it('shows only the error line after a failed load', async () => {
    fakeService({ [LICENSES]: [json({ detail: 'Not authenticated' }, 401)] });
    render(
      <>
        <PacksView />
        <RunDialogHost />
      </>,
    );
    const error = await screen.findByTestId('packs-error');
    expect(error).toHaveAttribute('role', 'alert');
    expect(error.textContent).not.toBe('');
    expect(screen.queryByTestId('packs-empty')).toBeNull();
    expect(screen.queryByText('Loading…')).toBeNull();
  });

  // Regression: a stopped service showed as the engine's bare "Load failed".
  it('names the service and its address when it cannot be reached', async () => {
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    render(
      <>
        <PacksView />
        <RunDialogHost />
      </>,
    );
    expect(await screen.findByTestId('packs-error')).toHaveTextContent(
      `Cannot reach the Orvel service at ${API_BASE_URL}. Is orvel-service running?`,
    );
  });

  // Regression: a fault while the dialog drew unmounted the whole window.
  it('keeps a fault of the run dialog inside the dialog, and Close puts it away', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fakeService({ [LICENSES]: [json([{ id: 'L1', pack: hello, tier: 'pro' }])] });
    render(
      <>
        <PacksView />
        <RunDialogHost />
      </>,
    );
    dialogFault.now = true;
    fireEvent.click(await screen.findByTestId('pack-run-pack-hello'));
    expect(screen.getByTestId('view-failure')).toHaveTextContent(
      'This view failed: the dialog could not draw',
    );
    expect(screen.getByTestId('pack-card-pack-hello')).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByTestId('view-failure')).toBeNull();
    dialogFault.now = false;
    fireEvent.click(screen.getByTestId('pack-run-pack-hello'));
    expect(screen.getByRole('dialog', { name: 'Run Demo Hello' })).toBeVisible();
  });

  it('opens the website from the header and ignores a browser that cannot open', async () => {
    vi.mocked(openExternal).mockRejectedValue(new Error('refused'));
    fakeService({ [LICENSES]: [json([])] });
    render(
      <>
        <PacksView />
        <RunDialogHost />
      </>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Browse all packs ↗' }));
    await waitFor(() => expect(openExternal).toHaveBeenCalledWith(`${HUB_BASE_URL}/packs`));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
