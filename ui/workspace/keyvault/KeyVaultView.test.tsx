import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { installFakeHost } from '../../testing/fake-host-bridge.ts';
import type { FakeHost } from '../../testing/fake-host-bridge.ts';
import { KeyVaultView } from './KeyVaultView.tsx';
import type { KeyOperations } from './key-operations.ts';
import type { KeyInput, KeyRecord, KeyTestResult } from './records.ts';
import { deferred } from '../../testing/deferred.ts';

function keyRecord(fields: Partial<KeyRecord> = {}): KeyRecord {
  return {
    id: 'k1',
    label: 'Work',
    provider: 'openai',
    keyPreview: 'sk-a…WXYZ',
    createdAt: '2026-04-19T10:00:00.000Z',
    ...fields,
  };
}

function renderVault(overrides: KeyOperations = {}) {
  const operations = {
    listKeys: vi.fn<() => Promise<readonly KeyRecord[]>>(async () => []),
    createKey: vi.fn<(input: KeyInput, key: string) => Promise<KeyRecord>>(async (input) =>
      keyRecord({ id: 'new', ...input }),
    ),
    removeKey: vi.fn<(id: string) => Promise<void>>(async () => undefined),
    testKey: vi.fn<(id: string) => Promise<KeyTestResult>>(async () => ({
      ok: true,
      latencyMs: 1,
    })),
    ...overrides,
  };
  render(<KeyVaultView {...operations} />);
  return operations;
}

async function fillForm(fields: {
  label?: string;
  provider?: string;
  key?: string;
  baseUrl?: string;
}) {
  const user = userEvent.setup();
  if (!screen.queryByTestId('byok-add-form')) await user.click(screen.getByTestId('byok-add-btn'));
  if (fields.provider !== undefined)
    await user.selectOptions(screen.getByTestId('byok-provider-select'), fields.provider);
  if (fields.label !== undefined)
    await user.type(screen.getByTestId('byok-label-input'), fields.label);
  if (fields.key !== undefined) await user.type(screen.getByTestId('byok-key-input'), fields.key);
  if (fields.baseUrl !== undefined)
    await user.type(screen.getByTestId('byok-base-url-input'), fields.baseUrl);
  return user;
}

let host: FakeHost | undefined;

afterEach(() => {
  host?.restore();
  host = undefined;
  vi.restoreAllMocks();
});

describe('key list', () => {
  it('shows "Loading keys…" while listing, then the empty box, hidden while the form is open', async () => {
    const listing = deferred<readonly KeyRecord[]>();
    renderVault({ listKeys: () => listing.promise });
    expect(screen.getByTestId('byok-loading')).toHaveTextContent('Loading keys…');
    expect(screen.queryByTestId('byok-empty')).not.toBeInTheDocument();

    listing.resolve([]);
    expect(await screen.findByTestId('byok-empty')).toHaveTextContent(
      'No API keys configured. Add one to get started.',
    );
    const user = userEvent.setup();
    await user.click(screen.getByTestId('byok-add-btn'));
    expect(screen.getByTestId('byok-add-btn')).toHaveTextContent('Cancel');
    expect(screen.queryByTestId('byok-empty')).not.toBeInTheDocument();
    await user.click(screen.getByTestId('byok-add-btn'));
    expect(screen.getByTestId('byok-add-btn')).toHaveTextContent('+ Add Key');
    expect(screen.getByTestId('byok-empty')).toBeInTheDocument();
  });

  it('shows a failed listing as the load error beside the empty box', async () => {
    renderVault({
      listKeys: async () =>
        Promise.reject(new Error('the system keychain is not available: no bus')),
    });
    expect(await screen.findByTestId('byok-load-error')).toHaveTextContent(
      'the system keychain is not available: no bus',
    );
    expect(screen.getByTestId('byok-empty')).toBeInTheDocument();
    expect(screen.queryByTestId('byok-loading')).not.toBeInTheDocument();
  });

  it.each([
    {
      name: 'a key without a base URL',
      record: keyRecord(),
      detail: 'OpenAI · sk-a…WXYZ',
    },
    {
      name: 'a key with a base URL',
      record: keyRecord({ provider: 'openai-compatible', baseUrl: 'http://127.0.0.1:9/v1' }),
      detail: 'OpenAI-Compatible · sk-a…WXYZ · http://127.0.0.1:9/v1',
    },
    {
      name: 'a provider this build does not know',
      record: keyRecord({ provider: 'acme' }),
      detail: 'acme · sk-a…WXYZ',
    },
  ])('describes $name', async ({ record, detail }) => {
    renderVault({ listKeys: async () => [record] });
    const row = await screen.findByTestId('byok-key-row-k1');
    expect(within(row).getByText('Work')).toBeInTheDocument();
    expect(within(row).getByText(detail)).toBeInTheDocument();
    expect(
      within(row).getByText(`Added ${new Date(record.createdAt).toLocaleDateString()}`),
    ).toBeInTheDocument();
  });

  it('loads again when it is handed a different list function', async () => {
    const first = vi.fn(async () => [keyRecord({ id: 'a', label: 'First' })]);
    const second = vi.fn(async () => [keyRecord({ id: 'b', label: 'Second' })]);
    const { rerender } = render(<KeyVaultView listKeys={first} />);
    await screen.findByTestId('byok-key-row-a');
    rerender(<KeyVaultView listKeys={second} />);
    await screen.findByTestId('byok-key-row-b');
    expect(screen.queryByTestId('byok-key-row-a')).not.toBeInTheDocument();
    expect(first).toHaveBeenCalledTimes(1);
  });
});

