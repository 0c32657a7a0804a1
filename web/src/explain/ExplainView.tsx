// An execution plan as nested cards with costs, row counts and times, each underlined by a bar of its
// share of the costliest node; or the database's raw plan text. Entry point: `ExplainView`.
// Invariant: every text of the plan (node types, relations, filters, the raw text) is drawn as text.
import { ChartColumn, ChevronDown, ChevronRight, Clock, Code } from 'lucide-react';
import { useMemo, useState } from 'react';
import type { ExplainNode, ExplainResult } from '../lib/records';
import { barPercent, costColor, costRatio, largestCost } from './explainTree';
import './ExplainView.css';

export interface ExplainViewProps {
  result: ExplainResult;
  /** The smaller look of the data grid's panel. */
  compact?: boolean;
}

function Stat({ label, value, color }: { label: string; value: string; color?: string }) {
  return (
    <div className="explain-stat">
      <span className="explain-stat-label">{label}</span>
      <span className="explain-stat-value" style={color ? { color } : undefined}>
        {value}
      </span>
    </div>
  );
}

function ExplainNodeCard({ node, largest, depth }: { node: ExplainNode; largest: number; depth: number }) {
  const [expanded, setExpanded] = useState(true);
  const ratio = costRatio(node, largest);
  const color = costColor(ratio);
  const hasChildren = node.children.length > 0;
  return (
    <div className="explain-node" data-depth={depth}>
      <div
        className={`explain-card${hasChildren ? ' expandable' : ''}`}
        onClick={hasChildren ? () => setExpanded((shown) => !shown) : undefined}
        aria-expanded={hasChildren ? expanded : undefined}
      >
        <div className="explain-card-header">
          {hasChildren && (expanded ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />)}
          <span className="explain-node-type">{node.node_type}</span>
          {node.relation !== null && (
            <span className="explain-relation">
              {'on '}
              <span className="explain-relation-name">{node.relation}</span>
            </span>
          )}
        </div>
        <div className="explain-stats">
          <Stat label="Cost" value={`${node.startup_cost.toFixed(2)}..${node.total_cost.toFixed(2)}`} color={color} />
          <Stat label="Est. Rows" value={node.rows_estimated.toLocaleString()} />
          {node.rows_actual !== null && <Stat label="Actual Rows" value={node.rows_actual.toLocaleString()} />}
          {node.actual_time_ms !== null && <Stat label="Time" value={`${node.actual_time_ms.toFixed(3)}ms`} />}
          {node.width > 0 && <Stat label="Width" value={String(node.width)} />}
        </div>
        {node.filter !== null && (
          <div className="explain-filter">
            {'Filter: '}
            <span className="explain-filter-text">{node.filter}</span>
          </div>
        )}
        <div className="explain-cost-bar" style={{ width: `${barPercent(ratio)}%`, background: color }} />
      </div>
      {hasChildren && expanded && (
        <div className="explain-children">
          {node.children.map((child, index) => (
            <ExplainNodeCard key={index} node={child} largest={largest} depth={depth + 1} />
          ))}
        </div>
      )}
    </div>
  );
}

export function ExplainView({ result, compact = false }: ExplainViewProps) {
  const [raw, setRaw] = useState(false);
  const largest = useMemo(() => largestCost(result.plan), [result.plan]);
  return (
    <div className={`explain-view${compact ? ' compact' : ''}`}>
      <div className="explain-header">
        <span className="explain-time">
          <Clock size={13} aria-hidden="true" />
          {`${result.execution_time_ms}ms`}
        </span>
        <span className="explain-modes">
          <button type="button" className={`explain-mode${raw ? '' : ' active'}`} aria-pressed={!raw} onClick={() => setRaw(false)}>
            <ChartColumn size={13} aria-hidden="true" /> Visual
          </button>
          <button type="button" className={`explain-mode${raw ? ' active' : ''}`} aria-pressed={raw} onClick={() => setRaw(true)}>
            <Code size={13} aria-hidden="true" /> Raw
          </button>
        </span>
      </div>
      {raw ? (
        <pre className="explain-raw">{result.raw_text}</pre>
      ) : (
        <div className="explain-tree">
          <ExplainNodeCard node={result.plan} largest={largest} depth={0} />
        </div>
      )}
    </div>
  );
}
