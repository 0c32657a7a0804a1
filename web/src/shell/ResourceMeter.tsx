// The program's own memory and processor use at the left of the status bar, read from the backend
// at once, every 3 seconds and whenever the page is shown again.
// Invariant: one request at a time and none while the page is hidden (usePolling); a failed or
// malformed answer changes nothing, so the meter always shows the last good reading (0 before one).
import { useEffect, useRef, useState } from 'react';
import { Cpu, MemoryStick } from 'lucide-react';
import { api } from '../lib/api';
import type { ResourceUsage } from '../lib/records';
import { usePolling } from '../lib/usePolling';

export const resourcePollIntervalMs = 3000;

/** Megabytes below 1024 with one decimal, else gigabytes with two; the unit changes before rounding. */
export function formatMemory(megabytes: number): string {
  return megabytes < 1024 ? `${megabytes.toFixed(1)} MB` : `${(megabytes / 1024).toFixed(2)} GB`;
}

export function formatCpu(percent: number): string {
  return `${percent.toFixed(1)}%`;
}

function isResourceUsage(answer: unknown): answer is ResourceUsage {
  if (typeof answer !== 'object' || answer === null) return false;
  const { memory_mb: memory, cpu_percent: cpu } = answer as Record<string, unknown>;
  return typeof memory === 'number' && Number.isFinite(memory) && typeof cpu === 'number' && Number.isFinite(cpu);
}

export function ResourceMeter() {
  const [usage, setUsage] = useState<ResourceUsage>({ memory_mb: 0, cpu_percent: 0 });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  usePolling(async () => {
    const answer = await api.getAppResourceUsage();
    if (mounted.current && isResourceUsage(answer)) setUsage(answer);
  }, resourcePollIntervalMs);

  return (
    <>
      <span className="statusbar-resource" title="Memory Usage">
        <MemoryStick size={13} aria-hidden="true" />
        {formatMemory(usage.memory_mb)}
      </span>
      <span className="statusbar-resource" title="CPU Usage">
        <Cpu size={13} aria-hidden="true" />
        {formatCpu(usage.cpu_percent)}
      </span>
    </>
  );
}