describe('add-key form', () => {
  it.each([
    { name: 'a label of blanks', label: '   ', key: 'sk-1' },
    { name: 'a key of blanks', label: 'Work', key: '  ' },
    { name: 'nothing at all', label: undefined, key: undefined },
  ])('refuses $name without calling anything', async ({ label, key }) => {
    const operations = renderVault();
    const user = await fillForm({ label, key });
    await user.click(screen.getByTestId('byok-save-btn'));
    expect(screen.getByTestId('byok-form-error')).toHaveTextContent(
      'Label and API key are required.',
    );
    expect(operations.createKey).not.toHaveBeenCalled();
  });

  it('hands over the fields as typed and appends the saved key', async () => {
    const operations = renderVault();
    const user = await fillForm({ label: ' Work ', provider: 'openai', key: ' sk-1 ' });
    await user.click(screen.getByTestId('byok-save-btn'));
    expect(operations.createKey).toHaveBeenCalledWith(
      { label: ' Work ', provider: 'openai' },
      ' sk-1 ',
    );
    expect(await screen.findByTestId('byok-key-row-new')).toBeInTheDocument();
    expect(screen.queryByTestId('byok-add-form')).not.toBeInTheDocument();

    // It opens empty again, with the first provider and the key hidden.
    await user.click(screen.getByTestId('byok-add-btn'));
    expect(screen.getByTestId('byok-label-input')).toHaveValue('');
    expect(screen.getByTestId('byok-provider-select')).toHaveValue('anthropic');
    expect(screen.getByTestId('byok-key-input')).toHaveAttribute('type', 'password');
  });

  it('submits with the Enter key', async () => {
    const operations = renderVault();
    const user = await fillForm({ label: 'Work', key: 'sk-1' });
    await user.type(screen.getByTestId('byok-key-input'), '{Enter}');
    expect(operations.createKey).toHaveBeenCalledTimes(1);
  });

  it.each([
    { provider: 'anthropic', placeholder: 'sk-ant-…', baseUrlField: false },
    { provider: 'openai', placeholder: 'sk-…', baseUrlField: false },
    { provider: 'openai-compatible', placeholder: 'Enter API key', baseUrlField: true },
    { provider: 'xai', placeholder: 'xai-…', baseUrlField: false },
    { provider: 'groq', placeholder: 'gsk_…', baseUrlField: false },
    { provider: 'deepseek', placeholder: 'sk-…', baseUrlField: false },
  ])('for $provider shows the key placeholder "$placeholder"', async (entry) => {
    renderVault();
    await fillForm({ provider: entry.provider });
    expect(screen.getByTestId('byok-key-input')).toHaveAttribute('placeholder', entry.placeholder);
    expect(screen.queryByTestId('byok-base-url-input') !== null).toBe(entry.baseUrlField);
  });

  it('keeps the Base URL typed for openai-compatible and sends it even after another provider is chosen', async () => {
    const operations = renderVault();
    const user = await fillForm({
      label: 'Local',
      provider: 'openai-compatible',
      key: 'k',
      baseUrl: 'http://127.0.0.1:9/v1',
    });
    await user.selectOptions(screen.getByTestId('byok-provider-select'), 'groq');
    expect(screen.queryByTestId('byok-base-url-input')).not.toBeInTheDocument();
    await user.click(screen.getByTestId('byok-save-btn'));
    expect(operations.createKey).toHaveBeenCalledWith(
      { label: 'Local', provider: 'groq', baseUrl: 'http://127.0.0.1:9/v1' },
      'k',
    );
  });

  it('reveals and hides the key', async () => {
    renderVault();
    const user = await fillForm({ key: 'sk-1' });
    const reveal = screen.getByTestId('byok-reveal-btn');
    expect(reveal).toHaveTextContent('Show');
    await user.click(reveal);
    expect(screen.getByTestId('byok-key-input')).toHaveAttribute('type', 'text');
    expect(reveal).toHaveTextContent('Hide');
    await user.click(reveal);
    expect(screen.getByTestId('byok-key-input')).toHaveAttribute('type', 'password');
  });

  it('shows "Saving…" while saving, and a failure in the form with its fields kept', async () => {
    const saving = deferred<KeyRecord>();
    renderVault({ createKey: () => saving.promise });
    const user = await fillForm({ label: 'Work', key: 'sk-1' });
    await user.click(screen.getByTestId('byok-save-btn'));
    expect(screen.getByTestId('byok-save-btn')).toHaveTextContent('Saving…');
    expect(screen.getByTestId('byok-save-btn')).toBeDisabled();

    saving.reject(new Error('the system keychain could not store the key: dismissed'));
    expect(await screen.findByTestId('byok-form-error')).toHaveTextContent(
      'the system keychain could not store the key: dismissed',
    );
    expect(screen.getByTestId('byok-save-btn')).toBeEnabled();
    expect(screen.getByTestId('byok-save-btn')).toHaveTextContent('Save Key');
    expect(screen.getByTestId('byok-label-input')).toHaveValue('Work');
    expect(screen.getByTestId('byok-key-input')).toHaveValue('sk-1');
  });
});

