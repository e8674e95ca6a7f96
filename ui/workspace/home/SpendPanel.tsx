import { Panel, ProgressBar, SparkBars } from './widgets.tsx';
import { costValue, formatMoney, packCost, spendBarPercents } from './spend-format.ts';
import { SPEND_RANGES, useSpend } from './use-spend.ts';
import type { SpendReport } from '../../foundation/service/index.ts';

// The panel's own error red, a fixed colour rather than a theme token.
const SPEND_ERROR_COLOUR = '#c0392b';

const FOOT_BUTTONS = ['New Agent', 'Import Pack', 'Marketplace', 'Settings'];

function SpendPacks({ report }: { readonly report: SpendReport | undefined }) {
  const entries = report?.packs ?? [];
  if (entries.length === 0) return <p className="spend-none">No pack runs in this period.</p>;
  const percents = spendBarPercents(entries);
  return (
    <div className="spend-packs">
      {entries.map((entry, index) => (
        <div key={entry.pack_id} className="spend-pack" data-testid={`spend-pack-${entry.pack_id}`}>
          <div className="spend-pack-row">
            <span className="spend-pack-name">{entry.pack_name}</span>
            <span className="spend-pack-figures">
              <SparkBars
                values={entry.days.map((day) => day.tokens)}
                height={20}
                colour="var(--mustard)"
              />
              <span className="spend-pack-cost">{formatMoney(packCost(entry))}</span>
            </span>
          </div>
          <ProgressBar value={percents[index] ?? 0} colour="var(--cobalt)" />
        </div>
      ))}
    </div>
  );
}

/** The user's spend per pack over the chosen range, as the service computes it. */
export function SpendPanel() {
  const spend = useSpend();
  const projection = spend.report?.projection;
  return (
    <Panel accent="mustard" className="spend-panel" testId="spend-panel">
      <div className="spend-head">
        <div>
          <h2 className="home-panel-title">Spend</h2>
          {spend.loading ? (
            <div className="spend-mtd spend-mtd-loading">—</div>
          ) : (
            <div className="spend-mtd" data-testid="spend-mtd">
              {formatMoney(costValue(projection?.mtd_cost_usd))}
            </div>
          )}
          {projection !== undefined && (
            <div className="spend-projection" data-testid="spend-projection">
              {formatMoney(costValue(projection.projected_month_cost_usd))} projected month
            </div>
          )}
        </div>
        <div className="spend-ranges">
          {SPEND_RANGES.map((range) => (
            <button
              key={range.value}
              type="button"
              className={
                range.value === spend.range ? 'spend-range spend-range-selected' : 'spend-range'
              }
              aria-pressed={range.value === spend.range}
              data-testid={`range-${range.value}`}
              onClick={() => spend.chooseRange(range.value)}
            >
              {range.label}
            </button>
          ))}
        </div>
      </div>
      {spend.error !== undefined && (
        <p className="spend-error" role="alert" style={{ color: SPEND_ERROR_COLOUR }}>
          {spend.error}
        </p>
      )}
      {!spend.loading && <SpendPacks report={spend.report} />}
      <div className="spend-foot">
        {FOOT_BUTTONS.map((label) => (
          <button key={label} type="button" className="btn-g">
            {label}
          </button>
        ))}
      </div>
    </Panel>
  );
}
