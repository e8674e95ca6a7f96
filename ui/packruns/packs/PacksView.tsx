import { useEffect, useState } from 'react';

import { HUB_BASE_URL } from '../../foundation/config.ts';
import { errorText } from '../../foundation/error-text.ts';
import { openExternal } from '../../foundation/host/host-bridge.ts';
import { listUserPacks, type PackEntry } from '../../foundation/service/index.ts';
import { openRunDialog } from '../run-dialog/run-dialog-opener.ts';
import { cardForPack, packCards, type PackCard } from './pack-cards.ts';
import { PackCardView } from './PackCardView.tsx';
import './packs.css';

function browsePacks(): void {
  // The website is a convenience: a browser that cannot be opened is not an error here.
  openExternal(`${HUB_BASE_URL}/packs`).catch(() => undefined);
}

function openPackRun(card: PackCard | undefined): void {
  if (card !== undefined) openRunDialog({ pack: card.pack, licenseId: card.entry.id });
}

interface PackList {
  readonly entries: readonly PackEntry[];
  readonly loading: boolean;
  readonly error: string | undefined;
}

function usePackList(): PackList {
  const [list, setList] = useState<PackList>({ entries: [], loading: true, error: undefined });
  useEffect(() => {
    let current = true;
    listUserPacks().then(
      (entries) => {
        if (current) setList({ entries, loading: false, error: undefined });
      },
      (error: unknown) => {
        if (current)
          setList((previous) => ({ ...previous, loading: false, error: errorText(error) }));
      },
    );
    return () => {
      current = false;
    };
  }, []);
  return list;
}

export function PacksView() {
  const { entries, loading, error } = usePackList();
  const cards = packCards(entries);
  const settled = !loading && error === undefined;

  return (
    <div className="packs-view" data-testid="packs-view">
      <header className="packs-header">
        <div>
          <h1 className="packs-title">Packs</h1>
          <p className="packs-subtitle">Installed on this device.</p>
        </div>
        <button type="button" className="packs-browse" onClick={browsePacks}>
          Browse all packs ↗
        </button>
      </header>
      {loading && <p className="packs-loading">Loading…</p>}
      {!loading && error !== undefined && (
        <p className="packs-error" data-testid="packs-error" role="alert">
          {error}
        </p>
      )}
      {settled && cards.length === 0 && (
        <div className="packs-empty" data-testid="packs-empty">
          <p>No packs installed on this device</p>
          <button type="button" className="packs-marketplace" onClick={browsePacks}>
            Browse marketplace
          </button>
        </div>
      )}
      {cards.length > 0 && (
        <div className="packs-grid">
          {cards.map((card) => (
            <PackCardView
              key={`${card.entry.id}/${card.pack.id}`}
              card={card}
              onRun={(packId) => openPackRun(cardForPack(cards, packId))}
            />
          ))}
        </div>
      )}
    </div>
  );
}
