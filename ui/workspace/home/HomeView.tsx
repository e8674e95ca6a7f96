import { countAgents, listAgents, usePacksStore } from '../catalogue/index.ts';
import { AgentRoster } from './AgentRoster.tsx';
import { headline } from './dashboard-text.ts';
import { DispatchFeed } from './DispatchFeed.tsx';
import { SpendPanel } from './SpendPanel.tsx';
import { StatCard } from './widgets.tsx';
import './home.css';

function StatCards() {
  return (
    <div className="stat-cards">
      <StatCard
        label="Active Agents"
        value="7"
        subValue="7 live / 10 total"
        accent="pink"
        sparkValues={[3, 5, 4, 6, 7, 6, 7]}
      />
      <StatCard
        label="Messages 30d"
        value="12,483"
        subValue="+18% vs last month"
        accent="cobalt"
        sparkValues={[200, 380, 290, 450, 500, 420, 520]}
      />
      <StatCard
        label="Tokens MTD"
        value="2.4M"
        subValue="of 5M included"
        accent="mustard"
        progress={48}
      />
      <StatCard
        label="p95 Latency"
        value="1.2s"
        subValue="SLO: < 2.0s"
        accent="moss"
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
  return (
    <div className="home-view" data-testid="home-view">
      <div className="home-kicker">workspace / agents</div>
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
          <div className="home-caption" data-testid="roster-caption">
            Agent Roster — {agents.length} agents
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
