import type { ReactNode } from 'react';

import { SampleChip } from './SampleChip.tsx';

export type AccentName = 'pink' | 'cobalt' | 'mustard' | 'moss';

export const accentColour = (accent: AccentName) => `var(--${accent})`;

export interface SparkBar {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

const SPARK_WIDTH = 80;

/**
 * Bars over 80 pixels, one pixel apart, standing on the bottom edge. A flat
 * series has no range, so it is measured against 1 and every bar sits at the
 * two-pixel floor instead of dividing by zero.
 */
export function sparkBarGeometry(values: readonly number[], height = 32): SparkBar[] {
  if (values.length === 0) return [];
  const least = Math.min(...values);
  const range = Math.max(...values) - least || 1;
  const step = SPARK_WIDTH / values.length;
  return values.map((value, index) => {
    const barHeight = Math.max(2, ((value - least) / range) * height);
    return { x: index * step, y: height - barHeight, width: step - 1, height: barHeight };
  });
}

interface SparkBarsProps {
  readonly values: readonly number[];
  readonly height?: number;
  readonly colour?: string;
}

export function SparkBars({ values, height = 32, colour = 'var(--ink)' }: SparkBarsProps) {
  const bars = sparkBarGeometry(values, height);
  if (bars.length === 0) return null;
  return (
    <svg
      className="spark-bars"
      width={SPARK_WIDTH}
      height={height}
      viewBox={`0 0 ${SPARK_WIDTH} ${height}`}
      aria-hidden="true"
    >
      {bars.map((bar, index) => (
        <rect key={index} {...bar} fill={colour} opacity={0.7} />
      ))}
    </svg>
  );
}

/** The share shown, clamped to 0..100; anything that is not a number shows as 0. */
export function clampPercent(value: number): number {
  return Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
}

interface ProgressBarProps {
  readonly value: number;
  readonly label?: string;
  readonly colour?: string;
}

export function ProgressBar({ value, label, colour = 'var(--mustard)' }: ProgressBarProps) {
  const percent = clampPercent(value);
  return (
    <div className="progress">
      {label !== undefined && <div className="progress-label">{label}</div>}
      <div
        className="progress-track"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        aria-label={label}
      >
        <div className="progress-fill" style={{ width: `${percent}%`, backgroundColor: colour }} />
      </div>
    </div>
  );
}

export type AvatarSize = 'sm' | 'md' | 'lg';

export function Avatar({
  letter,
  size = 'md',
}: {
  readonly letter: string;
  readonly size?: AvatarSize;
}) {
  return <span className={`avatar avatar-${size}`}>{letter}</span>;
}

export function StatusPill({
  status,
  label,
}: {
  readonly status: string;
  readonly label?: string;
}) {
  return (
    <span className={`pill ${status}`}>
      {status === 'live' && <span className="dot-live" />}
      {label ?? status}
    </span>
  );
}

export function Chip({ children }: { readonly children: ReactNode }) {
  return <span className="chip">{children}</span>;
}

interface PanelProps {
  readonly accent?: AccentName;
  readonly className?: string;
  readonly testId?: string;
  readonly children: ReactNode;
}

export function Panel({ accent, className, testId, children }: PanelProps) {
  return (
    <section
      className={className === undefined ? 'panel' : `panel ${className}`}
      style={accent === undefined ? undefined : { boxShadow: `var(--shadow-${accent})` }}
      data-testid={testId}
    >
      {children}
    </section>
  );
}

interface StatCardProps {
  readonly label: string;
  readonly value: string;
  readonly subValue?: string;
  readonly accent: AccentName;
  readonly sparkValues?: readonly number[];
  readonly progress?: number;
  readonly badge?: ReactNode;
  /** The figures are samples, and the card says so beside its label. */
  readonly sample?: boolean;
}

export function StatCard(props: StatCardProps) {
  const colour = accentColour(props.accent);
  return (
    <div className="stat-card" style={{ boxShadow: `var(--shadow-${props.accent})` }}>
      <div className="stat-card-label-row">
        <span className="stat-card-label">{props.label}</span>
        {props.sample === true && <SampleChip />}
        {props.badge}
      </div>
      <div className="stat-card-value">{props.value}</div>
      {props.subValue !== undefined && <div className="stat-card-sub">{props.subValue}</div>}
      {props.sparkValues !== undefined && <SparkBars values={props.sparkValues} colour={colour} />}
      {props.progress !== undefined && <ProgressBar value={props.progress} colour={colour} />}
    </div>
  );
}
