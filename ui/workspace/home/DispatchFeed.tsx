import { SampleChip } from './SampleChip.tsx';
import { Panel, StatusPill } from './widgets.tsx';

type DispatchType = 'message' | 'error' | 'deploy' | 'install';

interface DispatchRecord {
  readonly id: number;
  readonly agent: string;
  readonly event: string;
  readonly time: string;
  readonly type: DispatchType;
}

// Sample content: the feed is not wired to real agent activity in this build.
const DISPATCHES: readonly DispatchRecord[] = [
  {
    id: 1,
    agent: 'Blog Writer',
    event: 'Processed user query — 842 tokens',
    time: '4m ago',
    type: 'message',
  },
  {
    id: 2,
    agent: 'Social Media',
    event: 'Generated 3 posts for @quietHarbor_',
    time: '12m ago',
    type: 'message',
  },
  {
    id: 3,
    agent: 'Code Reviewer',
    event: 'Reviewed PR #47 — 3 suggestions',
    time: '28m ago',
    type: 'message',
  },
  { id: 4, agent: 'Support Bot', event: 'Resolved ticket #9182', time: '1h ago', type: 'message' },
  {
    id: 5,
    agent: 'Escalation Handler',
    event: 'Escalated ticket #9180 to human',
    time: '1h ago',
    type: 'error',
  },
  {
    id: 6,
    agent: 'SEO Optimizer',
    event: 'Pack updated to v1.2.1',
    time: '3h ago',
    type: 'deploy',
  },
  { id: 7, agent: 'Doc Writer', event: 'Paused by user', time: '5h ago', type: 'error' },
];

const TYPE_COLOURS: Readonly<Record<DispatchType, string>> = {
  message: 'var(--moss)',
  error: 'var(--pink)',
  deploy: 'var(--cobalt)',
  install: 'var(--mustard)',
};

export function DispatchFeed() {
  return (
    <Panel accent="cobalt" className="dispatch-feed" testId="dispatch-feed">
      <div className="dispatch-head">
        <div className="home-title-row">
          <h2 className="home-panel-title">Late Dispatches</h2>
          <SampleChip />
        </div>
        <StatusPill status="live" label="Live" />
      </div>
      <ul className="dispatch-list">
        {DISPATCHES.map((dispatch) => (
          <li key={dispatch.id} className="dispatch">
            <span
              className="dispatch-dot"
              style={{ backgroundColor: TYPE_COLOURS[dispatch.type] }}
            />
            <span className="dispatch-text">
              <span className="dispatch-agent">{dispatch.agent}</span>
              <span className="dispatch-event">{dispatch.event}</span>
            </span>
            <span className="dispatch-time">{dispatch.time}</span>
          </li>
        ))}
      </ul>
    </Panel>
  );
}
