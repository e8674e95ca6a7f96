import { countAgents, listAgents, usePacksStore } from '../catalogue/index.ts';
import { AgentRoster } from './AgentRoster.tsx';
import { headline } from './dashboard-text.ts';
import { DispatchFeed } from './DispatchFeed.tsx';
import { isSampleCatalogue, SampleChip } from './SampleChip.tsx';
import { SpendPanel } from './SpendPanel.tsx';
import { StatCard } from './widgets.tsx';
import './home.css';

// These figures are fixed in this build, so each card says it shows samples.
function StatCards() {
  return (
    <div className="stat-cards" data-testid="stat-cards">
      <StatCard
        label="Active Agents"
        value="7"
        subValue="7 live / 10 total"
        accent="pink"
        sample
        sparkValues={[3, 5, 4, 6, 7, 6, 7]}
      />
      <StatCard
        label="Messages 30d"
        value="12,483"
        subValue="+18% vs last month"
        accent="cobalt"
        sample
        sparkValues={[200, 380, 290, 450, 500, 420, 520]}
      />
      <StatCard
        label="Tokens MTD"
        value="2.4M"
        subValue="of 5M included"
        accent="mustard"
        sample
        progress={48}
      />
      <StatCard
        label="p95 Latency"
        value="1.2s"
        subValue="SLO: < 2.0s"
        accent="moss"
        sample
        sparkValues={[0.9, 1.1, 1.3, 1, 1.4, 1.2, 1.2]}
        badge={<span className="stat-card-badge">OK</span>}
      />
    </div>
  );
}

/** The workspace at a glance: the headline and roster follow the local catalogue live. */
export function HomeView() {
  const packs = usePacksStore((state) => state.packs);
  const agents = listAgents(packs);
  const { live } = countAgents(packs);
  const sample = isSampleCatalogue(packs);
  return (
    <div className="home-view" data-testid="home-view">
      <div className="home-kicker" data-testid="home-kicker">
        workspace / agents
        {sample && <SampleChip />}
      </div>
      <h1 className="home-headline" data-testid="home-headline">
        {headline(live)}
      </h1>
      <p className="home-tagline">Last dispatch 4 min ago. All systems hot.</p>
      <div className="home-actions">
        <button type="button" className="btn-p home-issue">
          ISSUE
        </button>
        <button type="button" className="btn-g">
          Import
        </button>
        <button type="button" className="btn-g">
          + New Agent
        </button>
      </div>
      <StatCards />
      <div className="home-columns">
        <div className="home-roster-column">
          <div className="home-caption home-caption-row">
            <span data-testid="roster-caption">Agent Roster — {agents.length} agents</span>
            {sample && <SampleChip />}
          </div>
          <AgentRoster agents={agents} />
        </div>
        <div className="home-side-column">
          <DispatchFeed />
          <SpendPanel />
        </div>
      </div>
    </div>
  );
}
