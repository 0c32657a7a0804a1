// The numbers an execution plan's cards are drawn from: the largest cost of the tree, a node's share
// of it, and the colour of that share.
import type { ExplainNode } from '../lib/records';

/** The largest total cost of any node (a child may cost more than its parent claims). */
export function largestCost(node: ExplainNode): number {
  return node.children.reduce((largest, child) => Math.max(largest, largestCost(child)), node.total_cost);
}

export function costRatio(node: ExplainNode, largest: number): number {
  return largest === 0 ? 0 : node.total_cost / largest;
}

export function costColor(ratio: number): string {
  if (ratio < 0.25) return '#15db95';
  if (ratio < 0.5) return '#fad83b';
  if (ratio < 0.75) return '#ff8d21';
  return '#ff5d59';
}

/** The bar's length in percent of the card: the share, but never under 2 %. */
export function barPercent(ratio: number): number {
  return Math.max(2, ratio * 100);
}