describe('key row', () => {
  it.each([
    {
      name: 'a listed model count',
      test: async () => ({ ok: true, latencyMs: 412, models: ['a', 'b'] }),
      line: 'OK · 412ms · 2 models',
      colour: 'byok-test-ok',
    },
    {
      name: 'no model list',
      test: async () => ({ ok: true, latencyMs: 9 }),
      line: 'OK · 9ms · 0 models',
      colour: 'byok-test-ok',
    },
    {
      name: 'a refused key',
      test: async () => ({ ok: false, latencyMs: 30, error: 'the provider refused the key (401)' }),
      line: 'Error: the provider refused the key (401)',
      colour: 'byok-test-error',
    },
    {
      name: 'a failed call',
      test: async () => Promise.reject(new Error('timeout')),
      line: 'Error: timeout',
      colour: 'byok-test-error',
    },
  ])('shows the result of a test with $name', async ({ test, line, colour }) => {
    renderVault({ listKeys: async () => [keyRecord()], testKey: test as KeyOperations['testKey'] });
    const user = userEvent.setup();
    await user.click(await screen.findByTestId('byok-test-btn-k1'));
    const result = await screen.findByTestId('byok-test-result-k1');
    expect(result).toHaveTextContent(line);
    expect(result).toHaveClass(colour);
  });

  it('clears the last result and reads "Testing…" while a test runs', async () => {
    const second = deferred<KeyTestResult>();
    const testKey = vi
      .fn<(id: string) => Promise<KeyTestResult>>()
      .mockResolvedValueOnce({ ok: false, latencyMs: 1, error: 'x' })
      .mockReturnValueOnce(second.promise);
    renderVault({ listKeys: async () => [keyRecord()], testKey });
    const user = userEvent.setup();
    await user.click(await screen.findByTestId('byok-test-btn-k1'));
    await screen.findByTestId('byok-test-result-k1');

    await user.click(screen.getByTestId('byok-test-btn-k1'));
    expect(screen.queryByTestId('byok-test-result-k1')).not.toBeInTheDocument();
    expect(screen.getByTestId('byok-test-btn-k1')).toHaveTextContent('Testing…');
    expect(screen.getByTestId('byok-test-btn-k1')).toBeDisabled();
    second.resolve({ ok: true, latencyMs: 5, models: [] });
    expect(await screen.findByTestId('byok-test-result-k1')).toHaveTextContent(
      'OK · 5ms · 0 models',
    );
  });

  it('deletes only on the second click, and a failed delete can be tried again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const removeKey = vi
      .fn<(id: string) => Promise<void>>()
      .mockRejectedValueOnce(new Error('the system keychain is not available: gone'))
      .mockResolvedValueOnce(undefined);
    renderVault({ listKeys: async () => [keyRecord(), keyRecord({ id: 'k2' })], removeKey });
    const user = userEvent.setup();
    const button = await screen.findByTestId('byok-delete-btn-k1');

    await user.click(button);
    expect(button).toHaveTextContent('Confirm?');
    expect(button).toHaveClass('byok-delete-confirm');
    expect(removeKey).not.toHaveBeenCalled();

    await user.click(button);
    expect(removeKey).toHaveBeenCalledWith('k1');
    expect(screen.getByTestId('byok-key-row-k1')).toBeInTheDocument();
    expect(button).toHaveTextContent('Confirm?');
    expect(console.warn).toHaveBeenCalledWith('key delete failed:', expect.any(Error));

    await user.click(button);
    await waitFor(() => expect(screen.queryByTestId('byok-key-row-k1')).not.toBeInTheDocument());
    expect(removeKey).toHaveBeenCalledTimes(2);
    expect(screen.getByTestId('byok-key-row-k2')).toBeInTheDocument();
  });
});

