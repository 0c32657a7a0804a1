// Where the browser suites leave what a person reads after a run (screenshots, measurements): one
// folder under the build, or MORVEX_WEB_ARTIFACTS. Measurements are written, never asserted on.
import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';

export const artifactDir = process.env.MORVEX_WEB_ARTIFACTS ?? resolve(__dirname, '../../../build-test/web-artifacts');

/** Writes `data` as indented JSON under `name`, prints where, and answers the path. */
export function writeMeasurement(name: string, data: unknown): string {
  mkdirSync(artifactDir, { recursive: true });
  const path = resolve(artifactDir, name);
  writeFileSync(path, JSON.stringify(data, null, 2) + '\n');
  console.log(`measurement ${name}: ${JSON.stringify(data)}`);
  return path;
}
