// Reading the size texts a driver writes ("48 kB", "1.2 GB", "N/A") as bytes, writing bytes back
// for the storage bars, and how long ago a vacuum or analyze ran.
// Invariant: every function answers for any input; a text it cannot read counts as nothing.

const sizeUnits: Record<string, number> = {
  bytes: 1,
  kb: 1024,
  mb: 1024 ** 2,
  gb: 1024 ** 3,
  tb: 1024 ** 4,
};

const sizePattern = /([\d.]+)\s*(bytes|kB|MB|GB|TB)/i;

/** The byte count of a size text; a text without a number and a known unit counts as 0. */
export function parseSizeText(text: string): number {
  const match = sizePattern.exec(text);
  if (!match) return 0;
  const number = Number.parseFloat(match[1]);
  return Number.isFinite(number) ? number * sizeUnits[match[2].toLowerCase()] : 0;
}

const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatStatBytes(bytes: number): string {
  if (bytes === 0) return '0 B';
  const unit = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), byteUnits.length - 1);
  return `${(bytes / 1024 ** unit).toFixed(1)} ${byteUnits[unit]}`;
}

/** The server's timestamp text in a form the date parser reads: "T", milliseconds, a full offset. */
function normaliseTimestamp(text: string): string {
  return text
    .replace(' ', 'T')
    .replace(/(\.\d{3})\d+/, '$1')
    .replace(/([+-]\d{2})$/, '$1:00')
    .replace(/[+-]00:?00$/, 'Z');
}

/** "just now", "{}s ago" … "{}d ago", or the short date; the text itself when it is no date. */
export function formatRelativeTime(text: string | null | undefined, now: number = Date.now()): string | null {
  if (!text) return null;
  const time = new Date(normaliseTimestamp(text)).getTime();
  if (Number.isNaN(time)) return text;
  const difference = now - time;
  if (difference < 0) return 'just now';
  const seconds = Math.round(difference / 1000);
  if (seconds < 60) return seconds <= 5 ? 'just now' : `${seconds}s ago`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.round(hours / 24);
  if (days < 30) return `${days}d ago`;
  return new Date(time).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

export interface StorageParts {
  data: number;
  indexes: number;
  overhead: number;
  total: number;
}

/** The storage breakdown: the overhead is what the total holds beyond data and indexes, never below 0. */
export function storageParts(stats: { data_size: string; index_size: string; total_size: string }): StorageParts {
  const data = parseSizeText(stats.data_size);
  const indexes = parseSizeText(stats.index_size);
  const total = parseSizeText(stats.total_size);
  return { data, indexes, total, overhead: Math.max(0, total - data - indexes) };
}

export interface TupleHealth {
  live: number;
  dead: number;
  tuples: number;
  /** Percentages. */
  liveShare: number;
  deadShare: number;
}

export function tupleHealth(stats: { live_tuples: number | null; dead_tuples: number | null }): TupleHealth {
  const live = stats.live_tuples ?? 0;
  const dead = stats.dead_tuples ?? 0;
  const tuples = live + dead;
  return {
    live,
    dead,
    tuples,
    liveShare: tuples > 0 ? (live / tuples) * 100 : 100,
    deadShare: tuples > 0 ? (dead / tuples) * 100 : 0,
  };
}