describe('host commands', () => {
  it('lists, creates, tests and deletes through the vault commands', async () => {
    const created = keyRecord({ id: 'new', keyPreview: '…ab' });
    host = installFakeHost({
      commands: {
        vault_list: () => [],
        vault_create: () => created,
        vault_test: () => ({ ok: true, latencyMs: 3, models: ['m'] }),
        vault_delete: () => null,
      },
    });
    render(<KeyVaultView />);
    await screen.findByTestId('byok-empty');
    const user = await fillForm({ label: 'Work', provider: 'openai', key: 'sk-typed' });
    await user.click(screen.getByTestId('byok-save-btn'));
    await user.click(await screen.findByTestId('byok-test-btn-new'));
    await screen.findByTestId('byok-test-result-new');
    await user.click(screen.getByTestId('byok-delete-btn-new'));
    await user.click(screen.getByTestId('byok-delete-btn-new'));
    await waitFor(() => expect(screen.queryByTestId('byok-key-row-new')).not.toBeInTheDocument());

    // An empty Base URL sends no `baseUrl` member at all.
    expect(host.calls).toEqual([
      { command: 'vault_list', args: {} },
      { command: 'vault_create', args: { label: 'Work', provider: 'openai', key: 'sk-typed' } },
      { command: 'vault_test', args: { id: 'new' } },
      { command: 'vault_delete', args: { id: 'new' } },
    ]);
  });

  it('calls no host command when all four functions are given', async () => {
    host = installFakeHost();
    const operations = renderVault({ listKeys: async () => [keyRecord()] });
    const user = await fillForm({ label: 'Work', key: 'sk-1' });
    await user.click(screen.getByTestId('byok-save-btn'));
    await user.click(await screen.findByTestId('byok-test-btn-k1'));
    await user.click(screen.getByTestId('byok-delete-btn-k1'));
    await user.click(screen.getByTestId('byok-delete-btn-k1'));
    await waitFor(() => expect(operations.removeKey).toHaveBeenCalled());
    expect(operations.testKey).toHaveBeenCalled();
    expect(host.calls).toEqual([]);
  });
});
