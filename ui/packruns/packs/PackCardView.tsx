import { screenshotAddress, versionText, type PackCard } from './pack-cards.ts';

interface PackCardViewProps {
  readonly card: PackCard;
  readonly onRun: (packId: string) => void;
}

export function PackCardView({ card, onRun }: PackCardViewProps) {
  const { pack, entry } = card;
  const image = screenshotAddress(pack);
  const description = typeof pack.description === 'string' ? pack.description : '';
  return (
    <article className="pack-card" data-testid={`pack-card-${pack.id}`}>
      {image === undefined ? (
        <div className="pack-card-image pack-card-placeholder" />
      ) : (
        <img className="pack-card-image" src={image} alt="" aria-hidden="true" />
      )}
      <div className="pack-card-body">
        <h3 className="pack-card-name">{pack.name}</h3>
        <div className="pack-card-meta">
          {versionText(pack)}
          {' · '}
          {entry.tier ?? ''}
        </div>
        {description !== '' && <p className="pack-card-description">{description}</p>}
        <button
          type="button"
          className="pack-card-run"
          data-testid={`pack-run-${pack.id}`}
          onClick={() => onRun(pack.id)}
        >
          Run
        </button>
      </div>
    </article>
  );
}
